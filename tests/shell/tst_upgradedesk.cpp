// The information page's desk on its own: no main window, a controller on a
// link that is not open, the page and a plain widget as the boxes' parent.
#include "bootloadercontroller.h"
#include "boxtestmain.h"
#include "canmanager.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorinfopage.h"
#include "upgradedesk.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestUpgradeDesk : public QObject {
    Q_OBJECT

    struct Rig {
        // Members are built in this order and destroyed in reverse. The controllers take the
        // CanManager, and the desk takes the window, both controllers and the page, so it has to
        // stay last.
        QWidget window;
        CanManager can;
        BootloaderController bootloader{&can};
        MotorController motor{&can};
        MotorInfoPage page;
        UpgradeDesk desk{&window, &bootloader, &motor, &page};
        Rig() {
            // As the window wires it.
            QObject::connect(&bootloader, &BootloaderController::upgradeCompleted, &desk,
                             &UpgradeDesk::showCompleted);
        }
        // Title and text in one string, so a single comparison checks both; empty when no box was
        // asked for.
        QString lastBox() const {
            const QList<MessageBoxes::Request> boxes = MessageBoxes::requests();
            return boxes.isEmpty() ? QString() : boxes.last().title + " / " + boxes.last().text;
        }
        // The start button being enabled stands for a page ready for another upgrade.
        bool idle() {
            return page.findChild<QPushButton *>(QStringLiteral("btnStartUpgrade"))->isEnabled();
        }
    };

private slots:
    // The recorded requests are shared by the whole process, so without this lastBox() could
    // return a box of an earlier test.
    void init() { MessageBoxes::clearRequests(); }

    void refusedWithoutConnection() {
        Rig rig;
        // The file does not exist either, yet the box speaks of the connection: that check comes
        // before the image is loaded.
        rig.desk.startRequested(QStringLiteral("/nonexistent/fw.bin"), false, 1);
        QCOMPARE(rig.lastBox(), QStringLiteral("警告 / 请先连接电机设备再进行升级！"));
        QCOMPARE(rig.bootloader.phase(), UpgradePhase::Idle);
        QVERIFY(rig.idle());
    }

    // The controller's refusal comes back through the desk: box and status.
    void unloadableImageEndsOnThePage() {
        Rig rig;
        QTemporaryDir dir;
        // Passing true gets past the connection check even though the link is closed, so the
        // missing file is what ends the upgrade.
        rig.desk.startRequested(dir.filePath(QStringLiteral("missing.bin")), true, 3);
        QCOMPARE(rig.lastBox(), QStringLiteral("升级失败 / 加载bin文件失败：文件不存在"));
        QCOMPARE(rig.page.findChild<QLabel *>(QStringLiteral("lblUpgradeStatus"))->text(),
                 QStringLiteral("加载bin文件失败：文件不存在"));
        QCOMPARE(rig.bootloader.devId, uint8_t(3));
        QVERIFY(rig.idle());
    }

    void factoryResetAsksNamingTheMotor() {
        Rig rig;
        QSignalSpy written(&rig.can, &CanManager::frameWritten);
        // The answer is set beforehand, because the question does not wait for a user in this
        // mode.
        MessageBoxes::setQuestionAnswer(false);
        rig.desk.confirmFactoryReset(0x2A);
        QCOMPARE(rig.lastBox(),
                 QStringLiteral("恢复出厂设置 / 将清除电机 0x2A 的全部用户参数，确定继续？"));
        QVERIFY(!rig.motor.isSending());
        QVERIFY(written.isEmpty());
    }
};

AXELON_BOX_TEST_MAIN(TestUpgradeDesk)
#include "tst_upgradedesk.moc"
