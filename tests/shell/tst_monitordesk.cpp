// The monitor desk over its pages and the motor controller, without a main
// window: the motor's maximum speed reaches the page and the status model,
// and the identifier change goes out at once, logged, and once more through
// the paced queue.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "deskrig.h"
#include "monitordesk.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorstatusdata.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

// Clicks the buttons of real pages and checks both ends: the frames on the bus and the values the
// pages and models then hold. With no main window to wire things up, the test itself connects page
// to desk and controller, and received frames to the controller, whose signal leads back to the
// desk. Requests are taken from the bus in the order sent, so each must be consumed before the
// next step.
class TestMonitorDesk : public QObject {
    Q_OBJECT

private slots:
    void maxSpeedReplyAndDeviceIdChange();
};

void TestMonitorDesk::maxSpeedReplyAndDeviceIdChange() {
    DeskRig rig;
    QVERIFY(rig.open);
    MonitorPage monitor;
    CalibrationPage calibration;
    MotorControlPage control;
    MotorController controller(&rig.can);
    auto *desk = new MonitorDesk(
        &rig.window, &rig.can, &controller, {&monitor, &calibration, &control}, [] { return true; },
        [] { return false; });
    connect(&monitor, &MonitorPage::requestSetDeviceIdNew, desk, &MonitorDesk::onSetDeviceIdNew);
    connect(&monitor, &MonitorPage::requestQueryMaxVelocity, &controller,
            &MotorController::queryMaxVelocity);
    connect(&controller, &MotorController::maxVelocityReceived, desk,
            &MonitorDesk::onMaxVelocityReceived);
    connect(&rig.can, &CanManager::frameReceived, &controller, &MotorController::parseResponse);

    monitor.findChild<QPushButton *>(QStringLiteral("btnQueryMaxVelocity"))->click();
    QCOMPARE(rig.nextRequest(), qMakePair(uint(0x381), hexBytes("00 BE 00 00 00 00 00 00")));
    // The speed is the big-endian number after the first two bytes: 0x000186A0 = 100000, shown as
    // 10.0, so one count is 0.0001.
    rig.reply(0x781, "02 BE 00 01 86 A0 00 00");
    // pump() returns a running total, so retrying until it says 1 is harmless. The checks below
    // don't wait: the signals must have arrived by then.
    QTRY_COMPARE(rig.pump(), 1);
    QCOMPARE(monitor.findChild<QDoubleSpinBox *>(QStringLiteral("spinMaxVelocity"))->value(), 10.0);
    // The page keeps rad/s while the shared status model takes rpm: 10 / 2π * 60 is about 95.49.
    QCOMPARE(MotorStatusData::instance()->limits.speedLimit, 10.0f / 6.2831855f * 60.0f);

    monitor.findChild<QSpinBox *>(QStringLiteral("spinSetDevId"))->setValue(2);
    monitor.findChild<QPushButton *>(QStringLiteral("btnSetDevId"))->click();
    // Still addressed to the old ID's 0x381; the new ID, 2, is the third byte.
    const QPair<uint, QByteArray> change(0x381, hexBytes("01 10 02 00 00 00 00 00"));
    QCOMPARE(rig.nextRequest(), change);
    QCOMPARE(rig.nextRequest(), change); // the queue's copy
    monitor.flushLogBuffer();
    // Two frames went out, but only one log line may appear.
    QCOMPARE(DeskRig::frameLog(&monitor).count(QStringLiteral("↑ 0X381 01 10 02")), 1);
    QCOMPARE(controller.pendingDeviceId(), uint8_t(2));
    QVERIFY(calibration.findChild<QTextEdit *>(QStringLiteral("calibLog"))
                ->toPlainText()
                .contains(QStringLiteral("CAN_ID=0X381 -> 0X382, 新ID=0X02")));
}

AXELON_BOX_TEST_MAIN(TestMonitorDesk)
#include "tst_monitordesk.moc"
