// The services desk over its four pages, without a main window: a request
// goes out to the selected motor and is logged, its reply fills the page,
// and a reply from another motor is not taken for it.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "controllersettingspage.h"
#include "deskrig.h"
#include "modelidentpage.h"
#include "monitorpage.h"
#include "servicesdesk.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

class TestServicesDesk : public QObject {
    Q_OBJECT

private slots:
    void slidingModeReadAndTheSelectedMotorsReply();
    void refusedWhileTheShellIsDisconnected();

private:
    struct Rig : DeskRig {
        MonitorPage monitor;
        CalibrationPage calibration;
        ControllerSettingsPage settings;
        ModelIdentPage ident;
        bool linkUp = true;
        uint8_t selected = 1;
        ServicesDesk *desk = new ServicesDesk(
            &window, &can, {&monitor, &calibration, &settings, &ident}, [this] { return linkUp; },
            [this] { return selected; });

        Rig() {
            connect(&settings, &ControllerSettingsPage::requestReadSlidingMode, desk,
                    &ServicesDesk::readSlidingMode);
            connect(&can, &CanManager::frameReceived, desk, &ServicesDesk::handleFrame);
        }
        QString smStatus() const {
            return settings.findChild<QLabel *>(QStringLiteral("lblSmResult"))->text();
        }
        int smField(const char *name) const {
            return settings.findChild<QSpinBox *>(QLatin1String(name))->value();
        }
    };
};

void TestServicesDesk::slidingModeReadAndTheSelectedMotorsReply() {
    Rig rig;
    QVERIFY(rig.open);
    rig.selected = 2;
    rig.settings.findChild<QComboBox *>(QStringLiteral("cbSmRwMode"))->setCurrentIndex(0);
    rig.settings.findChild<QPushButton *>(QStringLiteral("btnSmExecute"))->click();
    QCOMPARE(rig.nextRequest(), qMakePair(uint(0x382), hexBytes("00 AA 00 00 00 00 00 00")));
    rig.monitor.flushLogBuffer();
    QVERIFY(DeskRig::frameLog(&rig.monitor)
                .contains(QStringLiteral("↑ 0X382 00 AA 00 00 00 00 00 00")));

    rig.reply(0x782, "02 AA 00 64 01 F4 00 00");
    rig.reply(0x781, "02 AA 00 01 00 02 00 00"); // motor 1 is not the one asked
    QTRY_COMPARE(rig.pump(), 2);
    QCOMPARE(rig.smStatus(), QStringLiteral("✓ 读取成功: 幅值=100, 带宽=500"));
    QCOMPARE(rig.smField("spinSmAmp"), 100);
    QCOMPARE(rig.smField("spinSmBw"), 500);
    QVERIFY(MessageBoxes::requests().isEmpty());
}

// The shell's flag decides, not the adapter: nothing goes out, one box.
void TestServicesDesk::refusedWhileTheShellIsDisconnected() {
    Rig rig;
    QVERIFY(rig.open);
    rig.linkUp = false;
    rig.desk->configSweep(10, 5, 500, 100);
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).text, QStringLiteral("请先连接电机设备！"));
    QCOMPARE(rig.ident.findChild<QLabel *>(QStringLiteral("lblConfigResult"))->text(),
             QStringLiteral("请先连接设备！"));
    rig.linkUp = true;
    rig.desk->configSweep(1, 2, 3, 4); // the first frame the motor sees
    QCOMPARE(rig.nextRequest(), qMakePair(uint(0x381), hexBytes("01 50 01 02 00 03 00 04")));
}

AXELON_BOX_TEST_MAIN(TestServicesDesk)
#include "tst_servicesdesk.moc"
