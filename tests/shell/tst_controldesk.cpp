// The control desk without a window: the control page, a real CanManager on
// the stand-in bus, the motor controller and the real-time loop, joined by
// the desk. A request reaches the bus and an answer comes back as a box;
// a real-time run writes and logs its commands and stops on a mismatch
// with the page's box.
#include "boxtestmain.h"
#include "canmanager.h"
#include "controldesk.h"
#include "framelogview.h"
#include "functioncode.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorstatusdata.h"
#include "realtimeloop.h"
#include "testbus.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

class TestControlDesk : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void enableRequestAndItsResult();
    void realtimeRunThroughTheDesk();

private:
    // Reads what the channel received, as the window's poll does, handing
    // replies to the motor controller as its frame hub does.
    void drain();
    QByteArray nextOnBus(uint canId);

    TestBus bus;
    std::unique_ptr<vbus::Node> motorNode;
    std::unique_ptr<QMainWindow> window;
    CanManager *can = nullptr;
    MotorController *motor = nullptr;
    MotorControlPage *page = nullptr;
    MonitorPage *monitor = nullptr;
    ControlDesk *desk = nullptr;
};

void TestControlDesk::init() {
    MessageBoxes::clearRequests();
    MotorStatusData::instance()->enableKnown = false;
    window = std::make_unique<QMainWindow>();
    can = new CanManager(window.get());
    motor = new MotorController(can, window.get());
    page = new MotorControlPage(window.get());
    monitor = new MonitorPage(window.get());
    auto *loop = new RealtimeLoop(can, window.get());
    desk = new ControlDesk(window.get(), page, monitor, motor, loop, can, [] { return false; });
    desk->connectPage();
    motorNode = bus.node("usb1");
    QVERIFY(can->connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M));
}

void TestControlDesk::cleanup() {
    MessageBoxes::closeAll();
    window.reset();
    motorNode.reset();
}

void TestControlDesk::drain() {
    uint canId = 0;
    QByteArray data;
    while (can->readFrame(canId, data))
        motor->parseResponse(canId, data);
}

QByteArray TestControlDesk::nextOnBus(uint canId) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        vbus::Frame f;
        while (motorNode->read(f) == vbus::Node::ReadResult::Frame) {
            if (f.id == canId)
                return TestBus::payload(f);
        }
    }
    return QByteArray();
}

void TestControlDesk::enableRequestAndItsResult() {
    // As the window's own row: its slot forwards to the desk.
    connect(motor, &MotorController::motorEnabled, desk, &ControlDesk::onMotorEnabled);
    page->findChild<QPushButton *>(QStringLiteral("btnGreen"))->click();
    QCOMPARE(uint8_t(nextOnBus(0x381).at(1)), CanProtocol::Fn::Enable);
    motorNode->send(TestBus::frame(0x781, hexBytes("02 48")));
    QTRY_VERIFY((drain(), !MessageBoxes::requests().isEmpty()));
    QCOMPARE(MessageBoxes::requests().at(0).text, QStringLiteral("电机已使能！"));
    QVERIFY(MotorStatusData::instance()->enableKnown);
}

void TestControlDesk::realtimeRunThroughTheDesk() {
    page->enableRealtimeControl();
    QCOMPARE(nextOnBus(0x081).toHex(' '), QByteArray("80 00 00 a0 00 08 80 00"));
    monitor->flushLogBuffer();
    QVERIFY(monitor->findChild<FrameLogView *>(QStringLiteral("logEdit"))
                ->toPlainText()
                .contains(QStringLiteral("↑ 0X081 80 00 00 A0 00 08 80 00")));

    motorNode->send(TestBus::frame(0x481, hexBytes("00 3F FF 64 00 E8 03 28")));
    QTRY_VERIFY((drain(), page->hasFeedback()));
    QCOMPARE(MotorStatusData::instance()->motorTemperature, 40.0f);

    motorNode->send(TestBus::frame(0x4A7, hexBytes("FF 00 FF 00 00 00 00 00")));
    QTRY_VERIFY((drain(), !page->isRealtimeActive()));
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).title, QStringLiteral("控制模式不匹配"));
    QCOMPARE(MessageBoxes::openBoxes().at(0)->parentWidget(), page);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("实时控制已停止：电机保持最后一条指令，点击“失能”停止电机"));
}

AXELON_BOX_TEST_MAIN(TestControlDesk)
#include "tst_controldesk.moc"
