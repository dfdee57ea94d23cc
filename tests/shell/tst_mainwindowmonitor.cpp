// The main window with the monitor page, against the real CanManager, the
// stand-in library and a test node playing motor 1: the identifier change
// request, the limit results and their boxes, and the maximum speed in the
// status model.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "framelogview.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorstatusdata.h"
#include "windowsuite.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

// Drives the monitor page's buttons, reads the frames they put on the bus through a test node,
// sends back the motor's answer and checks what the window shows. A test takes each request off
// the bus with nextRequest() before it sends the matching reply. Outcomes that depend on the event
// loop are then awaited with the QTRY macros. The rig starts unconnected, so a test that needs bus
// traffic calls rig->connect() first, and results are read from the recorded message boxes, the
// page's widgets and the status model.
class TestMainWindowMonitor : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deviceIdChangeGoesOutTwice();
    void deviceIdChangeRefusedWhileDisconnected();
    void resultBoxes_data();
    void resultBoxes();
    void maxVelocityReplySetsTheSpeedLimit();
    void limitsReadAndSetUneditedSendWhatCameIn();

private:
    // The next frame the motor node receives; fails the test on timeout.
    QPair<uint, QByteArray> nextRequest();
    QString calibrationLog() const;

    // Borrowed from the probe and fetched again in init() for each test.
    MonitorPage *page = nullptr;
};

// Leaves the connection closed, which the refusal test relies on. The motor pointer is raw and the
// rig owns the node, so it must not be used after closeRig().
void TestMainWindowMonitor::init() {
    openRig(WindowRig::Peer::TestNode, WindowRig::Shown::No);
    page = probe->monitorPage();
    motor = rig->node.get();
}

void TestMainWindowMonitor::cleanup() {
    closeRig();
}

// A timeout yields identifier 0 with an empty payload, which can't equal an expected request, so
// the caller's comparison of the whole pair fails. Frames are consumed in arrival order, so a test
// has to take every request before it can see a later one.
QPair<uint, QByteArray> TestMainWindowMonitor::nextRequest() {
    vbus::Frame f;
    if (!TestBus::receive(*motor, f, 3000))
        return {0, {}};
    return {f.id, TestBus::payload(f)};
}

QString TestMainWindowMonitor::calibrationLog() const {
    return probe->calibrationPage()
        ->findChild<QTextEdit *>(QStringLiteral("calibLog"))
        ->toPlainText();
}

// Once at once, once more through the paced queue, which then waits for the
// confirmation from the new identifier.
void TestMainWindowMonitor::deviceIdChangeGoesOutTwice() {
    QVERIFY(rig->connect());
    // The new identifier travels in byte 2 of the request, while the frame itself still goes to
    // the old motor on 0x381.
    page->findChild<QSpinBox *>(QStringLiteral("spinSetDevId"))->setValue(2);
    page->findChild<QPushButton *>(QStringLiteral("btnSetDevId"))->click();
    const QPair<uint, QByteArray> request(0x381, hexBytes("01 10 02 00 00 00 00 00"));
    QCOMPARE(nextRequest(), request);
    QCOMPARE(nextRequest(), request);
    // Until the confirmation arrives the new identifier is only pending, here 2.
    QCOMPARE(probe->motorController()->pendingDeviceId(), uint8_t(2));
    QVERIFY2(calibrationLog().contains(
                 QStringLiteral("[设备ID] 发送修改命令: CAN_ID=0X381 -> 0X382, 新ID=0X02")),
             qPrintable(calibrationLog()));
    // The page buffers its log lines, so they are flushed before the view's text is read.
    page->flushLogBuffer();
    const QString log = page->findChild<FrameLogView *>(QStringLiteral("logEdit"))->toPlainText();
    QCOMPARE(log.count(QStringLiteral("↑ 0X381 01 10 02 00 00 00 00 00")),
             1); // the queue logs none

    // The confirmation comes from 0x782, the reply identifier of motor 2, not from motor 1's
    // 0x781.
    motor->send(TestBus::frame(0x782, hexBytes("02 10 00 00 00 00 00 00")));
    QTRY_COMPARE(probe->devId(), uint8_t(2));
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).title, QStringLiteral("设备ID修改成功"));
}

void TestMainWindowMonitor::deviceIdChangeRefusedWhileDisconnected() {
    page->findChild<QPushButton *>(QStringLiteral("btnSetDevId"))->click();
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).icon, QMessageBox::Warning);
    QCOMPARE(MessageBoxes::requests().at(0).title, QStringLiteral("警告"));
    QCOMPARE(MessageBoxes::requests().at(0).text, QStringLiteral("请先连接电机设备！"));
    // A refused click must leave nothing behind: no pending identifier, no queued frame and no log
    // entry.
    QCOMPARE(probe->motorController()->pendingDeviceId(), uint8_t(0));
    QVERIFY(probe->motorController()->queuedFrames().isEmpty());
    QVERIFY(calibrationLog().isEmpty());
}

// Each set or save through its button, the motor's answer, and the one box
// that answer opens.
void TestMainWindowMonitor::resultBoxes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const int info = QMessageBox::Information;
    const int warn = QMessageBox::Warning;
    // No field is edited before the click, so the expected bytes follow from the page's starting
    // values and change with them. The speed is big-endian in steps of 0.0001 rad/s: 00 0B 81 3C
    // is 753980, shown as 75.398.
    QTest::newRow("max speed set") << "btnSetMaxVelocity" << hexBytes("01 BE 00 0B 81 3C 00 00")
                                   << hexBytes("02 BE 00 0B 81 3C 00 00") << info << "设置成功"
                                   << "最大转速限幅: 75.398 rad/s";
    // A refusal is status 03 plus the request's code, without any value bytes.
    QTest::newRow("max speed refused") << "btnSetMaxVelocity" << hexBytes("01 BE 00 0B 81 3C 00 00")
                                       << hexBytes("03 BE") << warn << "设置失败"
                                       << "设置电机最大转速限幅失败";
    // Unlike the maximum speed, the torque limits are little-endian 16-bit words: 00 08 is 0x0800,
    // or 2048.
    QTest::newRow("torque set") << "btnSetTorqueLimit" << hexBytes("01 21 00 08 00 08 00 00")
                                << hexBytes("02 21 00 08 00 08 00 00") << info << "成功"
                                << "力矩限幅设置成功！";
    QTest::newRow("torque refused") << "btnSetTorqueLimit" << hexBytes("01 21 00 08 00 08 00 00")
                                    << hexBytes("03 21") << warn << "失败"
                                    << "力矩限幅设置失败！";
    QTest::newRow("torque saved") << "btnSaveTorqueLimit" << hexBytes("01 26 00 00 00 00 00 00")
                                  << hexBytes("02 26") << info << "成功"
                                  << "力矩限幅已保存！";
    QTest::newRow("torque not saved") << "btnSaveTorqueLimit" << hexBytes("01 26 00 00 00 00 00 00")
                                      << hexBytes("03 26") << warn << "失败"
                                      << "力矩限幅保存失败！";
    // 6.283 rad/s and rad/s² are 512 units each.
    QTest::newRow("planned motion set")
        << "btnSetSpeedAccelLimit" << hexBytes("22 22 00 02 00 02 00 00")
        << hexBytes("02 22 00 02 00 02 00 00") << info << "成功"
        << "限幅参数设置成功！";
    QTest::newRow("planned motion refused")
        << "btnSetSpeedAccelLimit" << hexBytes("22 22 00 02 00 02 00 00") << hexBytes("03 22")
        << warn << "失败"
        << "限幅参数设置失败！";
    QTest::newRow("planned motion saved")
        << "btnSaveSpeedAccelLimit" << hexBytes("01 25 00 00 00 00 00 00") << hexBytes("02 25")
        << info << "成功"
        << "限幅参数已保存！";
}

void TestMainWindowMonitor::resultBoxes() {
    QFETCH(QString, button);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QVERIFY(rig->connect());
    page->findChild<QPushButton *>(button)->click();
    // The uint cast makes the pair's type match nextRequest()'s, which QCOMPARE needs.
    QCOMPARE(nextRequest(), qMakePair(uint(0x381), request));
    motor->send(TestBus::frame(0x781, reply));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    const MessageBoxes::Request box = MessageBoxes::requests().at(0);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
}

void TestMainWindowMonitor::maxVelocityReplySetsTheSpeedLimit() {
    // The status object is shared through instance(), so a known value is set first to make the
    // change visible.
    MotorStatusData::instance()->limits.speedLimit = 3000;
    // Emitting the signal directly tests the window's handling without a bus. One turn per second,
    // 6.2831855 rad/s, must become 60 rpm, while the spin box rounds to 6.2832.
    emit probe->motorController()->maxVelocityReceived(6.2831855f);
    QCOMPARE(MotorStatusData::instance()->limits.speedLimit, 60.0f);
    QCOMPARE(page->findChild<QDoubleSpinBox *>(QStringLiteral("spinMaxVelocity"))->value(), 6.2832);

    QVERIFY(rig->connect());
    page->findChild<QPushButton *>(QStringLiteral("btnQueryMaxVelocity"))->click();
    QCOMPARE(nextRequest(), qMakePair(uint(0x381), hexBytes("00 BE 00 00 00 00 00 00")));
    // 00 01 86 A0 is 100000 steps of 0.0001, so 10 rad/s, which is about 95.49 rpm in the status
    // model.
    motor->send(TestBus::frame(0x781, hexBytes("02 BE 00 01 86 A0 00 00")));
    QTRY_COMPARE(page->findChild<QDoubleSpinBox *>(QStringLiteral("spinMaxVelocity"))->value(),
                 10.0);
    QCOMPARE(MotorStatusData::instance()->limits.speedLimit, 10.0f / 6.2831855f * 60.0f);
    QVERIFY(MessageBoxes::requests().isEmpty()); // a read opens no box
}

// Each limit the motor reports, set again without an edit, goes out as the
// bytes it came in as: values off the 3-decimal grid, the ends of each range.
void TestMainWindowMonitor::limitsReadAndSetUneditedSendWhatCameIn() {
    QVERIFY(rig->connect());
    const auto click = [this](const char *name) {
        page->findChild<QPushButton *>(QLatin1String(name))->click();
    };
    struct Limit {
        const char *query;
        const char *set;
        const char *reply; // bytes 2..5
        // First byte expected in the set request: 0x22 for the speed and acceleration pair, 0x01
        // for the others.
        uint8_t requestType;
    };
    // The first two rows hold little-endian word pairs, the last one big-endian value. 75.3982
    // shows why precision matters: held to three decimals it would go out as 00 0B 81 3C instead
    // of 00 0B 81 3E.
    const Limit limits[] = {
        {"btnQuerySpeedAccelLimit", "btnSetSpeedAccelLimit", "5E 06 FF FF", 0x22}, // 1630, 65535
        {"btnQueryTorqueLimit", "btnSetTorqueLimit", "FF 0F 01 00", 0x01},         // 4095, 1
        {"btnQueryMaxVelocity", "btnSetMaxVelocity", "00 0B 81 3E", 0x01},         // 75.3982
    };
    for (const Limit &l : limits) {
        click(l.query);
        const QPair<uint, QByteArray> query = nextRequest();
        QCOMPARE(query.second.at(0), char(0x00));
        QByteArray reply = hexBytes("02 00") + hexBytes(l.reply) + hexBytes("00 00");
        // The code is copied from the query, so the table needs no code column and the reply
        // matches its request.
        reply[1] = query.second.at(1);
        motor->send(TestBus::frame(0x781, reply));
        // The set button sends what the page holds, so the answer has to be processed before it is
        // clicked.
        QTRY_VERIFY(!probe->motorController()->isSending());
        click(l.set);
        const QPair<uint, QByteArray> set = nextRequest();
        QCOMPARE(set.first, 0x381u);
        QCOMPARE(uint8_t(set.second.at(0)), l.requestType);
        // Compares the code and the four value bytes, so the set must use the same code as its
        // query.
        QCOMPARE(set.second.mid(1, 5).toHex(' '), reply.mid(1, 5).toHex(' '));
        // The same frame also acknowledges the set, and the wait after it lets the next row start
        // with nothing in flight.
        motor->send(TestBus::frame(0x781, reply));
        QTRY_VERIFY(!probe->motorController()->isSending());
    }
    // Acknowledged sets open result boxes, which this test doesn't check, so they are closed here.
    MessageBoxes::closeAll();
}

// The moc include that follows is required because the Q_OBJECT class is defined in a .cpp file.
AXELON_BOX_TEST_MAIN(TestMainWindowMonitor)
#include "tst_mainwindowmonitor.moc"
