// axelon-cli as a process against axelon-motor-sim on a private bus: what a
// production script sees of each command, its output and its exit code.
#include "clirun.h"
#include "simprocess.h"
#include "testbus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A file that cannot be opened gives the same empty string as an empty one, so
// recordWritesTheBusUntilStopped can poll a path the CLI has not created yet.
QString slurp(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// Each slot starts the CLI as a separate process and judges it by exit code, standard output and
// standard error. Slots that need motors start their own SimProcess, whose lifetime ends with the
// slot, so motors do not carry over from one test to the next.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void helpNamesEveryCommand();
    void badInputPutsNothingOnTheBus_data();
    void badInputPutsNothingOnTheBus();
    void channelFailureIsExitTwo();
    void scanFindsTheMotorsAscending();
    void scanOfAnEmptyBusIsExitThree();
    void infoReadsVersionAndParameters();
    void infoOfAnAbsentMotorIsExitThree();
    void sendPutsTheTypedFrameOnTheBus();
    void recordWritesTheBusUntilStopped();
    void calibrateEndsAsTheMotorSays_data();
    void calibrateEndsAsTheMotorSays();

private:
    TestBus bus;
    // Shared by the _data functions and the tests: files made while the rows are built must still
    // be there when each row runs.
    QTemporaryDir dir;
};

void TestCli::helpNamesEveryCommand() {
    const CliRun all = CliRun::run({"--help"});
    QCOMPARE(all.exitCode, 0);
    for (const char *command : {"scan", "info", "flash", "calibrate", "config dump",
                                "config restore", "config clone", "send", "record"})
        QVERIFY2(all.out.contains(QLatin1String(command)), command);
    const CliRun flash = CliRun::run({"flash", "--help"});
    QCOMPARE(flash.exitCode, 0);
    QVERIFY(flash.out.startsWith(QStringLiteral("用法: axelon-cli [全局选项] flash")));
}

void TestCli::badInputPutsNothingOnTheBus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, leaving zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString huge = dir.filePath(QStringLiteral("huge.bin"));
    {
        // The inner scope closes the file before any row hands its path to the CLI.
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 65 << 20 is 68,157,440 bytes, one MiB past the limit of 67,108,864.
        QVERIFY(file.resize(qint64(65) << 20)); // sparse: past the 64 MiB the groups address
    }
    QTest::newRow("no command") << QStringList{} << "缺少命令";
    QTest::newRow("malformed frame") << QStringList{"send", "123#1"} << "成对";
    QTest::newRow("id outside 1…127") << QStringList{"info", "--id", "128"} << "1…127";
    QTest::newRow("missing image")
        << QStringList{"flash", "--id", "1", dir.filePath("none.bin")} << "加载bin文件失败：";
    QTest::newRow("empty image") << QStringList{"flash", "--id", "1", empty}
                                 << "加载bin文件失败：文件为空";
    QTest::newRow("over-large image")
        << QStringList{"flash", "--id", "1", huge} << "加载bin文件失败：文件过大";
    QTest::newRow("image is a directory")
        << QStringList{"flash", "--id", "1", dir.path()} << "加载bin文件失败：";
    QTest::newRow("trace of no known kind")
        << QStringList{"record", dir.filePath("bus.txt"), "--seconds", "1"} << ".log";
    // The name ends in .log, so it gets past the check on the trace's kind in the row above and is
    // refused for being a directory.
    const QString folder = dir.filePath(QStringLiteral("folder.log"));
    QDir().mkpath(folder);
    QTest::newRow("trace onto a directory") << QStringList{"record", folder} << "不是普通文件";
}

// Whatever went wrong, the next frame the bus carries is the one a good
// command sends afterwards.
void TestCli::badInputPutsNothingOnTheBus() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The node must join before the bad run. A stray frame from that run would then be received
    // first, and the id compared below would not be 7FF.
    auto node = bus.node();
    const CliRun bad = CliRun::run(arguments);
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.contains(message), qPrintable(bad.err));
    QVERIFY(bad.out.isEmpty());
    QCOMPARE(CliRun::run({"send", "7FF#01"}).exitCode, 0);
    vbus::Frame frame;
    QVERIFY(TestBus::receive(*node, frame));
    QCOMPARE(frame.id, 0x7FFu);
}

void TestCli::channelFailureIsExitTwo() {
    // The channel is well formed, so the command line is accepted and the failure comes from
    // opening it: exit 2, where a bad argument gives 1.
    const CliRun r = CliRun::run({"--channel", "0x99", "--json", "scan"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("连接失败: ")), qPrintable(r.err));
    QCOMPARE(r.events().first().value("event").toString(), QStringLiteral("error"));
    QCOMPARE(r.result().value("exit").toInt(), 2);
}

void TestCli::scanFindsTheMotorsAscending() {
    SimProcess sim;
    // The ids are given out of order, so ascending output cannot come from repeating the
    // simulator's own list.
    QVERIFY(sim.start({"--ids", "3,1,2"}));
    const CliRun text = CliRun::run({"scan"});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.out, QStringLiteral("0X01 0X02 0X03\n"));
    const CliRun json = CliRun::run({"--json", "scan", "--timeout", "200"});
    QCOMPARE(json.exitCode, 0);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(json.result().value("ids").toArray(), (QJsonArray{1, 2, 3}));
    // At another bit rate no motor hears the scan.
    const CliRun slow = CliRun::run({"--bitrate", "500K", "scan"});
    QCOMPARE(slow.exitCode, 3);
}

void TestCli::scanOfAnEmptyBusIsExitThree() {
    // No simulator is started here, so the scan can only run out its 100 ms.
    const CliRun r = CliRun::run({"scan", "--timeout", "100"});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.err, QStringLiteral("未检测到总线上的设备！\n"));
    QVERIFY(r.out.isEmpty());
}

void TestCli::infoReadsVersionAndParameters() {
    SimProcess sim;
    QVERIFY(sim.start({"--ids", "2", "--status-hz", "0"}));
    const CliRun text = CliRun::run({"info", "--id", "2"});
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains(QStringLiteral("固件版本: V")), qPrintable(text.out));
    QVERIFY(text.out.contains(QStringLiteral("极对数: ")));
    const CliRun json = CliRun::run({"--json", "info", "--id", "2"});
    const QJsonObject result = json.result();
    QCOMPARE(result.value("exit").toInt(), 0);
    // An empty list means that no parameter went unanswered; the keys are then checked one by one,
    // so a failure names the absent one.
    QVERIFY(result.value("missing").toArray().isEmpty());
    for (const char *key : {"version", "polePairs", "gearRatio", "inductance", "resistance", "kt"})
        QVERIFY2(result.contains(QLatin1String(key)), key);
    QCOMPARE(result.value("product").toString(), QStringLiteral("Axelon V0"));
}

void TestCli::infoOfAnAbsentMotorIsExitThree() {
    SimProcess sim;
    // Motor 1 is present, so the bus itself works and only the requested id is silent.
    QVERIFY(sim.start({"--ids", "1", "--status-hz", "0"}));
    const CliRun r = CliRun::run({"info", "--id", "9"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QStringLiteral("⚠ 固件版本：电机无应答")), qPrintable(r.err));
}

void TestCli::sendPutsTheTypedFrameOnTheBus() {
    auto node = bus.node();
    // The dots only separate bytes: the payload is the three bytes 11 22 33.
    const CliRun r = CliRun::run({"send", "601#11.22.33"});
    QCOMPARE(r.exitCode, 0);
    vbus::Frame frame;
    QVERIFY(TestBus::receive(*node, frame));
    QCOMPARE(frame.id, 0x601u);
    QCOMPARE(TestBus::payload(frame), hexBytes("11 22 33"));
    // Eight identifier digits make an extended frame. The same node receives it second, after the
    // first frame has been taken off.
    QVERIFY(CliRun::run({"send", "12345678#AA"}).exitCode == 0);
    QVERIFY(TestBus::receive(*node, frame));
    QCOMPARE(frame.id, 0x12345678u);
}

// Started, fed, stopped by SIGTERM as a script would: every frame is in the file.
void TestCli::recordWritesTheBusUntilStopped() {
    const QString path = dir.filePath(QStringLiteral("bus.log"));
    QProcess cli;
    cli.start(QStringLiteral(AXELON_CLI_PATH), {"--json", "record", path});
    // Frames sent before the CLI has opened its channel could be missed, and the count of 20 would
    // never be reached.
    QVERIFY(cli.waitForReadyRead(10000)); // the "recording" event: the channel is open
    QVERIFY(cli.readLine().contains("\"recording\""));
    auto node = bus.node();
    // The payloads run from 0 to 19, so the last frame is written as 181#13 in hexadecimal.
    for (int i = 0; i < 20; ++i)
        QVERIFY(node->send(TestBus::frame(0x181, QByteArray(1, char(i)))));
    // Waiting for all 20 lines on disk before stopping the CLI keeps the count independent of how
    // fast it reads and writes.
    QTRY_VERIFY_WITH_TIMEOUT(slurp(path).count(QStringLiteral("181#")) == 20, 10000);
    cli.terminate();
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 0);
    const QString log = slurp(path);
    QVERIFY2(log.contains(QStringLiteral("181#13")), qPrintable(log));
    // The first line was consumed above, so this reads what the CLI printed after it, including
    // the closing count.
    QVERIFY(cli.readAll().contains("\"frames\":20"));
}

void TestCli::calibrateEndsAsTheMotorSays_data() {
    // simArgs are added to the simulator's common arguments, code is the CLI's exit code, and last
    // is the final line it prints.
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("last");
    QTest::newRow("success") << QStringList{} << 0 << "标定成功";
    QTest::newRow("failure") << QStringList{"--calib-fail"} << 4 << "标定失败";
}

void TestCli::calibrateEndsAsTheMotorSays() {
    QFETCH(QStringList, simArgs);
    QFETCH(int, code);
    QFETCH(QString, last);
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--ids", "1,2", "--status-hz", "0"} + simArgs));
    const CliRun one = CliRun::run({"calibrate", "--id", "1"});
    QCOMPARE(one.exitCode, code);
    QVERIFY2(one.out.contains(QStringLiteral("当前项=参数辨识")), qPrintable(one.out));
    // Success ends on standard output and failure on standard error. Matching the end with its
    // newline proves that the message is the last line there.
    QVERIFY2((code == 0 ? one.out : one.err).endsWith(last + QLatin1Char('\n')),
             qPrintable(one.out + one.err));
    // Two motors at once, each reported on its own.
    const CliRun two = CliRun::run({"--json", "calibrate", "--id", "1,2"});
    // Both motors run with the same simulator arguments, so they end alike and the overall code
    // equals each motor's own.
    QCOMPARE(two.exitCode, code);
    const QJsonArray motors = two.result().value("motors").toArray();
    QCOMPARE(motors.size(), 2);
    for (const QJsonValue &m : motors)
        QCOMPARE(m.toObject().value("exit").toInt(), code);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
