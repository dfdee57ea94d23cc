// axelon-cli over Qt's CAN bus module: the program joins a private virtualcan
// bus whose server the simulator hosts, each a process of its own, and every
// command works as over the PCAN channel.
#include "clirun.h"
#include "simprocess.h"
#include "virtualcanbus.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kFlashTimeoutMs = 300000;
constexpr qsizetype kImageSize = 32 * 1024;

QString slurp(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestCliQtCan : public QObject {
    Q_OBJECT

private slots:
    void init();
    void scanFindsTheMotors();
    void flashIsByteExact();
    void recordWritesTheTrace();
    void badAdaptersExitWithTheReason_data();
    void badAdaptersExitWithTheReason();

private:
    // The simulator's own frames are off: only answers go on the bus.
    bool startSim(const QStringList &more = {}) {
        return sim.start(QStringList{"--ids", "1,3", "--status-hz", "0", "--adapter", adapter} +
                         more);
    }
    CliRun cli(const QStringList &arguments, int timeoutMs = 60000) {
        return CliRun::run(QStringList{"--adapter", adapter} + arguments, timeoutMs);
    }

    QTemporaryDir dir;
    SimProcess sim;
    QString adapter;
};

// A bus of its own for each case: a server lives as long as its simulator.
void TestCliQtCan::init() {
    sim.stop();
    adapter = QStringLiteral("virtualcan:") + virtualCanDevice(freeLocalPort());
}

void TestCliQtCan::scanFindsTheMotors() {
    QVERIFY(startSim());
    const CliRun r = cli({"scan"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0X01 0X03\n"));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

void TestCliQtCan::flashIsByteExact() {
    const QString imageOut = dir.filePath(QStringLiteral("received.bin"));
    QVERIFY(startSim({"--image-out", imageOut}));
    QByteArray image(kImageSize, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(image.data()),
                                          kImageSize / 4);
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == kImageSize);
    file.close();
    const CliRun r = cli({"flash", "--id", "1", path}, kFlashTimeoutMs);
    QCOMPARE(r.exitCode, 0);
    QFile received(imageOut);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), image);
}

// The trace holds what another program sent on the bus, as it was sent.
void TestCliQtCan::recordWritesTheTrace() {
    QVERIFY(startSim());
    const QString trace = dir.filePath(QStringLiteral("bus.log"));
    QProcess recorder;
    recorder.start(QStringLiteral(AXELON_CLI_PATH),
                   {"--json", "--adapter", adapter, "record", trace});
    QVERIFY(recorder.waitForReadyRead(30000)); // "recording": the device is connected
    QVERIFY(recorder.readLine().contains("\"recording\""));
    for (const char *frame : {"123#A1B2", "7FF#", "12345678#01"})
        QCOMPARE(cli({"send", frame}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(slurp(trace).contains(QStringLiteral(" 12345678#01 ")), 10000);
    recorder.terminate(); // as Ctrl-C: the file is closed and the result given
    QVERIFY(recorder.waitForFinished(30000));
    QCOMPARE(recorder.exitCode(), 0);
    const QString text = slurp(trace);
    QVERIFY2(text.contains(QStringLiteral(" 123#A1B2 ")) && text.contains(QStringLiteral(" 7FF# ")),
             qPrintable(text));
    QVERIFY(recorder.readAll().contains("\"frames\":3"));
}

void TestCliQtCan::badAdaptersExitWithTheReason_data() {
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no colon") << "virtualcan" << 1 << "插件:设备";
    QTest::newRow("unknown plugin") << "nosuchcan:can0" << 2 << "没有 CAN 插件 nosuchcan";
    // No server there, and the plugin starts its own only on 127.0.0.1.
    QTest::newRow("never connects")
        << "virtualcan:tcp://127.0.0.2:9/can0" << 2 << "未在 10 秒内连接";
}

void TestCliQtCan::badAdaptersExitWithTheReason() {
    QFETCH(QString, adapter);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const CliRun r = CliRun::run({"--adapter", adapter, "scan"});
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestCliQtCan)
#include "tst_cliqtcan.moc"
