// The trace formats line by line, whole files, and python-can as a second
// reader and writer of every format.
#include "tracefile.h"
#include "traceparser.h"
#include "tracewriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

// addColumn() and QFETCH carry both types as metatypes, so the declarations come before the test
// class.
Q_DECLARE_METATYPE(TraceFormat)
Q_DECLARE_METATYPE(TraceFrame)

namespace {

constexpr qint64 kT0 = 1702000000123456; // 2023-11-08 01:46:40.123456 UTC

TraceFrame makeFrame(qint64 us, uint id, bool ext, bool rx, const QByteArray &data,
                     bool remote = false) {
    TraceFrame f;
    f.timeUs = us;
    f.canId = id;
    f.extended = ext;
    f.rx = rx;
    f.data = data;
    f.remote = remote;
    return f;
}

// A mix of what the link sees: standard and extended identifiers, both
// directions, empty and full payloads, times a microsecond apart.
QList<TraceFrame> sampleFrames() {
    // 0x1 is sent as an extended identifier, so the type cannot be told from the value and has to
    // survive in the file. 3600000001 µs puts the fourth frame an hour and a microsecond after the
    // first. The order matters: wholeFilesRoundTrip() expects the last two as the newest.
    return {makeFrame(kT0, 0x181, false, true, QByteArray::fromHex("0011AABB")),
            makeFrame(kT0 + 1, 0x601, false, false, QByteArray::fromHex("2340600000000000")),
            makeFrame(kT0 + 999999, 0x18FF50E5, true, true, QByteArray()),
            makeFrame(kT0 + 3600000001, 0x7FF, false, false, QByteArray::fromHex("FF")),
            makeFrame(kT0 + 3600000002, 0x1, true, true, QByteArray::fromHex("0102030405060708"))};
}

const char *const kPython = "/usr/bin/python3";

// False when the interpreter does not start, does not finish within a minute, crashes or fails the
// import. exitCode() means nothing after a crash, hence the check of exitStatus() before it.
bool havePythonCan() {
    QProcess p;
    p.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import can")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A failure or a timeout gives an empty result and a warning with the script's error output.
// Callers notice it by what is then lacking: too few output lines, or no file to read.
QByteArray runPython(const QString &script, const QStringList &args) {
    QProcess p;
    p.start(QString::fromLatin1(kPython), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("python: %s", p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput();
}

// Each message python-can reads: "µs id ext rx hexdata".
const QString kReadScript = QStringLiteral(R"(
import sys, can
path = sys.argv[1]
reader = {'log': can.CanutilsLogReader, 'trc': can.TRCReader, 'csv': can.CSVReader}[path[-3:]]
for m in reader(path):
    print(round(m.timestamp * 1e6), m.arbitration_id, int(m.is_extended_id), int(m.is_rx), m.data.hex() or '-')
)");

// Writes sample frames with python-can's own writers.
const QString kWriteScript = QStringLiteral(R"(
import sys, can
path = sys.argv[1]
writer = {'log': can.CanutilsLogWriter, 'trc': can.TRCWriter, 'csv': can.CSVWriter}[path[-3:]](path)
t0 = 1702000000.123456
for i, (dt, ident, ext, rx, data) in enumerate([(0, 0x181, False, True, b'\x00\x11\xaa\xbb'),
        (0.000001, 0x601, False, False, bytes(8)), (0.5, 0x18FF50E5, True, True, b'')]):
    writer.on_message_received(can.Message(timestamp=t0 + dt, arbitration_id=ident,
        is_extended_id=ext, is_rx=rx, data=data, channel=1))
writer.stop()
)");

} // namespace

// Works outwards from single lines against fixed texts to whole files, refusals and skipped
// records, and last to python-can on the other side. A round trip alone would pass if writer and
// parser shared a mistake; the fixed lines and python-can are there to show one.
class TestTraceFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The vendor's start time is local time: pin the zone the goldens use.
        qputenv("TZ", "UTC");
        // Makes the C library take up the new TZ; setting the variable alone need not change a
        // zone it has already read.
        tzset();
    }

    void writesGoldenLines_data() {
        QTest::addColumn<TraceFormat>("format");
        QTest::addColumn<TraceFrame>("frame");
        QTest::addColumn<QByteArray>("line");
        // Eight bytes, a full classic CAN payload.
        const QByteArray full = QByteArray::fromHex("0000000004000000");
        QTest::newRow("log standard rx")
            << TraceFormat::CandumpLog
            << makeFrame(kT0, 0x181, false, true, QByteArray::fromHex("0011AABB"))
            << QByteArray("(1702000000.123456) can0 181#0011AABB R\n");
        QTest::newRow("log extended tx empty")
            << TraceFormat::CandumpLog << makeFrame(1702000000000001, 0x18FF50E5, true, false, {})
            << QByteArray("(1702000000.000001) can0 18FF50E5# T\n");
        QTest::newRow("log small extended id keeps eight digits")
            << TraceFormat::CandumpLog << makeFrame(kT0, 0x5, true, true, QByteArray::fromHex("01"))
            << QByteArray("(1702000000.123456) can0 00000005#01 R\n");
        // The R after the hash marks a remote frame, and the one after the space is the direction.
        QTest::newRow("log remote")
            << TraceFormat::CandumpLog << makeFrame(kT0, 0x7FF, false, true, {}, true)
            << QByteArray("(1702000000.123456) can0 7FF#R R\n");
        // The time is an offset in milliseconds from the header's start: 1059900 µs after kT0
        // becomes 1059.900.
        QTest::newRow("trc standard rx")
            << TraceFormat::Trc << makeFrame(kT0 + 1059900, 0x300, false, true, full)
            << QByteArray(
                   "      1      1059.900 DT  1     0300 Rx -  8    00 00 00 00 04 00 00 00\n");
        // One microsecond is 0.001 ms, the smallest step the three decimals can show.
        QTest::newRow("trc extended tx empty")
            << TraceFormat::Trc << makeFrame(kT0 + 1, 0x18FF50E5, true, false, {})
            << QByteArray("      1         0.001 DT  1 18FF50E5 Tx -  0\n");
        // ABGquw== is base64 for 00 11 AA BB. The columns before it are time, identifier,
        // extended, remote, error and length.
        QTest::newRow("csv standard")
            << TraceFormat::Csv
            << makeFrame(kT0, 0x181, false, true, QByteArray::fromHex("0011AABB"))
            << QByteArray("1702000000.123456,0x181,0,0,0,4,ABGquw==\n");
        // An empty payload still leaves its column, so the line ends in a comma.
        QTest::newRow("csv extended empty")
            << TraceFormat::Csv << makeFrame(1702000000000001, 0x18FF50E5, true, false, {})
            << QByteArray("1702000000.000001,0x18ff50e5,1,0,0,0,\n");
    }

    void writesGoldenLines() {
        QFETCH(TraceFormat, format);
        QFETCH(TraceFrame, frame);
        QFETCH(QByteArray, line);
        TraceWriter writer(format);
        // Comes before line(): the offsets in a .trc line count from the start time given here.
        writer.header(kT0);
        QCOMPARE(writer.line(frame), line);

        // The line reads back as the frame (the direction where the format has one).
        TraceParser parser(format);
        // The parser needs the header too, as $STARTTIME is the base to which a .trc line's offset
        // is added. Splitting text that ends in a newline leaves an empty last piece, which has to
        // be skipped like the header lines.
        for (const QByteArray &headerLine : writer.header(kT0).split('\n')) {
            TraceFrame ignored;
            QString error;
            QVERIFY(parser.parse(headerLine, ignored, error) == TraceParser::Result::Skipped);
        }
        TraceFrame back;
        QString error;
        // `line` still has its newline here, while the header lines were passed without theirs;
        // the parser has to accept both.
        QCOMPARE(parser.parse(line, back, error), TraceParser::Result::Frame);
        if (format == TraceFormat::Csv)
            back.rx = frame.rx; // the layout has no direction
        QCOMPARE(back, frame);
    }

    void trcHeaderCarriesTheStartTime() {
        TraceWriter writer(TraceFormat::Trc);
        const QByteArray header = writer.header(kT0);
        // The start is in days, with the time of day as a fraction: 6400.123456 s / 86400 s =
        // 0.07407550296. The eleventh decimal is worth 0.864 µs, just enough to keep microseconds.
        QVERIFY(header.startsWith(";$FILEVERSION=2.1\n;$STARTTIME=45268.07407550296\n"
                                  ";$COLUMNS=N,O,T,B,I,d,R,L,D\n"));
        // The piece after the last newline is empty; any other has to be a comment line.
        for (const QByteArray &line : header.split('\n'))
            QVERIFY(line.isEmpty() || line.startsWith(';'));
    }

    void distantTimesRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("timeUs");
        QTest::newRow("trc 2023") << QStringLiteral("t.trc") << kT0;
        QTest::newRow("trc 1900") << QStringLiteral("t.trc") << qint64(-2208815999995500);
        // Day 0 is 1899-12-30. This time is 18 hours before it, plus 123 µs, so the day count is
        // negative and has a fraction as well.
        QTest::newRow("trc 1899, before the format's day 0")
            << QStringLiteral("t.trc") << qint64(-2209226400000000 + 123);
        // -500000 µs has zero whole seconds, so a sign taken from the seconds alone would be lost.
        QTest::newRow("log half a second before") << QStringLiteral("t.log") << qint64(-500000);
        QTest::newRow("csv 1947") << QStringLiteral("t.csv") << qint64(-702000000126456);
    }

    void distantTimesRoundTrip() {
        QFETCH(QString, name);
        QFETCH(qint64, timeUs);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // After a frame of today: in a .trc file the second one is an offset
        // of more than twelve digits from the first.
        QList<TraceFrame> frames{TraceFrame(), TraceFrame()};
        // The distance is what strains the .trc offset: from here back to the row "trc 1900" it is
        // 3910816000118956 µs, or 3910816000118.956 ms.
        frames[0].timeUs = kT0;
        frames[1].timeUs = timeUs;
        frames[1].canId = 0x181;
        frames[1].data = QByteArray(1, '\x01');
        QString error;
        QVERIFY(TraceFile::write(path, frames, error));
        const TraceFile::ReadResult read = TraceFile::read(path, 10);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        // value(1) gives a default frame when fewer were read, so the comparison fails instead of
        // an index running past the end.
        QCOMPARE(read.frames.value(1).timeUs, timeUs);
    }

    void wholeFilesRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("log") << QStringLiteral("t.log");
        QTest::newRow("trc") << QStringLiteral("t.trc");
        QTest::newRow("csv") << QStringLiteral("t.csv");
    }

    void wholeFilesRoundTrip() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QString error;
        QVERIFY(TraceFile::write(path, sampleFrames(), error));
        TraceFile::ReadResult all = TraceFile::read(path, 100);
        QVERIFY2(all.error.isEmpty(), qPrintable(all.error));
        QList<TraceFrame> expected = sampleFrames();
        if (name.endsWith(QLatin1String(".csv"))) // the layout has no direction: read as rx
            for (TraceFrame &f : expected)
                f.rx = true;
        QCOMPARE(all.frames, expected);
        QCOMPARE(all.total, qint64(expected.size()));

        // With a limit of 2 the read keeps the last two of the five frames, which mid(3) picks out
        // here, while `total` still counts all five.
        const TraceFile::ReadResult newest = TraceFile::read(path, 2);
        QCOMPARE(newest.frames, expected.mid(3));
        QCOMPARE(newest.total, qint64(expected.size()));
    }

    // `expected` is only a fragment of the message: the line number where the place matters,
    // otherwise a word that tells which check refused the line.
    void malformedLinesAreNamed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("log no hash")
            << QStringLiteral("a.log") << QByteArray("(1.000001) can0 181#00\n(2.0) can0 18100\n")
            << QStringLiteral("第 2 行");
        QTest::newRow("log odd hex")
            << QStringLiteral("a.log") << QByteArray("(1.000001) can0 181#001\n")
            << QStringLiteral("第 1 行");
        QTest::newRow("log nine bytes")
            << QStringLiteral("a.log") << QByteArray("\n(1.0) can0 181#000102030405060708\n")
            << QStringLiteral("第 2 行");
        // The double hash is candump's mark for CAN FD; the message has to say so.
        QTest::newRow("log fd") << QStringLiteral("a.log") << QByteArray("(1.0) can0 181##100\n")
                                << QStringLiteral("CAN FD");
        QTest::newRow("log bad time")
            << QStringLiteral("a.log") << QByteArray("(1.x) can0 181#00\n")
            << QStringLiteral("(秒.微秒)");
        QTest::newRow("trc short data")
            << QStringLiteral("a.trc")
            << QByteArray(";$FILEVERSION=2.1\n      1  1.000 DT  1 0181 Rx -  2    00\n")
            << QStringLiteral("第 2 行");
        QTest::newRow("trc bad start")
            << QStringLiteral("a.trc") << QByteArray(";$STARTTIME=yesterday\n")
            << QStringLiteral("STARTTIME");
        QTest::newRow("trc start beyond year 9999")
            << QStringLiteral("a.trc") << QByteArray(";$STARTTIME=99999999999999.5\n")
            << QStringLiteral("STARTTIME");
        // Year 9999 ends at about 253402300800 s after 1970, so 300000000000 s is past it.
        QTest::newRow("log time beyond year 9999")
            << QStringLiteral("a.log") << QByteArray("(300000000000.0) can0 181#00\n")
            << QStringLiteral("9999");
        QTest::newRow("csv six columns") << QStringLiteral("a.csv")
                                         << QByteArray("timestamp,arbitration_id,extended,remote,"
                                                       "error,dlc,data\n1.0,0x181,0,0,0,0\n")
                                         << QStringLiteral("第 2 行");
        QTest::newRow("csv bad base64")
            << QStringLiteral("a.csv") << QByteArray("1.0,0x181,0,0,0,1,@@\n")
            << QStringLiteral("base64");
        // Three digits mean a standard identifier, which ends at 7FF; 881 has a valid shape and
        // fails on its value.
        QTest::newRow("log standard id above 11 bits")
            << QStringLiteral("a.log") << QByteArray("(1.0) can0 881#00\n")
            << QStringLiteral("7FF");
        QTest::newRow("trc standard id above 11 bits")
            << QStringLiteral("a.trc")
            << QByteArray(";$FILEVERSION=2.1\n      1  1.000 DT  1 0881 Rx -  1    00\n")
            << QStringLiteral("7FF");
        QTest::newRow("csv standard id above 11 bits")
            << QStringLiteral("a.csv") << QByteArray("1.0,0x881,0,0,0,1,AA==\n")
            << QStringLiteral("7FF");
        // The remote column is 1 and yet there is a data byte; a remote frame carries none.
        QTest::newRow("csv remote frame with data")
            << QStringLiteral("a.csv") << QByteArray("1.0,0x181,0,1,0,1,AA==\n")
            << QStringLiteral("远程帧");
        // Shapes the formats never write, which a looser reader would take
        // for other values (an identifier's type, a length, a byte, a time).
        QTest::newRow("log id of neither 3 nor 8 digits")
            << QStringLiteral("a.log") << QByteArray("(1.0) can0 0x181#00\n")
            << QStringLiteral("第 1 行");
        // "+1" is two characters long, and a general number parser would read it as 1.
        QTest::newRow("log signed byte")
            << QStringLiteral("a.log") << QByteArray("(1.0) can0 181#+1\n")
            << QStringLiteral("第 1 行");
        // "0x81" has four characters just as "0181" does, so a check of the length alone would let
        // it pass.
        QTest::newRow("trc prefixed id")
            << QStringLiteral("a.trc")
            << QByteArray(";$FILEVERSION=2.1\n      1  1.000 DT  1 0x81 Rx -  1    00\n")
            << QStringLiteral("第 2 行");
        // The text holds a NUL after the length column, so its size of 57 bytes is given
        // explicitly; without it QByteArray would stop at the NUL. Change the number together with
        // the text.
        QTest::newRow("trc length with a trailing byte")
            << QStringLiteral("a.trc")
            << QByteArray(";$FILEVERSION=2.1\n      1  1.000 DT  1 0181 Rx -  1\0\x07 00\n", 57)
            << QStringLiteral("第 2 行");
        QTest::newRow("trc start with trailing junk")
            << QStringLiteral("a.trc") << QByteArray(";$STARTTIME=45268.07407550296x\n")
            << QStringLiteral("STARTTIME");
        QTest::newRow("trc column named twice")
            << QStringLiteral("a.trc") << QByteArray(";$COLUMNS=N,O,T,B,I,d,R,L,D,D\n")
            << QStringLiteral("重复");
        // "/wD/" alone is FF 00 FF, the three bytes the length column promises. The A left over is
        // no whole byte, and a lenient decoder would drop it unnoticed.
        QTest::newRow("csv unpadded base64")
            << QStringLiteral("a.csv") << QByteArray("1.0,0x181,0,0,0,3,/wD/A\n")
            << QStringLiteral("base64");
        // The format follows from the file's extension, so this is refused whatever the content.
        QTest::newRow("unknown extension")
            << QStringLiteral("a.txt") << QByteArray("x\n") << QStringLiteral(".log、.trc 或 .csv");
    }

    void malformedLinesAreNamed() {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing flushes the text, so the read below sees all of it.
        file.close();
        const TraceFile::ReadResult result = TraceFile::read(file.fileName(), 10);
        QVERIFY2(result.error.contains(expected), qPrintable(result.error));
        QVERIFY(result.error.contains(file.fileName()));
        // Good lines before the bad one are not handed out either, as in the row "log no hash".
        QVERIFY(result.frames.isEmpty());
    }

    void skipsRecordsThatAreNoDataFrames() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("s.trc")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 25569 is the day number of 1970-01-01 and .5 adds twelve hours. The ST record has to be
        // passed over without an error, although its fields do not fit a data frame. No $COLUMNS
        // line is given, so the parser has to know the usual order.
        file.write(";$FILEVERSION=2.1\n;$STARTTIME=25569.5\n"
                   "      1      0.500 ST  1 - - 00 00 00 00\n"
                   "      2      1.250 DT  1 0181 Rx -  1    7F\n");
        file.close();
        const TraceFile::ReadResult result = TraceFile::read(file.fileName(), 10);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.frames.size(), 1);
        // Noon of 1970-01-01 plus 1.25 ms.
        QCOMPARE(result.frames[0].timeUs, qint64(43200) * 1000000 + 1250);
        QCOMPARE(result.frames[0].data, QByteArray::fromHex("7F"));

        // A candump error frame (its flag in the identifier) is no data frame either.
        QFile log(dir.filePath(QStringLiteral("s.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // 0x20000000 is SocketCAN's error flag. It has to be looked at before the rest: without it
        // the identifier would be a plausible 0x80.
        log.write("(1.000000) can0 20000080#0000000000000000\n(2.000000) can0 181#01\n");
        log.close();
        const TraceFile::ReadResult logged = TraceFile::read(log.fileName(), 10);
        QVERIFY2(logged.error.isEmpty(), qPrintable(logged.error));
        QCOMPARE(logged.frames.size(), 1);
        QCOMPARE(logged.frames[0].canId, 0x181u);

        // Nor a python-can error record, whatever its identifier holds.
        QFile csv(dir.filePath(QStringLiteral("s.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // 0x880 with extended 0 would be refused in a data frame. The error column therefore has
        // to be checked before the identifier's range.
        csv.write("1.0,0x880,0,0,1,0,\n2.0,0x181,0,0,0,1,AQ==\n");
        csv.close();
        const TraceFile::ReadResult errors = TraceFile::read(csv.fileName(), 10);
        QVERIFY2(errors.error.isEmpty(), qPrintable(errors.error));
        QCOMPARE(errors.frames.size(), 1);
        QCOMPARE(errors.frames[0].canId, 0x181u);
    }

    void pythonCanReadsOurFiles_data() { wholeFilesRoundTrip_data(); }

    void pythonCanReadsOurFiles() {
        // Without python-can the test fails; it is not skipped.
        QVERIFY2(havePythonCan(), "/usr/bin/python3 cannot import can (python3-can)");
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QString error;
        QVERIFY(TraceFile::write(path, sampleFrames(), error));
        // If the script failed, splitting the empty output gives one empty line, and the count
        // below does not match the five frames.
        const QList<QByteArray> lines = runPython(kReadScript, {path}).trimmed().split('\n');
        const QList<TraceFrame> frames = sampleFrames();
        QCOMPARE(lines.size(), frames.size());
        // python-can reads a .trc's times as offsets from the start.
        const qint64 base = name.endsWith(QLatin1String(".trc")) ? frames.first().timeUs : 0;
        const bool hasDirection = !name.endsWith(QLatin1String(".csv"));
        for (int i = 0; i < frames.size(); ++i) {
            const QList<QByteArray> cols = lines[i].split(' ');
            // The script prints "-" for an empty payload, so that a line has five columns in any
            // case.
            QCOMPARE(cols.size(), 5);
            // python-can keeps times as doubles in seconds. Near 1.7e9 their step is about 0.24
            // µs, so the rounded value may be off by one.
            QVERIFY2(qAbs(cols[0].toLongLong() - (frames[i].timeUs - base)) <= 1, lines[i]);
            QCOMPARE(cols[1].toUInt(), frames[i].canId);
            QCOMPARE(cols[2] == "1", frames[i].extended);
            if (hasDirection)
                QCOMPARE(cols[3] == "1", frames[i].rx);
            QCOMPARE(cols[4] == "-" ? QByteArray() : QByteArray::fromHex(cols[4]), frames[i].data);
        }
    }

    void weReadPythonCanFiles_data() { wholeFilesRoundTrip_data(); }

    void weReadPythonCanFiles() {
        QVERIFY2(havePythonCan(), "/usr/bin/python3 cannot import can (python3-can)");
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The output is not used: if the script fails to write the file, the read below reports
        // it.
        runPython(kWriteScript, {path});
        const TraceFile::ReadResult result = TraceFile::read(path, 100);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.frames.size(), 3);
        // These three lists repeat the frames in kWriteScript, in its order, and have to change
        // with it. Its steps of 0, 0.000001 and 0.5 s are 0, 1 and 500000 µs here.
        const QList<uint> ids{0x181, 0x601, 0x18FF50E5};
        const QList<QByteArray> data{QByteArray::fromHex("0011AABB"), QByteArray(8, '\0'), {}};
        const QList<qint64> offsets{0, 1, 500000};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(result.frames[i].canId, ids[i]);
            QCOMPARE(result.frames[i].extended, i == 2);
            QCOMPARE(result.frames[i].data, data[i]);
            // Times are compared relative to the first frame, which holds for all three formats
            // whatever start time the file carries.
            const qint64 offset = result.frames[i].timeUs - result.frames[0].timeUs;
            QVERIFY2(qAbs(offset - offsets[i]) <= 1, qPrintable(QString::number(offset)));
            if (!name.endsWith(QLatin1String(".csv")))
                QCOMPARE(result.frames[i].rx, i != 1);
        }
        if (!name.endsWith(QLatin1String(".trc"))) // python-can's .trc start time is its own
            QCOMPARE(result.frames[0].timeUs, kT0);
    }
};

// Runs without a GUI; the tests need no more than files and processes.
QTEST_GUILESS_MAIN(TestTraceFormats)
#include "tst_traceformats.moc"
