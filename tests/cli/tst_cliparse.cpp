// The command line's readers as tables: frames, identifiers, bit rates,
// channels, whole argument lists, and what an upgrade's or a calibration's
// end means as an exit code.
#include "calibratetask.h"
#include "cliargs.h"
#include "cliparse.h"
#include "exitcode.h"
#include "flashtask.h"
#include "pcanbasic.h"

#include <QTest>

// The readers are called directly in this process, with no bus and no simulator. Qt Test pairs
// each _data function with the slot of the same name and runs that slot once per row, so renaming
// one without the other breaks the pair.
class TestCliParse : public QObject {
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void deviceIdLists_data();
    void deviceIdLists();
    void bitratesAndChannels_data();
    void bitratesAndChannels();
    void argumentLists_data();
    void argumentLists();
    void globalOptionsGoAnywhere();
    void flashExitCodes_data();
    void flashExitCodes();
    void calibrationExitCodes();
};

// Error rows hold only a fragment of the message, enough to tell which rule refused the text while
// the rest of the wording stays free to change.
void TestCliParse::frames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed"); // id/x#hex, or "error: <part of the message>"
    QTest::newRow("standard") << "123#11223344"
                              << "123#11223344";
    // Case and dots leave no trace in the parsed frame; the upper case in the expectation comes
    // from how frames() prints it.
    QTest::newRow("lower case, dots") << "7ff#aa.bb.cc"
                                      << "7FF#AABBCC";
    // A frame without data is valid. The expected id is a single 0 because the number is printed
    // without leading zeros.
    QTest::newRow("no data") << "000#"
                             << "0#";
    QTest::newRow("eight bytes") << "601#0102030405060708"
                                 << "601#0102030405060708";
    // The largest 29-bit identifier. Eight digits select the extended format, shown as x.
    QTest::newRow("extended") << "1FFFFFFF#01"
                              << "1FFFFFFFx#01";
    QTest::newRow("nine bytes") << "123#010203040506070809"
                                << "error: 最多 8 字节";
    // Three digits are one and a half bytes, so the last digit has no partner.
    QTest::newRow("odd digits") << "123#112"
                                << "error: 成对";
    QTest::newRow("not hex") << "123#GG"
                             << "error: 成对";
    QTest::newRow("no hash") << "12311"
                             << "error: ID#数据";
    // A standard identifier needs exactly its three digits: 12 is refused and not padded to 012.
    QTest::newRow("two digits") << "12#11"
                                << "error: 3 位";
    // 800 is 2048, one past the largest 11-bit identifier, 7FF. Its three digits keep it standard,
    // so it is refused and not promoted to extended.
    QTest::newRow("standard past 7FF") << "800#11"
                                       << "error: 超出范围";
    // 20000000 is 2 to the power of 29, the first value that needs a thirtieth bit.
    QTest::newRow("extended past 29 bits") << "20000000#11"
                                           << "error: 超出范围";
    QTest::newRow("remote") << "123#R"
                            << "error: 远程帧";
    QTest::newRow("space in data") << "123#11 22"
                                   << "error: 成对";
    // A trailing newline is refused and not trimmed. A regular expression that ends in a plain $
    // would let it through, so a pattern used for this check has to be anchored to the very end.
    QTest::newRow("line end") << "123#11\n"
                              << "error: 成对";
}

void TestCliParse::frames() {
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    const auto f = CliParse::frame(text);
    // The prefix "error: " is seven characters long, so mid(7) leaves the fragment to look for.
    if (parsed.startsWith(QLatin1String("error: "))) {
        QVERIFY(!f.value);
        QVERIFY2(f.error.contains(parsed.mid(7)), qPrintable(f.error));
        return;
    }
    QVERIFY2(f.value, qPrintable(f.error));
    // The frame is written back as text so that one string compares id, format and data together:
    // id 0x1FFFFFFF, extended, with the byte 01 gives 1FFFFFFFx#01.
    const QString got =
        QStringLiteral("%1%2#%3").arg(QString::number(f.value->canId, 16).toUpper(),
                                      f.value->extended ? QStringLiteral("x") : QString(),
                                      QString::fromLatin1(f.value->data.toHex().toUpper()));
    QCOMPARE(got, parsed);
}

void TestCliParse::deviceIdLists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ids"); // comma separated, or "error"
    QTest::newRow("one") << "1"
                         << "1";
    QTest::newRow("hex") << "0x7F"
                         << "127";
    // The ids stay in the order typed; sorting them in the reader would break this row.
    QTest::newRow("list keeps its order") << "3,1,2"
                                          << "3,1,2";
    // Both ends of a range belong to it.
    QTest::newRow("range") << "4-6"
                           << "4,5,6";
    QTest::newRow("zero") << "0"
                          << "error";
    QTest::newRow("past 127") << "128"
                              << "error";
    // The minus sign also marks a range, so this text must not pass as a range with an empty
    // start.
    QTest::newRow("negative") << "-1"
                              << "error";
    QTest::newRow("twice") << "1,2,1"
                           << "error";
    // The range expands to 1, 2, 3 and the 2 after it is a repeat. Duplicates are refused, not
    // merged, even when a range hides them.
    QTest::newRow("range twice") << "1-3,2"
                                 << "error";
    // A range must ascend; it is neither swapped nor taken as empty.
    QTest::newRow("backwards range") << "6-4"
                                     << "error";
    QTest::newRow("empty piece") << "1,,2"
                                 << "error";
    QTest::newRow("word") << "one"
                          << "error";
}

void TestCliParse::deviceIdLists() {
    QFETCH(QString, text);
    QFETCH(QString, ids);
    const auto parsed = CliParse::deviceIds(text);
    if (ids == QLatin1String("error")) {
        QVERIFY(!parsed.value);
        // A refusal must come with a message as well as without a value.
        QVERIFY(!parsed.error.isEmpty());
        return;
    }
    QVERIFY2(parsed.value, qPrintable(parsed.error));
    QStringList got;
    // uint8_t is promoted to int here, so the id is printed as a number and not as a character.
    for (uint8_t id : *parsed.value)
        got.append(QString::number(id));
    QCOMPARE(got.join(QLatin1Char(',')), ids);
}

// Rates and channels share one table; isChannel selects the reader. Both take names in either
// case.
void TestCliParse::bitratesAndChannels_data() {
    QTest::addColumn<bool>("isChannel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code"); // -1: refused
    QTest::newRow("1M") << false << "1M" << int(PCAN_BAUD_1M);
    QTest::newRow("1m") << false << "1m" << int(PCAN_BAUD_1M);
    QTest::newRow("1000000") << false << "1000000" << int(PCAN_BAUD_1M);
    QTest::newRow("500K") << false << "500K" << int(PCAN_BAUD_500K);
    QTest::newRow("250k") << false << "250k" << int(PCAN_BAUD_250K);
    QTest::newRow("125000") << false << "125000" << int(PCAN_BAUD_125K);
    QTest::newRow("800K") << false << "800K" << -1;
    QTest::newRow("empty rate") << false << "" << -1;
    QTest::newRow("usb1") << true << "usb1" << int(PCAN_USBBUS1);
    QTest::newRow("USB3") << true << "USB3" << int(PCAN_USBBUS3);
    // A hexadecimal text is taken as the channel's handle value, here the same channel as usb2.
    QTest::newRow("0x52") << true << "0x52" << int(PCAN_USBBUS2);
    QTest::newRow("usb4") << true << "usb4" << -1;
    QTest::newRow("0x0") << true << "0x0" << -1;
    // 65536 is one past 16 bits: cut down to a 16-bit handle it would turn into 0, so the range
    // has to be checked before narrowing.
    QTest::newRow("0x10000") << true << "0x10000" << -1;
    // 81 equals 0x51, but a handle is accepted only with its 0x prefix.
    QTest::newRow("decimal") << true << "81" << -1;
}

void TestCliParse::bitratesAndChannels() {
    QFETCH(bool, isChannel);
    QFETCH(QString, text);
    QFETCH(int, code);
    const auto parsed = isChannel ? CliParse::channel(text) : CliParse::bitrate(text);
    QCOMPARE(parsed.value ? int(*parsed.value) : -1, code);
    // A message is present exactly when the text is refused, so a caller may test either the value
    // or the error.
    QCOMPARE(parsed.error.isEmpty(), code >= 0);
}

// The summaries must list their pieces in the order argumentLists() appends them: command,
// timeout, adapter, ids, from, file, out, seconds, dry.
void TestCliParse::argumentLists_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // a summary, or "error: <part>"
    // Without --timeout a scan uses 300 ms.
    QTest::newRow("scan") << QStringList{"scan"} << "scan timeout=300";
    QTest::newRow("scan timeout") << QStringList{"scan", "--timeout", "50"} << "scan timeout=50";
    QTest::newRow("option=value") << QStringList{"scan", "--timeout=50"} << "scan timeout=50";
    QTest::newRow("flash list") << QStringList{"flash", "--id", "1,2", "fw.bin"}
                                << "flash ids=1,2 file=fw.bin";
    QTest::newRow("dump to file") << QStringList{"config", "dump", "--id", "3", "-o", "a.json"}
                                  << "config dump ids=3 out=a.json";
    QTest::newRow("restore dry") << QStringList{"config", "restore", "--id",
                                                "3",      "a.json",  "--dry-run"}
                                 << "config restore ids=3 file=a.json dry";
    QTest::newRow("clone") << QStringList{"config", "clone", "--from", "1", "--to", "2,3"}
                           << "config clone ids=2,3 from=1";
    QTest::newRow("record") << QStringList{"record", "bus.log", "--seconds", "1.5"}
                            << "record file=bus.log seconds=1.5";
    // Help is accepted although the id and the file that flash needs are absent, so it must be
    // settled before the checks for required arguments.
    QTest::newRow("help of a command") << QStringList{"flash", "--help"} << "flash help";
    QTest::newRow("help alone") << QStringList{"-h"} << "none help";
    QTest::newRow("no command") << QStringList{} << "error: 缺少命令";
    QTest::newRow("unknown command") << QStringList{"reboot"} << "error: 未知命令";
    QTest::newRow("config alone") << QStringList{"config"} << "error: dump";
    QTest::newRow("info needs an id") << QStringList{"info"} << "error: --id";
    QTest::newRow("info takes one id") << QStringList{"info", "--id", "1,2"} << "error: 1…127";
    QTest::newRow("id out of range")
        << QStringList{"flash", "--id", "200", "a.bin"} << "error: 1…127";
    QTest::newRow("flash without a file") << QStringList{"flash", "--id", "1"} << "error: 缺少参数";
    QTest::newRow("extra argument") << QStringList{"scan", "x"} << "error: 多余的参数";
    QTest::newRow("option of another command")
        << QStringList{"scan", "--id", "1"} << "error: 没有选项 --id";
    QTest::newRow("option twice") << QStringList{"scan", "--timeout", "1", "--timeout", "2"}
                                  << "error: 重复";
    QTest::newRow("value missing") << QStringList{"scan", "--timeout"} << "error: 缺少值";
    QTest::newRow("timeout zero") << QStringList{"scan", "--timeout", "0"} << "error: 1…60000";
    QTest::newRow("flag with a value") << QStringList{"--json=1", "scan"} << "error: 不带值";
    QTest::newRow("bad frame") << QStringList{"send", "123#1"} << "error: 成对";
    // The source is the second target here, so looking only at the first target would not catch
    // it.
    QTest::newRow("clone onto itself")
        << QStringList{"config", "clone", "--from", "1", "--to", "2,1"} << "error: 源电机";
    QTest::newRow("clone without --to")
        << QStringList{"config", "clone", "--from", "1"} << "error: --to";
    // The -1 has to be taken as the option's value, so that the complaint is about the seconds and
    // not about an unknown option.
    QTest::newRow("negative seconds")
        << QStringList{"record", "a.log", "--seconds", "-1"} << "error: 秒数";
    QTest::newRow("bad bit rate") << QStringList{"--bitrate", "2M", "scan"} << "error: 波特率";
    // Only the first colon separates plugin from device; the later ones belong to the device's
    // address and must survive.
    QTest::newRow("adapter split at the first colon")
        << QStringList{"--adapter", "virtualcan:tcp://127.0.0.1:4242/can0", "scan"}
        << "scan timeout=300 adapter=virtualcan|tcp://127.0.0.1:4242/can0";
    // The summary does not show the rate, so this row proves only that the combination is
    // accepted, in contrast to the socketcan row below.
    QTest::newRow("adapter sets the rate")
        << QStringList{"--adapter=peakcan:usb0", "--bitrate", "500K", "scan"}
        << "scan timeout=300 adapter=peakcan|usb0";
    QTest::newRow("adapter without a colon")
        << QStringList{"--adapter", "can0", "scan"} << "error: 插件:设备";
    QTest::newRow("adapter without a device")
        << QStringList{"--adapter", "socketcan:", "scan"} << "error: 插件:设备";
    // An adapter already names its device, so a channel next to it is a contradiction and is
    // refused.
    QTest::newRow("adapter and channel")
        << QStringList{"--adapter", "socketcan:can0", "--channel", "usb1", "scan"}
        << "error: --channel";
    QTest::newRow("system sets SocketCAN's rate")
        << QStringList{"--adapter", "socketcan:can0", "--bitrate", "1M", "scan"}
        << "error: 由系统设置";
}

void TestCliParse::argumentLists() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const CliArgs a = CliArgs::parse(arguments);
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY2(a.error.contains(expected.mid(7)), qPrintable(a.error));
        return;
    }
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    // The name for None is supplied here, for the row that asks for help without a command.
    QStringList summary{a.command == CliCommand::None ? QStringLiteral("none")
                                                      : commandName(a.command)};
    // After a help request the other fields are left out of the comparison.
    if (a.help) {
        summary.append(QStringLiteral("help"));
    } else {
        // The timeout is shown for a scan only; rows of other commands would otherwise have to
        // carry it too.
        if (a.command == CliCommand::Scan)
            summary.append(QStringLiteral("timeout=%1").arg(a.timeoutMs));
        if (!a.adapterPlugin.isEmpty())
            summary.append(QStringLiteral("adapter=%1|%2").arg(a.adapterPlugin, a.adapterDevice));
        QStringList ids;
        for (uint8_t id : a.ids)
            ids.append(QString::number(id));
        if (!ids.isEmpty())
            summary.append(QStringLiteral("ids=") + ids.join(QLatin1Char(',')));
        // Valid ids start at 1, so 0 stands for no source given.
        if (a.from)
            summary.append(QStringLiteral("from=%1").arg(a.from));
        if (!a.file.isEmpty())
            summary.append(QStringLiteral("file=") + a.file);
        if (!a.output.isEmpty())
            summary.append(QStringLiteral("out=") + a.output);
        if (a.seconds > 0)
            summary.append(QStringLiteral("seconds=%1").arg(a.seconds));
        if (a.dryRun)
            summary.append(QStringLiteral("dry"));
    }
    QCOMPARE(summary.join(QLatin1Char(' ')), expected);
}

void TestCliParse::globalOptionsGoAnywhere() {
    // The global options stand before, between and after the arguments of flash, and fw.bin sits
    // between two of them: it must still be taken as the file, not as a value of --json.
    const CliArgs a = CliArgs::parse(
        {"flash", "--channel", "usb2", "--id", "5", "--json", "fw.bin", "--bitrate", "250K"});
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.channel, PCAN_USBBUS2);
    QCOMPARE(a.bitrate, PCAN_BAUD_250K);
    QVERIFY(a.json);
    QVERIFY(!a.verbose);
    QCOMPARE(a.file, QStringLiteral("fw.bin"));
}

// The phase alone does not decide the code. TransferData and VerifyUpgrade each appear with two
// messages and two different codes, so rewording a message in the upgrade can change the exit code
// a script sees.
void TestCliParse::flashExitCodes_data() {
    QTest::addColumn<bool>("success");
    // The phase travels through the table as an int and is cast back to UpgradePhase in
    // flashExitCodes().
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::newRow("done") << true << int(UpgradePhase::Completed) << "电机升级成功！"
                          << int(ExitDone);
    QTest::newRow("image refused")
        << false << int(UpgradePhase::Idle) << "加载bin文件失败：文件为空" << int(ExitUsage);
    QTest::newRow("no answer") << false << int(UpgradePhase::CheckConnection)
                               << "通信超时，电机断联" << int(ExitNoReply);
    QTest::newRow("lost in transfer")
        << false << int(UpgradePhase::TransferData) << "数据传输超时，电机断联" << int(ExitNoReply);
    QTest::newRow("group out of range")
        << false << int(UpgradePhase::TransferData)
        << "电机请求的数据组超出范围（第 9 组，共 4 组）" << int(ExitMotorFailed);
    // This motor still answers but has not left its loader. The next row ends in the same phase
    // with no answer at all, which counts as no reply.
    QTest::newRow("stays in loader") << false << int(UpgradePhase::VerifyUpgrade)
                                     << "升级验证失败，电机未正常启动" << int(ExitVerifyFailed);
    QTest::newRow("silent after restart")
        << false << int(UpgradePhase::VerifyUpgrade) << "通信超时，电机断联" << int(ExitNoReply);
}

void TestCliParse::flashExitCodes() {
    QFETCH(bool, success);
    QFETCH(int, phase);
    QFETCH(QString, message);
    QFETCH(int, code);
    QCOMPARE(FlashTask::exitCodeFor(success, UpgradePhase(phase), message), code);
}

void TestCliParse::calibrationExitCodes() {
    QCOMPARE(CalibrateTask::exitCodeFor(CalibrationOutcome::Success), int(ExitDone));
    QCOMPARE(CalibrateTask::exitCodeFor(CalibrationOutcome::Failure), int(ExitMotorFailed));
    QCOMPARE(CalibrateTask::exitCodeFor(CalibrationOutcome::NoReply), int(ExitNoReply));
    // A stopped calibration is only required not to look like success; its exact code is left
    // open.
    QVERIFY(CalibrateTask::exitCodeFor(CalibrationOutcome::Stopped) != ExitDone);
    // With several motors the run reports the worst end: a failed verification outranks a missing
    // reply.
    QCOMPARE(worseExit(ExitNoReply, ExitVerifyFailed), int(ExitVerifyFailed));
}

QTEST_GUILESS_MAIN(TestCliParse)
#include "tst_cliparse.moc"
