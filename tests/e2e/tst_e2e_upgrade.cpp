// Firmware upgrades through the information page against axelon-motor-sim
// running as its own process: the image the simulator received is compared
// with the file byte for byte.
#include "bootloadercontroller.h"
#include "filedialogdriver.h"
#include "motorinfopage.h"
#include "windowrig.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Room for a 256 KiB image at a few milliseconds a group, plus the 4 s
// restart waits, on a loaded machine.
constexpr int kFlashTimeoutMs = 600000;

struct Flash {
    bool success = false;
    QString message;
};

// A window connected to the simulator, on the information page.
struct UpgradeBench {
    explicit UpgradeBench(const QStringList &simArgs) {
        imageOut = dir.filePath(QStringLiteral("received.bin"));
        probe.ui()->navList->setCurrentRow(4);
        started =
            rig.startSim({1}, QStringList{"--image-out", imageOut} + simArgs) && rig.connect();
    }

    QString writeImage(qsizetype size) {
        QByteArray bytes(size, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        image = bytes;
        const QString path = dir.filePath(QStringLiteral("firmware.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
            qWarning("cannot write the image");
        return path;
    }

    bool choose(const QString &path) {
        FileDialogDriver driver(path);
        page->findChild<QPushButton *>("btnSelectBinFile")->click();
        return driver.answered();
    }

    Flash flash() {
        QSignalSpy done(probe.bootloaderController(), &BootloaderController::upgradeCompleted);
        page->findChild<QPushButton *>("btnStartUpgrade")->click();
        // An event loop, as the program runs (QTest::qWaitFor sleeps 10 ms a round).
        if (done.isEmpty() && !done.wait(kFlashTimeoutMs))
            return {false, QStringLiteral("no result")};
        return {done.first().at(0).toBool(), done.first().at(1).toString()};
    }

    QByteArray received() const {
        QFile file(imageOut);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString status() const { return page->findChild<QLabel *>("lblUpgradeStatus")->text(); }
    bool idle() const {
        return page->findChild<QPushButton *>("btnStartUpgrade")->isEnabled() &&
               !page->findChild<QPushButton *>("btnCancelUpgrade")->isEnabled();
    }

    QTemporaryDir dir;
    QString imageOut;
    WindowRig rig{WindowRig::Peer::None};
    MainWindowProbe &probe = rig.probe();
    bool started = false;
    MotorInfoPage *page = probe.motorInfoPage();
    QByteArray image;
};

QString lastBox() {
    const QList<MessageBoxes::Request> boxes = MessageBoxes::requests();
    return boxes.isEmpty() ? QString() : boxes.last().title + " / " + boxes.last().text;
}
} // namespace

class TestE2eUpgrade : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { MessageBoxes::clearRequests(); }
    void flashes256KiBByteExact();
    void flashesThroughLossDuplicatesAndJitter();
    void followsTheMotorsResync();
    void interruptedFlashFailsThenSecondSucceeds();
    void motorStayingInLoaderNeverSucceeds();
    void guardWordComesFromTheSettings();

private:
    QTemporaryDir settingsDir;
};

void TestE2eUpgrade::initTestCase() {
    MessageBoxes::setNonBlocking(true);
    // Settings of this run only, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestE2eUpgrade::flashes256KiBByteExact() {
    UpgradeBench b({});
    QVERIFY(b.started);
    QVERIFY(b.choose(b.writeImage(256 * 1024)));
    QSignalSpy progress(b.probe.bootloaderController(), &BootloaderController::upgradeProgress);
    const Flash result = b.flash();
    QCOMPARE(result.message, QStringLiteral("电机升级成功！"));
    QVERIFY(result.success);
    QCOMPARE(lastBox(), QStringLiteral("升级成功 / 电机升级成功！"));
    QCOMPARE(b.received().size(), b.image.size());
    QVERIFY(b.received() == b.image);
    QCOMPARE(b.status(), QStringLiteral("升级成功！"));
    QCOMPARE(b.page->findChild<QProgressBar *>("progressUpgrade")->value(), 0);
    QVERIFY(b.idle());
    // Progress rose through the transfer and never reached 100 before the end.
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QCOMPARE(progress.at(progress.size() - 2).at(0).toInt(), 95);
}

void TestE2eUpgrade::flashesThroughLossDuplicatesAndJitter() {
    UpgradeBench b({"--drop", "0.05", "--dup", "0.01", "--jitter", "20"});
    QVERIFY(b.started);
    QVERIFY(b.choose(b.writeImage(4 * 1024)));
    // Loss can fail an attempt as a user then sees it and retries: the jump
    // to the application is sent once, so when the bus loses it the motor
    // stays in its loader and verification fails; and a command whose three
    // tries are all lost (or late on a busy machine) ends in a lost motor,
    // after which the user disconnects and connects again (the channel stays
    // open until then). Another attempt must succeed.
    const QStringList lossFailures{QStringLiteral("升级验证失败，电机未正常启动"),
                                   QStringLiteral("通信超时，电机断联")};
    Flash result = b.flash();
    for (int retry = 0; retry < 3 && lossFailures.contains(result.message); ++retry) {
        if (!b.probe.canConnected()) {
            b.probe.ui()->btnDisconnect->click();
            QVERIFY(b.rig.connect());
        }
        result = b.flash();
    }
    QCOMPARE(result.message, QStringLiteral("电机升级成功！"));
    QVERIFY(b.received() == b.image);
}

void TestE2eUpgrade::followsTheMotorsResync() {
    UpgradeBench b({"--resync-at", "300:100", "--log"});
    QVERIFY(b.started);
    QVERIFY(b.choose(b.writeImage(2 * 1024)));
    const Flash result = b.flash();
    QCOMPARE(result.message, QStringLiteral("电机升级成功！"));
    QVERIFY(b.received() == b.image);
    // The motor received group 100 again after group 300, where it asked for
    // it (a loaded machine may also resend a group whose reply was late).
    const QString log = b.rig.sim.output();
    const qsizetype at300 = log.indexOf(QStringLiteral("381#00FD012C"));
    QVERIFY(at300 >= 0);
    QVERIFY(log.indexOf(QStringLiteral("381#00FD0064"), at300) > at300);
}

void TestE2eUpgrade::interruptedFlashFailsThenSecondSucceeds() {
    UpgradeBench b({"--die-at", "200"});
    QVERIFY(b.started);
    QVERIFY(b.choose(b.writeImage(2 * 1024)));
    const Flash first = b.flash();
    QVERIFY(!first.success);
    QCOMPARE(first.message, QStringLiteral("数据传输超时，电机断联"));
    QCOMPARE(lastBox(), QStringLiteral("升级失败 / 数据传输超时，电机断联"));
    QVERIFY(b.idle());
    QVERIFY(b.probe.canConnected()); // a lost transfer does not drop the link
    QVERIFY(b.received().isEmpty());

    const Flash second = b.flash();
    QCOMPARE(second.message, QStringLiteral("电机升级成功！"));
    QVERIFY(b.received() == b.image);
}

void TestE2eUpgrade::motorStayingInLoaderNeverSucceeds() {
    UpgradeBench b({"--stay-in-loader"});
    QVERIFY(b.started);
    QVERIFY(b.choose(b.writeImage(1024)));
    const Flash result = b.flash();
    QVERIFY(!result.success);
    QCOMPARE(result.message, QStringLiteral("升级验证失败，电机未正常启动"));
    QCOMPARE(lastBox(), QStringLiteral("升级失败 / 升级验证失败，电机未正常启动"));
    for (const MessageBoxes::Request &box : MessageBoxes::requests())
        QVERIFY(box.title != QStringLiteral("升级成功"));
    QVERIFY(b.received().isEmpty());
}

// A motor whose application demands another guard word ignores the jump:
// the upgrade ends as with a silent motor, until the settings name its word.
void TestE2eUpgrade::guardWordComesFromTheSettings() {
    UpgradeBench b({"--guard-word", "0BADCAFE"});
    QVERIFY(b.started);
    QVERIFY(b.choose(b.writeImage(64)));
    const Flash refused = b.flash();
    QCOMPARE(refused.message, QStringLiteral("通信超时，电机断联"));
    QVERIFY(b.received().isEmpty());

    QSettings().setValue(QStringLiteral("bootloader/guardWord"), QStringLiteral("0BADCAFE"));
    b.probe.ui()->btnDisconnect->click(); // the motor was lost: connect again
    QVERIFY(b.rig.connect());
    const Flash result = b.flash();
    QSettings().remove(QStringLiteral("bootloader/guardWord"));
    QCOMPARE(result.message, QStringLiteral("电机升级成功！"));
    QVERIFY(b.received() == b.image);
}

QTEST_MAIN(TestE2eUpgrade)
#include "tst_e2e_upgrade.moc"
