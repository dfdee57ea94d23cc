// Firmware upgrades through axelon-cli against axelon-motor-sim processes:
// the image each simulated motor received is compared with the file byte for
// byte, and every way an upgrade ends has its exit code.
#include "clirun.h"
#include "simprocess.h"
#include "testbus.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Room for a 256 KiB image and the two 4 s restart waits on a loaded machine.
constexpr int kFlashTimeoutMs = 600000;

QJsonObject motorResult(const CliRun &run, int id) {
    for (const QJsonValue &m : run.result().value("motors").toArray())
        if (m.toObject().value("id").toInt() == id)
            return m.toObject();
    return {};
}
} // namespace

class TestCliFlash : public QObject {
    Q_OBJECT

private slots:
    void imageArrivesByteExact();
    void motorLostInTransferIsExitThree();
    void severalMotorsAreVerifiedEachOnItsOwn();

private:
    QString writeImage(qsizetype size) {
        image = QByteArray(size, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(image.data()), size / 4);
        const QString path = dir.filePath(QStringLiteral("firmware.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != size)
            qWarning("cannot write the image");
        return path;
    }
    QByteArray received(const QString &name) const {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList simArgs(int id, const QString &imageOut) const {
        return {"--ids", QString::number(id), "--status-hz",
                "0",     "--image-out",       dir.filePath(imageOut)};
    }

    TestBus bus;
    QTemporaryDir dir;
    QByteArray image;
};

void TestCliFlash::imageArrivesByteExact() {
    SimProcess sim;
    QVERIFY(sim.start(simArgs(1, "received.bin")));
    const CliRun r =
        CliRun::run({"--json", "flash", "--id", "1", writeImage(256 * 1024)}, kFlashTimeoutMs);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(received("received.bin"), image);
    // The script follows the transfer over all 65,536 groups, to the end.
    QList<int> percents;
    for (const QJsonObject &e : r.events()) {
        if (e.value("event") == QStringLiteral("progress") && e.value("groups").toInt() == 65536)
            percents.append(e.value("percent").toInt());
    }
    QVERIFY(percents.contains(50));
    QCOMPARE(percents.last(), 100);
    QCOMPARE(motorResult(r, 1).value("message").toString(), QStringLiteral("电机升级成功！"));
}

void TestCliFlash::motorLostInTransferIsExitThree() {
    SimProcess sim;
    QVERIFY(sim.start(simArgs(1, "lost.bin") + QStringList{"--die-at", "100"}));
    const CliRun r = CliRun::run({"flash", "--id", "1", writeImage(4096)}, kFlashTimeoutMs);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.err, QStringLiteral("数据传输超时，电机断联\n"));
}

// Two motors on one bus at once: one comes back in its application with the
// whole image, the other stays in its loader; the exit code is the worse.
void TestCliFlash::severalMotorsAreVerifiedEachOnItsOwn() {
    SimProcess good;
    SimProcess stuck;
    QVERIFY(good.start(simArgs(1, "good.bin")));
    QVERIFY(stuck.start(simArgs(2, "stuck.bin") + QStringList{"--stay-in-loader"}));
    const CliRun r =
        CliRun::run({"--json", "flash", "--id", "1,2", writeImage(16 * 1024)}, kFlashTimeoutMs);
    QCOMPARE(r.exitCode, 5);
    QCOMPARE(received("good.bin"), image);
    QCOMPARE(motorResult(r, 1).value("exit").toInt(), 0);
    QCOMPARE(motorResult(r, 2).value("exit").toInt(), 5);
    QVERIFY2(r.err.contains(QStringLiteral("0X02 升级验证失败，电机未正常启动")),
             qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestCliFlash)
#include "tst_cli_flash.moc"
