// The main window with the motor control page, against the real CanManager,
// the stand-in library and a test node playing the motors: result handling,
// the identifier change, the real-time target, writes and feedback, and the
// page's boxes under the window's nested event loops.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "canmanager.h"
#include "debugcapture.h"
#include "framelogview.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"
#include "realtimeloopcore.h"
#include "windowsuite.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

namespace {

// The last byte, 0x28, is the 40 that feedbackReachesTheStatusModel() expects as the temperature.
// The same bytes serve as noise in foreignFramesDoNotKeepALostMotorAlive(), where they must change
// nothing.
const QByteArray kFeedback = hexBytes("00 3F FF 64 00 E8 03 28");

// Waits for frames on `node` while the window's event loop runs.
class BusWatch {
public:
    // Keeps a reference only, so the node must outlive the watch. The receive queue belongs to the
    // node, which is why a temporary BusWatch per request is enough.
    explicit BusWatch(vbus::Node &n)
        : node(n) {}

    // The next frame on `canId` within `ms`.
    bool next(uint canId, QByteArray &data, int ms = 3000) {
        // Each pass first runs the window's events for up to 5 ms, because the window writes its
        // frames from that loop, and then empties the node. Frames on other identifiers are read
        // and dropped, so a later call cannot find them. Frames that follow the match stay queued
        // for the next call.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vbus::Frame f;
            while (node.read(f) == vbus::Node::ReadResult::Frame) {
                if (f.id == canId) {
                    data = TestBus::payload(f);
                    return true;
                }
            }
        }
        return false;
    }

    // How many frames on `canId` arrive within `ms`.
    int count(uint canId, int ms) {
        // Each call to next() gets only the time that is left, so the whole count ends after about
        // `ms` however many frames arrive. Frames already queued on the node count as well.
        int n = 0;
        QByteArray data;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && next(canId, data, int(ms - clock.elapsed())))
            ++n;
        return n;
    }

private:
    // Not owned; the tests pass in the node of the rig.
    vbus::Node &node;
};

} // namespace

// QObject has to be the first base for moc. WindowSuite is a private base because it only lends
// the helpers that open and close the window under test.
class TestMainWindowControl : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandResults_data();
    void commandResults();
    void versionAndOperationCompleted();
    void pageRequestsBecomeCommands();
    void deviceIdChangeToANewIdentifier();
    void deviceIdChangeToAListedIdentifier();
    void nodeListChoosesTheRealtimeTarget();
    void realtimeFramesOnlyWhileConnected();
    void stoppingRealtimeSaysTheMotorKeepsItsCommand();
    void feedbackReachesTheStatusModel();
    void fieldsSendOnlyWhatTheirFrameCarries();
    void mismatchFromAnyNodeStopsWithABox();
    void watchdogStopsUnderAResultBox();
    void foreignFramesDoNotKeepALostMotorAlive_data();
    void foreignFramesDoNotKeepALostMotorAlive();

private:
    // Null until init() has opened the rig, then fetched anew for each test or data row.
    MotorControlPage *page = nullptr;
};

void TestMainWindowControl::init() {
    // The status object is shared by all tests in the process, and the "enabled" row of
    // commandResults() leaves its flag at true. Both values are therefore set back before the
    // window opens.
    MotorStatusData::instance()->enabled = false;
    MotorStatusData::instance()->devId = 1;
    openRig();
    page = probe->motorControlPage();
    motor = rig->node.get();
}

void TestMainWindowControl::cleanup() {
    closeRig();
}

// In a reply the first byte is the outcome, 02 for success and 03 for failure, and the second is
// the command answered. The two success rows for enabling and disabling start from the opposite
// flag, so a missed update shows. The failure rows expect the flag they started with.
void TestMainWindowControl::commandResults_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabledAfter");
    const int info = QMessageBox::Information;
    const int warn = QMessageBox::Warning;
    QTest::newRow("enabled") << hexBytes("02 48") << false << "电机使能 成功" << info << "成功"
                             << "电机已使能！" << true;
    QTest::newRow("enable failed")
        << hexBytes("03 48") << false << "电机使能 失败" << warn << "失败"
        << "电机使能失败！" << false;
    QTest::newRow("disabled") << hexBytes("02 49") << true << "电机失能 成功" << info << "成功"
                              << "电机已失能！" << false;
    QTest::newRow("disable failed")
        << hexBytes("03 49") << true << "电机失能 失败" << warn << "失败"
        << "电机失能失败！" << true;
    // Mode and limit replies must leave the enabled flag alone, whether they report success or
    // failure.
    QTest::newRow("mode set") << hexBytes("02 24") << false << "控制模式设置 成功" << info << "成功"
                              << "控制模式切换成功！" << false;
    QTest::newRow("mode refused") << hexBytes("03 24") << false << "控制模式设置 失败" << warn
                                  << "失败"
                                  << "控制模式切换失败！" << false;
    QTest::newRow("limits saved") << hexBytes("02 25") << false << "限幅参数保存 成功" << info
                                  << "成功"
                                  << "限幅参数已保存！" << false;
    QTest::newRow("limits not saved")
        << hexBytes("03 25") << false << "限幅参数保存 失败" << warn << "失败"
        << "限幅参数保存失败！" << false;
}

void TestMainWindowControl::commandResults() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, enabledBefore);
    QFETCH(QString, line);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, enabledAfter);
    // Set after init() has cleared it, so the row's own starting flag is the one the reply acts
    // on.
    MotorStatusData::instance()->enabled = enabledBefore;
    QVERIFY(rig->connect());
    DebugCapture debug;
    // 0x781 is 0x780 plus identifier 1, the motor that init() makes current.
    motor->send(TestBus::frame(0x781, reply));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    // The box has been requested by now, so the log line is expected to be there already. On
    // failure all captured lines are printed.
    QVERIFY2(debug.lines.contains(QStringLiteral("[MotorControlPage] ") + line),
             qPrintable(debug.lines.join('\n')));
    const MessageBoxes::Request box = MessageBoxes::requests().at(0);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    // Read without waiting: the flag must have settled in the same pass that requested the box.
    QCOMPARE(MotorStatusData::instance()->enabled, enabledAfter);
}

void TestMainWindowControl::versionAndOperationCompleted() {
    QVERIFY(rig->connect());
    DebugCapture debug;
    motor->send(TestBus::frame(0x781, hexBytes("02 19 01 02 00 0F 00 00")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).title, QStringLiteral("版本信息"));
    // Only the prefix is compared, so the layout of the version number itself is not fixed by this
    // test.
    QVERIFY(MessageBoxes::requests().at(0).text.startsWith(QStringLiteral("电机固件版本: ")));
    // A failure reply (03) that reaches only the log: the line ends in 0 for the success flag.
    motor->send(TestBus::frame(0x781, hexBytes("03 11")));
    QTRY_VERIFY(
        debug.lines.contains(QStringLiteral("[MainWindow] 操作完成: 擦除用户参数, 成功=0")));
    QCOMPARE(MessageBoxes::requests().size(), 1); // completion opens no box
}

// Emits the page's signals directly, without its widgets, and checks the frame each one becomes on
// 0x381, which is 0x380 plus identifier 1. Up to the current PID, each command is answered and its
// box awaited before the next goes out, because a reply is what releases the next queued command.
void TestMainWindowControl::pageRequestsBecomeCommands() {
    QVERIFY(rig->connect());
    QByteArray request;
    emit page->requestSetControlMode(CanProtocol::Mit);
    QVERIFY(BusWatch(*motor).next(0x381, request));
    // The third byte carries the requested mode, here 04 for Mit; the rest of the eight bytes is
    // zero.
    QCOMPARE(request, hexBytes("01 24 04 00 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 24")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);

    emit page->requestMotorEnable(true);
    QVERIFY(BusWatch(*motor).next(0x381, request));
    QCOMPARE(request, hexBytes("01 48 00 00 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 48")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 2);
    emit page->requestMotorEnable(false);
    QVERIFY(BusWatch(*motor).next(0x381, request));
    QCOMPARE(request, hexBytes("01 49 00 00 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 49")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 3);

    // Kp is the one gain set here, so it accounts for the single nonzero parameter byte, 20, in
    // the expected frame.
    CurrentPID_t current;
    current.Kp = 2;
    emit page->requestSetCurrentPID(current); // Kd goes as 0
    QVERIFY(BusWatch(*motor).next(0x381, request));
    QCOMPARE(request, hexBytes("01 B0 00 20 00 00 00 00"));
    motor->send(TestBus::frame(0x781, hexBytes("02 B0")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 4);
    QCOMPARE(MessageBoxes::requests().at(3).text, QStringLiteral("PID参数设置成功！"));
    // A default-constructed set is not all zeros on the wire: the bytes 06 40 00 08 02 00 pin what
    // untouched gains send.
    emit page->requestSetPositionTriplePID(PositionTriplePID_t());
    QVERIFY(BusWatch(*motor).next(0x381, request));
    QCOMPARE(request, hexBytes("01 C0 06 40 00 08 02 00"));
    // The C0 command before this one got no reply, yet the C8 command must still appear within 3
    // s. Only its first two bytes are compared.
    emit page->requestSetPositionSinglePID(PositionSinglePID_t());
    QVERIFY(BusWatch(*motor).next(0x381, request, 3000));
    QCOMPARE(request.left(2), hexBytes("01 C8"));
}

void TestMainWindowControl::deviceIdChangeToANewIdentifier() {
    QVERIFY(rig->connect());
    // Watches the list from before the change, so that any index signal on the way to the new
    // identifier is recorded.
    QSignalSpy nodeList(probe->ui()->cbNodeId, &QComboBox::currentIndexChanged);
    probe->motorController()->setNewDeviceId(0x1F);
    QByteArray request;
    QVERIFY(BusWatch(*motor).next(0x381, request));
    // The request still goes to the old identifier, on 0x381, and names the new one in its third
    // byte.
    QCOMPARE(request.left(3), hexBytes("01 10 1F"));
    // The motor answers under its new identifier: 0x780 + 0x1F = 0x79F. A window that accepted
    // replies from identifier 1 alone would miss it.
    motor->send(TestBus::frame(0x79F, hexBytes("02 10")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);

    // Everything that holds the current identifier must agree after the change: the window, the
    // controller, the node list with its item data, and both pages. One left behind would go on
    // addressing identifier 1.
    QCOMPARE(probe->devId(), uint8_t(0x1F));
    QCOMPARE(probe->motorController()->devId, uint8_t(0x1F));
    QComboBox *list = probe->ui()->cbNodeId;
    QCOMPARE(list->currentText(), QStringLiteral("0X1F"));
    QCOMPARE(list->currentData().toInt(), 0x1F);
    QCOMPARE(nodeList.size(), 0); // onNodeIdChanged did not run
    QCOMPARE(page->currentNodeId(), uint8_t(0x1F));
    QCOMPARE(probe->motorInfoPage()->deviceId(), 0x1F);
    QVERIFY(probe->calibrationPage()
                ->findChild<QTextEdit *>(QStringLiteral("calibLog"))
                ->toPlainText()
                .contains(QStringLiteral("[设备ID变更] 01 -> 1f")));
    const MessageBoxes::Request box = MessageBoxes::requests().at(0);
    QCOMPARE(box.title, QStringLiteral("设备ID修改成功"));
    QCOMPARE(box.text, QStringLiteral("设备ID已从 0X01 修改为 0X1F\n请使用新ID进行后续操作"));
}

void TestMainWindowControl::deviceIdChangeToAListedIdentifier() {
    QVERIFY(rig->connect());
    QVERIFY(rig->scan({1, 2}));
    QComboBox *list = probe->ui()->cbNodeId;
    QCOMPARE(list->count(), 2);
    probe->motorController()->setNewDeviceId(2);
    // 0x782 is 0x780 plus the new identifier 2, which the scan has already put in the list.
    motor->send(TestBus::frame(0x782, hexBytes("02 10")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(list->count(), 2); // the scanned item is taken, none added
    QCOMPARE(list->currentText(), QStringLiteral("0X02"));
    QCOMPARE(page->currentNodeId(), uint8_t(2));
}

void TestMainWindowControl::nodeListChoosesTheRealtimeTarget() {
    QVERIFY(rig->connect());
    QVERIFY(rig->scan({2, 3})); // the first item found becomes the target
    QCOMPARE(page->currentNodeId(), uint8_t(2));
    QCOMPARE(probe->motorInfoPage()->deviceId(), 2);

    QSignalSpy stopped(page, &MotorControlPage::realtimeControlStopped);
    page->enableRealtimeControl();
    QByteArray command;
    // Proves that the session is really writing to motor 2 (0x080 + 2) before the selection
    // changes.
    QVERIFY(BusWatch(*motor).next(0x082, command));
    // Index 1 is the second motor found, identifier 3. The identifiers are checked at once, while
    // the label is given time to follow.
    probe->ui()->cbNodeId->setCurrentIndex(1);
    QCOMPARE(probe->devId(), uint8_t(3));
    QCOMPARE(page->currentNodeId(), uint8_t(3));
    QCOMPARE(probe->motorInfoPage()->deviceId(), 3);
    QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("lblDevid"))->text(),
                 QStringLiteral("0x03"));
    QCOMPARE(stopped.size(), 1); // before the target changed
    QVERIFY(!page->isRealtimeActive());

    // Changing the target ended the session, so it has to be started again. Waiting for 0x083 also
    // skips any 0x082 frames still queued from the first session.
    page->enableRealtimeControl();
    QVERIFY(BusWatch(*motor).next(0x083, command));
    // The same bytes that realtimeFramesOnlyWhileConnected() expects for motor 1: the target shows
    // in the identifier, not in the data.
    QCOMPARE(command, hexBytes("80 00 00 A0 00 08 80 00"));
    page->disableRealtimeControl();
}

void TestMainWindowControl::realtimeFramesOnlyWhileConnected() {
    page->enableRealtimeControl(); // no channel: nothing is written or logged
    // Three ticks give the loop several chances to write, so silence here is not just a matter of
    // timing.
    QTest::qWait(3 * RealtimeLoopCore::kTickMs);
    page->disableRealtimeControl();
    QVERIFY(rig->connect());
    // Nothing from the session run without a channel may be sent late, once the channel opens.
    QCOMPARE(BusWatch(*motor).count(0x081, 100), 0);
    auto *log = probe->monitorPage()->findChild<FrameLogView *>(QStringLiteral("logEdit"));
    // Log lines are buffered before they reach the view, so the buffer is flushed before its text
    // is read; otherwise a missing line would prove nothing.
    probe->monitorPage()->flushLogBuffer();
    QVERIFY(!log->toPlainText().contains(QStringLiteral("0X081")));

    page->enableRealtimeControl();
    QByteArray command;
    QVERIFY(BusWatch(*motor).next(0x081, command));
    QCOMPARE(command, hexBytes("80 00 00 A0 00 08 80 00"));
    page->disableRealtimeControl();
    probe->monitorPage()->flushLogBuffer();
    QVERIFY2(log->toPlainText().contains(QStringLiteral("↑ 0X081 80 00 00 A0 00 08 80 00")),
             qPrintable(log->toPlainText()));
}

void TestMainWindowControl::stoppingRealtimeSaysTheMotorKeepsItsCommand() {
    QVERIFY(rig->connect());
    page->enableRealtimeControl();
    // Empty while the session runs, so the text found after the click must come from stopping.
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    // One button starts and stops the session; its caption shows that a click now means stop.
    auto *toggle = rig->controlForm()->btnSendParams;
    QCOMPARE(toggle->text(), QStringLiteral("🛑 停止实时"));
    toggle->click();
    QVERIFY(!page->isRealtimeActive());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("实时控制已停止：电机保持最后一条指令，点击“失能”停止电机"));
}

void TestMainWindowControl::feedbackReachesTheStatusModel() {
    QVERIFY(rig->connect());
    page->enableRealtimeControl();
    const quint32 before = probe->rxCount();
    // Signed and wider than the counter, so that -1 can stand for "the signal has not come"
    // without matching a real count.
    qint64 countedAtFeedback = -1; // the page sees a frame before the poll loop counts it
    connect(page, &MotorControlPage::realtimeDataUpdated, this,
            [&] { countedAtFeedback = probe->rxCount(); });
    motor->send(TestBus::frame(0x581, kFeedback));
    // Waits for the page first and for the counter afterwards, the order in which one frame
    // reaches them.
    QTRY_VERIFY(page->hasFeedback());
    QCOMPARE(countedAtFeedback, qint64(before));
    QTRY_COMPARE(probe->rxCount(), before + 1);
    const MotorStatusData *s = MotorStatusData::instance();
    // Position and velocity are rescaled from integers, hence the tolerance; the temperature is a
    // whole number and is compared exactly.
    QVERIFY(qAbs(s->motorPosition - 3.1415f) < 1e-3f);
    QVERIFY(qAbs(s->motorVelocity - 2.301f) < 1e-3f);
    QCOMPARE(s->motorTemperature, 40.0f);
    page->disableRealtimeControl();
}

// The three-loop speed limit is typed in rpm and goes out in rad/s (60 rpm
// went out as 59.97 rad/s); the packed frames' 12-bit gains stop at their
// end rather than wrap (MIT Kp 256 went out as 0, velocity Kp 1024 as 0).
void TestMainWindowControl::fieldsSendOnlyWhatTheirFrameCarries() {
    QVERIFY(rig->connect());
    const auto setFields = [this](const QList<double> &values) {
        // Value i goes into the box named spinParam(i + 1), so the list follows the order of the
        // page's fields.
        for (int i = 0; i < values.size(); ++i)
            page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam%1").arg(i + 1))
                ->setValue(values[i]);
    };
    auto *modes = page->findChild<QComboBox *>(QStringLiteral("cbControlMode"));
    QByteArray command;

    modes->setCurrentIndex(CanProtocol::PositionTripleLoop);
    // Read the expected frame as one 16-bit and four 12-bit groups: 0000 8AA 800 640 028. The gain
    // 100 is 0x640 = 1600, 16 steps per unit, and the gain 10 is 0x028 = 40, 4 steps per unit. 8AA
    // is the 60 rpm limit, and 800, the middle of the range, is the last field's zero.
    setFields({0, 100, 10, 60, 0});
    page->enableRealtimeControl();
    QVERIFY(BusWatch(*motor).next(0x181, command));
    QCOMPARE(command.toHex(' '), hexBytes("00 00 8A A8 00 64 00 28").toHex(' '));
    page->disableRealtimeControl();

    // 256 × 16 and 1024 × 4 are both 4096, one more than 12 bits hold, so both gains must stop at
    // FFF. The speed of 3000 reaches FFF as well.
    setFields({0, 256, 1024, 3000, 0});
    page->enableRealtimeControl();
    QVERIFY(BusWatch(*motor).next(0x181, command));
    QCOMPARE(command.toHex(' '), hexBytes("00 00 FF F8 00 FF FF FF").toHex(' '));
    page->disableRealtimeControl();

    modes->setCurrentIndex(CanProtocol::Mit);
    // The groups are 0000 800 800 FFF FFF here: the zero fields sit at 0000 or mid-range, and the
    // gains 256 and 1100 both stop at the end.
    setFields({0, 0, 256, 1100, 0});
    page->enableRealtimeControl();
    QVERIFY(BusWatch(*motor).next(0x201, command));
    QCOMPARE(command.toHex(' '), hexBytes("00 00 80 08 00 FF FF FF").toHex(' '));
    page->disableRealtimeControl();
}

void TestMainWindowControl::mismatchFromAnyNodeStopsWithABox() {
    QVERIFY(rig->connect());
    page->enableRealtimeControl();
    // The low seven bits of 0x4A7 are 0x27, not the current motor's 1, and the session must stop
    // all the same.
    motor->send(TestBus::frame(0x4A7, hexBytes("FF 00 FF 00 00 00 00 00")));
    QTRY_VERIFY(!page->isRealtimeActive());
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).title, QStringLiteral("控制模式不匹配"));
    QCOMPARE(int(MessageBoxes::requests().at(0).icon), int(QMessageBox::Warning));
    // The box belongs to the page, not to the main window.
    QCOMPARE(MessageBoxes::openBoxes().at(0)->parentWidget(), page);
}

// A result box runs a nested event loop inside the poll; the watchdog still
// stops a silent session and opens its own box over it.
void TestMainWindowControl::watchdogStopsUnderAResultBox() {
    QVERIFY(rig->connect());
    QElapsedTimer clock;
    qint64 stoppedAfter = -1;
    connect(page, &MotorControlPage::realtimeControlStopped, this,
            [&] { stoppedAfter = clock.elapsed(); });
    QStringList titlesSeen;
    bool done = false;
    QTimer script;
    // Runs every 5 ms, also inside a box's nested loop, and so is what gets the test out of the
    // blocking boxes. It keeps the longest list of titles seen, which shows both boxes open
    // together. The 8 s limit closes them even if the watchdog does not fire.
    connect(&script, &QTimer::timeout, this, [&] {
        QStringList titles;
        for (QMessageBox *box : MessageBoxes::openBoxes())
            titles << box->windowTitle();
        if (titles.size() > titlesSeen.size())
            titlesSeen = titles;
        if (titles.contains(QStringLiteral("电机断联")) || clock.elapsed() > 8000) {
            MessageBoxes::closeAll();
            done = true;
        }
    });
    script.start(5);

    // Boxes now block as in real use. The clock starts just before the session, so stoppedAfter
    // measures from a point no later than the session's start.
    MessageBoxes::setNonBlocking(false);
    clock.start();
    page->enableRealtimeControl();
    motor->send(TestBus::frame(0x781, hexBytes("02 48"))); // "电机已使能！", blocking
    // Waits longer than the script's own 8 s limit, so the script gets to close the boxes before
    // this gives up.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    // Restored ahead of the comparisons, since a failing one returns at once and would leave later
    // tests with blocking boxes.
    MessageBoxes::setNonBlocking(true);

    QCOMPARE(titlesSeen, (QStringList{"成功", "电机断联"}));
    // Not before its second of silence; how soon after is the core's test.
    QVERIFY2(stoppedAfter >= 1000, qPrintable(QString::number(stoppedAfter)));
    QVERIFY(!page->isRealtimeActive());
}

// A motor that stopped answering stays lost however busy its numbers are:
// frames that are no motor's (remote, 29-bit) on its feedback and status
// identifiers feed neither the watchdog, nor the curves, nor the status.
void TestMainWindowControl::foreignFramesDoNotKeepALostMotorAlive_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("remote") << int(PCAN_MESSAGE_RTR);
    QTest::newRow("29-bit") << int(PCAN_MESSAGE_EXTENDED);
}

void TestMainWindowControl::foreignFramesDoNotKeepALostMotorAlive() {
    QFETCH(int, type);
    QVERIFY(rig->connect());
    MotorStatusData *status = MotorStatusData::instance();
    // A marker value: kFeedback decodes to a velocity of about 2.3, so a frame wrongly taken as
    // the motor's would overwrite the 7.
    status->motorVelocity = 7.0f;
    QSignalSpy samples(page, &MotorControlPage::realtimeDataUpdated);
    QSignalSpy stopped(page, &MotorControlPage::realtimeControlStopped);
    QTimer noise;
    connect(&noise, &QTimer::timeout, this, [&] {
        // Six identifiers that all carry motor 1's number, sent every 20 ms. That is far more
        // often than the second of silence the watchdog waits for, so accepting any of them would
        // keep the session alive.
        for (uint id : {0x401u, 0x481u, 0x501u, 0x581u, 0x601u, 0x181u})
            motor->send(TestBus::frame(id, kFeedback, uint8_t(type)));
    });
    noise.start(20);
    const quint32 before = probe->rxCount();
    page->enableRealtimeControl();
    QTRY_VERIFY_WITH_TIMEOUT(stopped.size() == 1, 5000);
    // More than one full round of six was counted, so the frames did reach the window and were
    // turned down there, not lost on the bus.
    QVERIFY(probe->rxCount() > before + 6); // the noise was read all along
    noise.stop();
    QCOMPARE(MessageBoxes::requests().last().title, QStringLiteral("电机断联"));
    QCOMPARE(samples.size(), 0);
    QVERIFY(!page->hasFeedback());
    QCOMPARE(status->motorVelocity, 7.0f);
}

// The test class is declared in a .cpp file, so its moc output has to be included below.
AXELON_BOX_TEST_MAIN(TestMainWindowControl)
#include "tst_mainwindowcontrol.moc"
