// The simulator's command line and its frame log line, as pure functions.
#include "candumpline.h"
#include "simoptions.h"

#include <QTest>

// Makes SimFrame storable in a QVariant, which is how the data table below hands its `frame`
// column to QFETCH. The macro specialises a Qt template, so it has to stay at global scope,
// outside the namespaces.
Q_DECLARE_METATYPE(motorsim::SimFrame)

using motorsim::ParseOutcome;
using motorsim::SimOptions;

namespace {
// Splits `line` at single spaces, so a value in a test line cannot contain a space itself, and two
// spaces in a row would produce an empty argument.
ParseOutcome parse(const QString &line, SimOptions &out, QString &message) {
    // Element 0 is the program name, as in argv; the options under test begin at index 1.
    QStringList args{QStringLiteral("axelon-motor-sim")};
    // Splitting an empty string gives one empty argument, not none. The guard keeps the "no ids"
    // row a command line without arguments.
    if (!line.isEmpty())
        args += line.split(QLatin1Char(' '));
    return motorsim::parseSimOptions(args, out, message);
}
} // namespace

// Qt Test pairs the slots by name: `badArguments_data()` fills a table, then `badArguments()` runs
// once per row. The class holds no state; each test makes its own SimOptions and message.
class TestSimOptions : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void everyOption();
    void bootloaderOptions();
    void adapterSplitsAtTheFirstColon();
    void badArguments_data();
    void badArguments();
    void helpNamesEveryOption();
    void candumpLines_data();
    void candumpLines();
};

// Gives `--ids` alone, because a line without it is an error, and pins the value of what was left
// out.
void TestSimOptions::defaults() {
    SimOptions o;
    QString message;
    QCOMPARE(parse(QStringLiteral("--ids 1,2,3"), o, message), ParseOutcome::Run);
    QCOMPARE(o.ids, (QList<quint8>{1, 2, 3}));
    QCOMPARE(o.bus, QStringLiteral("usb1"));
    QCOMPARE(o.bitrate, 1000000u);
    QCOMPARE(o.statusHz, 50.0);
    QCOMPARE(o.replyDelayMs, 0);
    // QCOMPARE on doubles allows a relative error, which against 0.0 leaves no room: the default
    // has to be exactly zero.
    QCOMPARE(o.dropRate, 0.0);
    QVERIFY(!o.log);
    QVERIFY(o.silent.isEmpty());
    QVERIFY(o.failCodes.isEmpty());
    QVERIFY(!o.noFeedback);
}

// Sets values that differ from the defaults, so an option that was parsed but not stored would
// show up here.
void TestSimOptions::everyOption() {
    SimOptions o;
    QString message;
    QCOMPARE(parse(QStringLiteral("--ids 5,1-3,127 --bus usb2 --bitrate 500k --log --status-hz 0 "
                                  "--silent 2 --silent 127 --reply-delay 40 --drop 0.25 "
                                  "--fail 0x48 --fail bE --no-feedback"),
                   o, message),
             ParseOutcome::Run);
    // The range 1-3 expands where it stands and the written order is kept: 5, then 1, 2, 3, then
    // 127, not sorted.
    QCOMPARE(o.ids, (QList<quint8>{5, 1, 2, 3, 127}));
    QCOMPARE(o.bus, QStringLiteral("usb2"));
    // The suffix k multiplies by 1000, so 500k becomes 500000.
    QCOMPARE(o.bitrate, 500000u);
    QVERIFY(o.log);
    // Zero is a valid rate and must not be refused along with the negative ones.
    QCOMPARE(o.statusHz, 0.0);
    // A repeated `--silent` adds to the set instead of replacing it. Both ids have to be among
    // those in `--ids`, or parsing fails.
    QCOMPARE(o.silent, (QSet<quint8>{2, 127}));
    QCOMPARE(o.replyDelayMs, 40);
    QCOMPARE(o.dropRate, 0.25);
    // Codes are hexadecimal with or without 0x and in either case: "0x48" and "bE" give 0x48 and
    // 0xBE.
    QCOMPARE(o.failCodes, (QSet<quint8>{0x48, 0xBE}));
    QVERIFY(o.noFeedback);
}

// Parses twice into the same SimOptions: first to check the defaults, then to check that given
// options replace them.
void TestSimOptions::bootloaderOptions() {
    SimOptions o;
    QString message;
    QCOMPARE(parse(QStringLiteral("--ids 1"), o, message), ParseOutcome::Run);
    // `resyncAt` and `dieAt` are optionals, so "not given" stays distinct from a given position of
    // 0.
    QVERIFY(!o.loaderFaults.resyncAt && !o.loaderFaults.dieAt && !o.loaderFaults.stayInLoader);
    QVERIFY(o.imageOut.isEmpty());
    QCOMPARE(o.guardWord, 0xA55AC33Cu);
    QCOMPARE(parse(QStringLiteral("--ids 1 --dup 0.01 --jitter 20 --resync-at 300:100 "
                                  "--stay-in-loader --die-at 16777215 --image-out /tmp/x.bin "
                                  "--guard-word 0badCAFE"),
                   o, message),
             ParseOutcome::Run);
    QCOMPARE(o.dupRate, 0.01);
    QCOMPARE(o.jitterMs, 20);
    // "300:100" is a pair: the part before the colon is where the resync happens, the part after
    // it is the target.
    QCOMPARE(o.loaderFaults.resyncAt, std::optional<quint32>(300));
    QCOMPARE(o.loaderFaults.resyncTo, 100u);
    QVERIFY(o.loaderFaults.stayInLoader);
    // 16777215 is 2^24 - 1, the largest value accepted; the table of bad arguments has the next
    // one up.
    QCOMPARE(o.loaderFaults.dieAt, std::optional<quint32>(16777215));
    QCOMPARE(o.imageOut, QStringLiteral("/tmp/x.bin"));
    // Eight hexadecimal digits without a prefix, in mixed case.
    QCOMPARE(o.guardWord, 0x0BADCAFEu);
}

// The device keeps every colon after the plugin's: virtualcan names a URL.
void TestSimOptions::adapterSplitsAtTheFirstColon() {
    SimOptions o;
    QString message;
    QCOMPARE(parse(QStringLiteral("--ids 1"), o, message), ParseOutcome::Run);
    // An empty plugin name is how the options say that no adapter was asked for.
    QVERIFY(o.adapterPlugin.isEmpty());
    QCOMPARE(
        parse(QStringLiteral("--ids 1 --adapter virtualcan:tcp://127.0.0.1:4000/can0"), o, message),
        ParseOutcome::Run);
    // The value holds three colons. Only the first divides it, so the device below keeps the other
    // two.
    QCOMPARE(o.adapterPlugin, QStringLiteral("virtualcan"));
    QCOMPARE(o.adapterDevice, QStringLiteral("tcp://127.0.0.1:4000/can0"));
}

// Pairs a bad command line with text its error message must contain. Rows about options other than
// `--ids` begin with a valid `--ids 1`, so that the error can only come from the part under test.
void TestSimOptions::badArguments_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("no ids") << ""
                            << "--ids";
    QTest::newRow("id 0") << "--ids 0"
                          << "'0'";
    QTest::newRow("id 128") << "--ids 1,128"
                            << "'128'";
    QTest::newRow("id not a number") << "--ids 1,x"
                                     << "'x'";
    // The gap between two commas is an item of its own and is quoted as empty, not skipped.
    QTest::newRow("empty item") << "--ids 1,,2"
                                << "''";
    QTest::newRow("backwards range") << "--ids 5-3"
                                     << "'5-3'";
    QTest::newRow("duplicate id") << "--ids 1,2,1"
                                  << "twice";
    QTest::newRow("unknown option") << "--ids 1 --bogus"
                                    << "bogus";
    QTest::newRow("stray argument") << "--ids 1 extra"
                                    << "extra";
    QTest::newRow("bad bus name") << "--ids 1 --bus ../x"
                                  << "--bus";
    QTest::newRow("bad bitrate") << "--ids 1 --bitrate fast"
                                 << "--bitrate";
    QTest::newRow("negative status rate") << "--ids 1 --status-hz -1"
                                          << "--status-hz";
    // Checked across two options: 2 is a valid id, but `--ids` does not list it.
    QTest::newRow("silent id not played") << "--ids 1 --silent 2"
                                          << "--silent 2";
    QTest::newRow("fractional delay") << "--ids 1 --reply-delay 1.5"
                                      << "--reply-delay";
    QTest::newRow("drop above 1") << "--ids 1 --drop 1.5"
                                  << "--drop";
    // A code has to fit one byte, and 0x148 is above 0xFF.
    QTest::newRow("fail code too big") << "--ids 1 --fail 0x148"
                                       << "--fail";
    QTest::newRow("fail code not hex") << "--ids 1 --fail zz"
                                       << "--fail";
    // Here `--ids` is the last argument and has no value. The expected text leaves out the dashes,
    // so a message that names the bare option passes too.
    QTest::newRow("missing value") << "--ids"
                                   << "ids";
    QTest::newRow("dup above 1") << "--ids 1 --dup 2"
                                 << "--dup";
    QTest::newRow("fractional jitter") << "--ids 1 --jitter 0.5"
                                       << "--jitter";
    QTest::newRow("resync without target") << "--ids 1 --resync-at 5"
                                           << "--resync-at";
    // 16777216 is 2^24, one more than 24 bits can hold.
    QTest::newRow("die-at beyond 24 bits") << "--ids 1 --die-at 16777216"
                                           << "--die-at";
    // The length is checked as well as the digits: seven hexadecimal digits are refused, not
    // padded with a zero.
    QTest::newRow("guard word of 7 digits") << "--ids 1 --guard-word A55AC33"
                                            << "--guard-word";
    // Unlike `--fail`, this option takes no 0x prefix.
    QTest::newRow("guard word with 0x") << "--ids 1 --guard-word 0xA55AC33C"
                                        << "--guard-word";
    QTest::newRow("adapter without plugin") << "--ids 1 --adapter can0"
                                            << "--adapter";
    // The colon is there but the device after it is empty, which is refused just as a missing
    // colon is.
    QTest::newRow("adapter without device") << "--ids 1 --adapter socketcan:"
                                            << "--adapter";
}

void TestSimOptions::badArguments() {
    QFETCH(QString, line);
    QFETCH(QString, mentions);
    SimOptions o;
    QString message;
    QCOMPARE(parse(line, o, message), ParseOutcome::Error);
    // Looks for a fragment, so the wording may change as long as the message still names the
    // culprit. On failure the whole message is printed.
    QVERIFY2(message.contains(mentions), qPrintable(message));
}

// The list is kept by hand: a new option has to be added here for its help text to be checked.
void TestSimOptions::helpNamesEveryOption() {
    SimOptions o;
    QString message;
    QCOMPARE(parse(QStringLiteral("--help"), o, message), ParseOutcome::Help);
    for (const char *name :
         {"--ids", "--bus", "--bitrate", "--log", "--status-hz", "--silent", "--reply-delay",
          "--drop", "--fail", "--no-feedback", "--dup", "--jitter", "--resync-at",
          "--stay-in-loader", "--die-at", "--guard-word", "--image-out", "--adapter"})
        QVERIFY2(message.contains(QLatin1String(name)), name);
}

void TestSimOptions::candumpLines_data() {
    QTest::addColumn<quint64>("us");
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<motorsim::SimFrame>("frame");
    QTest::addColumn<QByteArray>("line");
    // 1700000000123456 µs split into 1700000000 seconds and 123456 microseconds. The hexadecimal
    // digits come out in upper case.
    QTest::newRow("request") << quint64(1700000000123456) << QByteArray("usb1")
                             << motorsim::SimFrame{0x381, QByteArray::fromHex("01480000000000ab")}
                             << QByteArray("(1700000000.123456) usb1 381#01480000000000AB");
    // Both paddings at once: a remainder of 42 µs is written as 000042, and identifier 0x7A as
    // 07A.
    QTest::newRow("small id, short data, leading zero micros")
        << quint64(1700000001000042) << QByteArray("usb2")
        << motorsim::SimFrame{0x7A, QByteArray::fromHex("02aa03")}
        << QByteArray("(1700000001.000042) usb2 07A#02AA03");
    // Less than a second still gets a leading 0, and an empty payload leaves nothing after the
    // '#'.
    QTest::newRow("no data") << quint64(5) << QByteArray("usb1")
                             << motorsim::SimFrame{0x3FF, QByteArray()}
                             << QByteArray("(0.000005) usb1 3FF#");
    // An extended identifier is padded to eight digits instead of three. That width is what marks
    // it as extended in the line, so it must not shrink for small values.
    QTest::newRow("extended") << quint64(1000000) << QByteArray("usb1")
                              << motorsim::SimFrame{0x1ABCDE, QByteArray::fromHex("ff"), true}
                              << QByteArray("(1.000000) usb1 001ABCDE#FF");
    // A remote frame has R in place of data, which tells it from a data frame with an empty
    // payload.
    QTest::newRow("remote") << quint64(1000000) << QByteArray("usb1")
                            << motorsim::SimFrame{0x181, QByteArray(), false, true}
                            << QByteArray("(1.000000) usb1 181#R");
}

void TestSimOptions::candumpLines() {
    QFETCH(quint64, us);
    QFETCH(QByteArray, bus);
    QFETCH(motorsim::SimFrame, frame);
    QFETCH(QByteArray, line);
    QCOMPARE(motorsim::candumpLine(us, bus, frame), line);
}

QTEST_GUILESS_MAIN(TestSimOptions)
#include "tst_simoptions.moc"
