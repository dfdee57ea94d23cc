// The main window's connection workflow, poll loop, scan and frame routing,
// against the real CanManager, the stand-in library and a test node playing
// the motors.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "canmanager.h"
#include "controllersettingspage.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "modelidentpage.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorstatusdata.h"
#include "windowsuite.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include <atomic>
#include <thread>

namespace {

// Everything a test node receives within `ms`.
QList<vbus::Frame> drain(vbus::Node &node, int ms) {
    // Each wait gets the time that remains, but at least 1 ms, so the timeout passed on is not
    // zero or negative. The first wait that brings no frame ends the loop, which on a quiet bus is
    // after about `ms`.
    QList<vbus::Frame> frames;
    vbus::Frame f;
    QElapsedTimer clock;
    clock.start();
    while (TestBus::receive(node, f, qMax(1, ms - int(clock.elapsed()))))
        frames << f;
    return frames;
}

// Frames at `perSecond` on absolute deadlines from another thread, until it
// goes out of scope.
class BusFeeder {
public:
    // The thread starts in the constructor and captures `this`, so a feeder has to stay where it
    // was built.
    BusFeeder(uint canId, int perSecond)
        : thread([this, canId, perSecond] { run(canId, perSecond); }) {}
    // Joins before the members are destroyed. The thread sees the flag after its current sleep,
    // normally one step at most.
    ~BusFeeder() {
        stop = true;
        thread.join();
    }

private:
    void run(uint canId, int perSecond) {
        // Opened on the feeder's own thread, as a separate node on the channel the window uses, so
        // its frames don't show up as the test motor's own.
        vbus::Node node;
        node.open("usb1", 1000000);
        // 500 frames a second give a step of 2000 µs. The division is by perSecond, which
        // therefore must not be zero.
        const auto step = std::chrono::microseconds(1000000 / perSecond);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            node.send(TestBus::frame(canId, hexBytes("00 00 00 00 00 00 00 00")));
            // Each deadline builds on the one before, not on the current time. After a late
            // wake-up the next sleeps return at once until the feeder has caught up, so the mean
            // rate holds.
            next += step;
            std::this_thread::sleep_until(next);
        }
    }

    // Declared before the thread because members are initialised in that order: the flag must
    // exist when run() first reads it.
    std::atomic<bool> stop{false};
    std::thread thread;
};

int fpsOf(const QString &label) {
    // Takes the second space-separated word: "帧率: 500 fps" gives 500. The form's first text, "0
    // fps", gives 0, because "fps" is not a number.
    return label.section(' ', 1, 1).toInt();
}

} // namespace

// QObject must be the first base for moc. Each test gets a fresh rig from init(), with the node
// list at 0x01 and no channel open.
class TestMainWindowLink : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameRateLabelAfterFirstSecond();
    void connectAndDisconnect();
    void closingWhileConnectedClosesTheChannel();
    void failingCloseAtShutdownReachesNoWindow();
    void fiveWaitingFramesInOneTick();
    void frameRateFollowsTheBus();
    void statusFrameDecoding_data();
    void statusFrameDecoding();
    void scanCollectsDistinctIdentifiers();
    void emptyScanKeepsSelection();
    void statusBarSaysTheNextStep();
    void busyBusIsNotCalledSilent();
    void libraryErrorsNameTheSearchedPlaces();
    void nodeListSelection_data();
    void nodeListSelection();
    void refusedWhileDisconnected();
    void consumerOrder();
    void manualSend_data();
    void manualSend();
    void serviceReplies_data();
    void serviceReplies();
    void repeatedWriteFailuresOpenOneBox();
    void framesFlowUnderABoxOpenedWhileHandlingAFrame();

private:
    void selectNode(const QString &text);
};

void TestMainWindowLink::init() {
    openRig();
}

void TestMainWindowLink::cleanup() {
    closeRig();
}

void TestMainWindowLink::selectNode(const QString &text) {
    // Appends an item and selects it, which changes the current motor just as a user's choice
    // would. Items already listed stay, so the list grows by one.
    QComboBox *box = probe->ui()->cbNodeId;
    box->addItem(text);
    box->setCurrentIndex(box->count() - 1);
}

void TestMainWindowLink::frameRateLabelAfterFirstSecond() {
    QCOMPARE(probe->ui()->lblFps->text(), QStringLiteral("0 fps"));
    // The caption gains its prefix when the frame-rate timer first fires; 2.5 s leaves room for
    // that one-second step.
    QTRY_COMPARE_WITH_TIMEOUT(probe->ui()->lblFps->text(), QStringLiteral("帧率: 0 fps"), 2500);
}

void TestMainWindowLink::connectAndDisconnect() {
    Ui::MainWindow *ui = probe->ui();
    // Checked before and after connecting: with a receive event the timer stays off, and it runs
    // only on the polling path that fiveWaitingFramesInOneTick() forces.
    QVERIFY(!probe->pollTimer()->isActive());
    QVERIFY(rig->connect());
    // Woken by the adapter's receive event, which the stand-in offers.
    QVERIFY(probe->canManager()->hasReceiveEvent());
    QVERIFY(!probe->pollTimer()->isActive());
    QVERIFY(!ui->btnConnect->isVisible());
    QVERIFY(ui->btnDisconnect->isVisible());
    QCOMPARE(ui->lblStatus->text(), QStringLiteral("已连接"));
    QVERIFY(ui->lblDot->styleSheet().contains(QStringLiteral("#22c55e")));

    ui->btnDisconnect->click();
    QVERIFY(!probe->canConnected());
    QVERIFY(!probe->pollTimer()->isActive());
    QVERIFY(ui->btnConnect->isVisible());
    QVERIFY(!ui->btnDisconnect->isVisible());
    QCOMPARE(ui->lblStatus->text(), QStringLiteral("未连接"));
    QVERIFY(ui->lblDot->styleSheet().contains(QStringLiteral("#ef4444")));
    // Neither connecting nor disconnecting by the button may open a box.
    QVERIFY(MessageBoxes::requests().isEmpty());
}

void TestMainWindowLink::closingWhileConnectedClosesTheChannel() {
    // Another manager keeps the library loaded, so its channel state survives.
    CanManager other;
    QVERIFY(other.loadLibraryFrom(TestBus::standInPath()));
    QVERIFY(rig->connect());
    // The spy keeps its records after the window and its manager are gone, so it can be read once
    // the window is closed. Closing must report the disconnection exactly once.
    QSignalSpy closed(probe->canManager(), &CanManager::disconnected);
    rig->closeWindow();
    QCOMPARE(closed.size(), 1);
    // Opening the channel through the second manager succeeds only if the window really released
    // it.
    QVERIFY(other.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M)); // the channel is free again
}

void TestMainWindowLink::failingCloseAtShutdownReachesNoWindow() {
    CanManager other; // holds the library: the channel outlives the window
    QVERIFY(other.loadLibraryFrom(TestBus::standInPath()));
    QVERIFY(rig->connect());
    // With blocking boxes, one opened during shutdown would run a nested loop over a
    // half-destroyed window. The guard counts such a box and closes it, so the test fails instead
    // of hanging.
    MessageBoxes::setNonBlocking(false);
    // A box would block here for good; the guard closes any and counts it.
    int boxes = 0;
    QTimer guard;
    connect(&guard, &QTimer::timeout, this, [&] {
        boxes += int(MessageBoxes::openBoxes().size());
        MessageBoxes::closeAll();
    });
    guard.start(10);
    // Set after connecting, so that the open works normally and only closing is refused.
    QCOMPARE(TestBus::setUninitializeStatus(PCAN_USBBUS1, PCAN_ERROR_ILLOPERATION), PCAN_ERROR_OK);
    rig->closeWindow(); // closes in ~MainWindow and again in ~CanManager, both refused
    // Put back before the comparison, which would otherwise leave later tests with blocking boxes
    // if it failed.
    MessageBoxes::setNonBlocking(true);
    QCOMPARE(boxes, 0);
    // The forced status lives in the library, which `other` keeps loaded, so it has to be cleared
    // by hand before the final close can work.
    QCOMPARE(TestBus::setUninitializeStatus(PCAN_USBBUS1, PCAN_ERROR_OK), PCAN_ERROR_OK);
    // Calls the library directly, because `other` only loaded it and has not opened the channel
    // itself.
    auto uninitialize = reinterpret_cast<PcanUninitializeFn>(
        QLibrary::resolve(TestBus::standInPath(), "CAN_Uninitialize"));
    QCOMPARE(uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK); // it was left open, as refused
}

void TestMainWindowLink::fiveWaitingFramesInOneTick() {
    // The variable has to be set while the channel is being opened and is removed straight
    // afterwards, so later connections get the receive event again.
    qputenv("AXELON_VBUS_NO_RECEIVE_EVENT", "1"); // the polling path
    QVERIFY(rig->connect());
    qunsetenv("AXELON_VBUS_NO_RECEIVE_EVENT");
    QVERIFY(probe->pollTimer()->isActive());
    // The wait below runs the event loop; with the timer active, the frames would be read one by
    // one before five had gathered.
    probe->pollTimer()->stop();
    const quint32 before = probe->rxCount();
    for (int i = 0; i < 5; ++i)
        motor->send(TestBus::frame(0x123, hexBytes("01 02")));
    QTRY_COMPARE(TestBus::waitingFrames(PCAN_USBBUS1), 5);
    // A single call must empty the queue, not take one frame per tick.
    probe->poll();
    QCOMPARE(probe->rxCount(), before + 5);
}

void TestMainWindowLink::frameRateFollowsTheBus() {
    QVERIFY(rig->connect());
    struct Reading {
        int fps;
        quint32 rx;
        double ms; // since the previous reading
    };
    QList<Reading> readings;
    QElapsedTimer sinceTick;
    sinceTick.start();
    // Qt calls slots in the order they were connected. The window's own slot comes first, so the
    // label already shows the second that has just ended.
    connect(probe->fpsTimer(), &QTimer::timeout, this, [&] {
        readings.append(
            {fpsOf(probe->ui()->lblFps->text()), probe->rxCount(), sinceTick.nsecsElapsed() / 1e6});
        sinceTick.restart();
    });
    {
        // The scope ends the feeder and joins its thread before the readings are judged.
        BusFeeder feeder(0x281, 500);
        QTRY_VERIFY_WITH_TIMEOUT(readings.size() >= 4, 6000);
    }

    // Each reading counts exactly the frames received since the one before,
    // the windows last a second, and the rate is the bus's, give or take what
    // a loaded machine moves across a window's edge.
    QString seen;
    for (const Reading &r : readings)
        seen += QStringLiteral("%1 fps after %2 ms | ").arg(r.fps).arg(r.ms);
    int total = 0;
    double spanMs = 0;
    // Starts at 1 because each check needs the reading before it. The first reading also covers
    // time from before the feeder ran.
    for (int i = 1; i < readings.size(); ++i) {
        // Exact on purpose: with 700 frames counted at one reading and 1200 at the next, the label
        // must say 500.
        QCOMPARE(quint32(readings[i].fps), readings[i].rx - readings[i - 1].rx);
        total += readings[i].fps;
        spanMs += readings[i].ms;
    }
    // Four readings enclose three full windows. Their mean length must be within 20 ms of a second
    // and their mean rate within 50 of 500.
    const int windows = int(readings.size()) - 1;
    QVERIFY2(qAbs(spanMs / windows - 1000) <= 20, qPrintable(seen));
    QVERIFY2(qAbs(total / double(windows) - 500) <= 50, qPrintable(seen));
}

void TestMainWindowLink::statusFrameDecoding_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<float>("velocity");

    // The velocity is in bytes 2 and 3, high byte first, in tenths: 00 64 is 100, hence 10.0.
    QTest::newRow("0x181 of motor 1")
        << "0x01" << 0x181u << hexBytes("03 E8 00 64 01 F4 00 00") << true << 10.0f;
    // The same leading bytes as the row above, cut short: a partial frame must be ignored as a
    // whole, not read as far as it goes.
    QTest::newRow("six bytes store nothing")
        << "0x01" << 0x181u << hexBytes("03 E8 00 64 01 F4") << false << 0.0f;
    QTest::newRow("zeros of a full frame are stored")
        << "0x01" << 0x181u << hexBytes("00 00 00 00 00 00 00 00") << true << 0.0f;
    // The identifier is 0x180 plus the motor's number, so 0x80 gives 0x200. FF 9C is -100 as a
    // signed 16-bit value, hence -10.0.
    QTest::newRow("motor 0x80 reports on 0x200")
        << "0x80" << 0x200u << hexBytes("00 00 FF 9C 00 00 00 00") << true << -10.0f;
    // Combining with OR would give 0x180 for motor 0x80, since that bit is already set, and would
    // find its status on the wrong identifier.
    QTest::newRow("0x180|0x80 is not motor 0x80's")
        << "0x80" << 0x180u << hexBytes("00 00 FF 9C 00 00 00 00") << false << 0.0f;
}

void TestMainWindowLink::statusFrameDecoding() {
    QFETCH(QString, node);
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(bool, decoded);
    QFETCH(float, velocity);

    selectNode(node);
    QVERIFY(rig->connect());
    MotorStatusData *status = MotorStatusData::instance();
    // Marker values: a 7 that survives means the frame stored nothing, which a starting value of 0
    // could not tell apart from a stored zero.
    status->motorCurrent = 7;
    status->motorVelocity = 7;
    status->motorPosition = 7;

    const quint32 before = probe->rxCount();
    motor->send(TestBus::frame(canId, data));
    // The counter moves after the frame's consumers have run, so the status can be read at once.
    // It also shows that a frame which stored nothing did arrive.
    QTRY_COMPARE(probe->rxCount(), before + 1);
    QCOMPARE(status->motorVelocity, decoded ? velocity : 7.0f);
    if (!decoded) {
        QCOMPARE(status->motorCurrent, 7.0f);
        QCOMPARE(status->motorPosition, 7.0f);
    } else if (velocity == 0.0f) {
        QCOMPARE(status->motorCurrent, 0.0f);
        QCOMPARE(status->motorPosition, 0.0f);
    }
}

void TestMainWindowLink::scanCollectsDistinctIdentifiers() {
    QVERIFY(rig->connect());
    probe->ui()->btnScanId->click();
    vbus::Frame request;
    QVERIFY(TestBus::receive(*motor, request));
    QCOMPARE(request.id, 0x3FFu);
    QCOMPARE(TestBus::payload(request), hexBytes("00 10 00 00 00 00 00"));

    for (int round = 0; round < 2; ++round) {
        // These ten replies all have 00 as byte 2, so together they add the single entry 0X00. The
        // motor's number in the frame identifier is not what the scan collects.
        for (uint id : {0x7Fu, 0x05u, 0x40u, 0x03u, 0x10u})
            motor->send(TestBus::frame(0x780 | id, hexBytes("02 10 00 5A 00 00 00 00")));
    }
    // These arrive on an unrelated identifier, 0x123, and still count, because the scan goes by
    // the data.
    for (uint id : {0x7Fu, 0x05u, 0x40u, 0x03u, 0x10u}) // byte 2 names the motor
        motor->send(TestBus::frame(0x123, QByteArray(hexBytes("02 10")).append(char(id))));
    motor->send(TestBus::frame(0x786, hexBytes("02 10"))); // no identifier: not counted
    QTRY_VERIFY(!probe->scanning());

    // Each once, ascending; item 0 is the active motor.
    QComboBox *box = probe->ui()->cbNodeId;
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    QCOMPARE(items, (QStringList{"0X00", "0X03", "0X05", "0X10", "0X40", "0X7F"}));
    // The current motor was 1 before the scan; selecting item 0 has to carry through to the window
    // and the controller.
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(probe->devId(), uint8_t(0));
    QCOMPARE(probe->motorController()->devId, uint8_t(0));
    QVERIFY(MessageBoxes::requests().isEmpty());
}

void TestMainWindowLink::emptyScanKeepsSelection() {
    selectNode(QStringLiteral("0x07"));
    QVERIFY(rig->connect());
    probe->ui()->btnScanId->click();
    motor->send(TestBus::frame(0x781, hexBytes("02 10"))); // too short to count
    QTRY_VERIFY(!probe->scanning());

    // The form's own item and the one added here are both still listed: a scan that finds nothing
    // doesn't clear the list.
    QCOMPARE(probe->ui()->cbNodeId->count(), 2);
    QCOMPARE(probe->ui()->cbNodeId->currentText(), QStringLiteral("0x07"));
    QCOMPARE(probe->devId(), uint8_t(7));
    const auto boxes = MessageBoxes::requests();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, QStringLiteral("扫描结果"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("未检测到总线上的设备！"));
}

void TestMainWindowLink::statusBarSaysTheNextStep() {
    QStatusBar *bar = window->statusBar();
    QVERIFY(rig->connect());
    // Nothing has been sent on the bus since connecting, so the hint about silence must appear by
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(),
                              QStringLiteral("未收到任何报文：请检查波特率、终端电阻和电源"), 5000);

    probe->ui()->btnScanId->click();
    for (uint id : {0x02u, 0x03u}) // byte 2 names the motor
        motor->send(TestBus::frame(0x780 | id, QByteArray(hexBytes("02 10")).append(char(id))));
    QTRY_VERIFY(!probe->scanning());
    QCOMPARE(bar->currentMessage(),
             QStringLiteral("已发现 2 台电机：选择节点后点击“连接电机”读取参数"));

    // Connecting the motor removes the scan's hint at once, and the scan after it must not bring a
    // hint back.
    probe->ui()->btnConnectMotor->click();
    QCOMPARE(bar->currentMessage(), QString());
    probe->ui()->btnScanId->click(); // a connected motor needs no hint
    motor->send(TestBus::frame(0x782, hexBytes("02 10 02")));
    QTRY_VERIFY(!probe->scanning());
    // The new result replaces the old list: two motors before, one now.
    QCOMPARE(probe->ui()->cbNodeId->count(), 1);
    QCOMPARE(bar->currentMessage(), QString());
}

void TestMainWindowLink::busyBusIsNotCalledSilent() {
    QVERIFY(rig->connect());
    motor->send(TestBus::frame(0x181, hexBytes("00 00 00 00 00 00 00 00")));
    // The timer has to end before the status bar means anything; while it runs, an empty bar
    // proves nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!probe->silenceTimer()->isActive(), 5000);
    QCOMPARE(probe->rxCount(), 1u);
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

void TestMainWindowLink::libraryErrorsNameTheSearchedPlaces() {
    QVERIFY(rig->connect());
    // Two different errors in a row. Connecting while connected is refused without a list of
    // places, because the library itself is loaded; the failed load that follows must name them.
    probe->canManager()->connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M); // the library is there
    QVERIFY(!probe->canManager()->loadLibraryFrom(QStringLiteral("/nonexistent/libpcanbasic.so")));
    const auto boxes = MessageBoxes::requests();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).text, QStringLiteral("请先断开当前连接。"));
    QCOMPARE(boxes.at(0).informative, QString());
    QVERIFY(boxes.at(1).text.startsWith(QStringLiteral("加载失败")));
    const QStringList lines = boxes.at(1).informative.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("已查找以下位置："));
    // The program's own directory is named first after the heading, and the system loader's search
    // comes last.
    QCOMPARE(lines.at(1), QCoreApplication::applicationDirPath() + "/libpcanbasic.so");
    QVERIFY(lines.contains(QStringLiteral("/usr/lib/libpcanbasic.so")));
    QCOMPARE(lines.last(), QStringLiteral("pcanbasic（由系统加载器查找）"));
}

void TestMainWindowLink::nodeListSelection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("devId");
    QTest::newRow("upper-case prefix") << "0X1F" << 31;
    QTest::newRow("lower-case prefix") << "0x0a" << 10;
    // 0x1FF is 511; its low eight bits are 0xFF.
    QTest::newRow("low 8 bits") << "0x1FF" << 0xFF;
    QTest::newRow("not hexadecimal") << "zz" << 0;
}

void TestMainWindowLink::nodeListSelection() {
    QFETCH(QString, text);
    QFETCH(int, devId);
    // The start must be motor 1, so that a selection which had no effect would not pass in any of
    // the rows, including the one that expects 0.
    QCOMPARE(probe->ui()->cbNodeId->currentText(), QStringLiteral("0x01"));
    QCOMPARE(probe->devId(), uint8_t(1));
    selectNode(text);
    QCOMPARE(int(probe->devId()), devId);
    QCOMPARE(int(probe->motorController()->devId), devId);
}

void TestMainWindowLink::refusedWhileDisconnected() {
    // Both buttons must be refused in the same words, and neither may start a scan or put a frame
    // on the bus.
    probe->ui()->btnConnectMotor->click();
    probe->ui()->btnScanId->click();
    const auto boxes = MessageBoxes::requests();
    QCOMPARE(boxes.size(), 2);
    for (const auto &box : boxes) {
        QCOMPARE(box.title, QStringLiteral("警告"));
        QCOMPARE(box.text, QStringLiteral("请先连接CAN设备！"));
    }
    QVERIFY(!probe->scanning());
    QVERIFY(drain(*motor, 400).isEmpty());
}

void TestMainWindowLink::consumerOrder() {
    QVERIFY(rig->connect());
    probe->ui()->btnScanId->click();
    QStringList seen;
    // operationCompleted comes from the parser, inside the hub.
    connect(probe->motorController(), &MotorController::operationCompleted, this, [&] {
        const bool collected = probe->scannedIds() && probe->scannedIds()->contains(1);
        seen << QStringLiteral("hub collected=%1 rx=%2").arg(collected).arg(probe->rxCount());
    });
    const quint32 before = probe->rxCount();
    motor->send(TestBus::frame(0x781, hexBytes("02 10 01 5A 00 00 00 00")));
    QTRY_COMPARE(probe->rxCount(), before + 1);
    // One entry in all, so the reply was parsed once, with the counter still at its old value.
    QCOMPARE(seen, QStringList{QStringLiteral("hub collected=1 rx=%1").arg(before)});
}

void TestMainWindowLink::manualSend_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent"); // empty: refused
    QTest::newRow("one and two digits") << "01 2 ff 1F" << hexBytes("01 02 FF 1F");
    QTest::newRow("eight bytes") << "1 2 3 4 5 6 7 8" << hexBytes("01 02 03 04 05 06 07 08");
    QTest::newRow("two spaces (was 11 00 22)") << "11  22" << QByteArray();
    QTest::newRow("not hex (was 00 01)") << "GG 1" << QByteArray();
    QTest::newRow("run together (was 33)") << "112233" << QByteArray();
    QTest::newRow("ten bytes (were cut to 8)") << "1 2 3 4 5 6 7 8 9 A" << QByteArray();
}

// What is typed goes out as typed or not at all: a refused text stays in a
// red field, and the next frame on the bus is the corrected one.
void TestMainWindowLink::manualSend() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QVERIFY(rig->connect());
    auto *edit = probe->monitorPage()->findChild<QLineEdit *>(QStringLiteral("sendEdit"));
    QVERIFY(edit);
    edit->setText(typed);
    // Return in the field sends, as it would for a user.
    QTest::keyClick(edit, Qt::Key_Return);
    // For a refused row, a correct text is sent next and `sent` is set to match. The first frame
    // the node then receives must be AA; had the refused text gone out in any form, it would be
    // read here instead.
    if (sent.isEmpty()) {
        QCOMPARE(edit->text(), typed);
        QVERIFY(!edit->toolTip().isEmpty());
        QVERIFY(edit->styleSheet().contains(QStringLiteral("#f85149")));
        edit->setText(QStringLiteral("AA"));
        QTest::keyClick(edit, Qt::Key_Return);
        sent = hexBytes("AA");
    }
    vbus::Frame f;
    QVERIFY(TestBus::receive(*motor, f));
    QCOMPARE(f.id, 0x601u);
    QCOMPARE(TestBus::payload(f), sent);
    QVERIFY(edit->text().isEmpty());
}

void TestMainWindowLink::serviceReplies_data() {
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("boxTitle");

    // After 02 32 and two zero bytes come the limits, high byte first: 0F A0 is 4000 and 01 F4 is
    // 500.
    QTest::newRow("zero calibration 4000/500")
        << 0x781u << hexBytes("02 32 00 00 0F A0 01 F4") << "calibLog"
        << "[零位标定] 成功! 上限=4000, 下限=500"
        << "零位标定";
    // The current motor is 1, so the same data from motor 2 must change neither the log nor open a
    // box.
    QTest::newRow("other motor's reply ignored")
        << 0x782u << hexBytes("02 32 00 00 0F A0 01 F4") << "calibLog"
        << ""
        << "";
    QTest::newRow("gear aging") << 0x781u << hexBytes("02 35") << "calibLog"
                                << "[齿轮老化测试] 使能成功 (回包 02 35)"
                                << "齿轮老化测试";
    // Length tells the two AA replies apart: three bytes confirm a write, eight carry values. In
    // the eight-byte row below, 03 00 is therefore the amplitude 768 and not a status of 03.
    QTest::newRow("sliding mode written") << 0x781u << hexBytes("02 AA 03") << "lblSmResult"
                                          << "✓ 写入成功"
                                          << "";
    QTest::newRow("sliding mode read 100/500")
        << 0x781u << hexBytes("02 AA 00 64 01 F4 00 00") << "lblSmResult"
        << "✓ 读取成功: 幅值=100, 带宽=500"
        << "";
    QTest::newRow("eight bytes 02 AA 03 are a read")
        << 0x781u << hexBytes("02 AA 03 00 00 00 00 00") << "lblSmResult"
        << "✓ 读取成功: 幅值=768, 带宽=0"
        << "";
    QTest::newRow("sweep configured") << 0x781u << hexBytes("01 50") << "lblConfigResult"
                                      << "✓ 扫频参数配置成功"
                                      << "";
    QTest::newRow("sweep started") << 0x781u << hexBytes("01 51") << "lblEnableResult"
                                   << "▶️ 扫频测试已启动"
                                   << "";
}

void TestMainWindowLink::serviceReplies() {
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(QString, widget);
    QFETCH(QString, text);
    QFETCH(QString, boxTitle);

    QVERIFY(rig->connect());
    const quint32 before = probe->rxCount();
    motor->send(TestBus::frame(canId, data));
    // Waits for the frame to be counted, so even the row that expects no change is judged after
    // the frame was handled.
    QTRY_COMPARE(probe->rxCount(), before + 1);

    QWidget *target = window->findChild<QWidget *>(widget);
    QVERIFY(target);
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(target))
        shown = label->text();
    else if (auto *log = qobject_cast<QTextEdit *>(target))
        shown = log->toPlainText();
    if (text.isEmpty()) {
        // An untouched widget is either empty or still shows its waiting text.
        QVERIFY2(shown.isEmpty() || shown.startsWith(QStringLiteral("等待")), qPrintable(shown));
    } else {
        QCOMPARE(shown, text);
        if (target->objectName().startsWith(QStringLiteral("lbl")))
            QVERIFY(target->styleSheet().contains(QStringLiteral("#22c55e")));
    }
    // A read also fills the two fields. Amplitude and bandwidth are compared as one number, so 100
    // and 500 become 100 × 65536 + 500 = 6554100. The casts to uint8_t keep a byte such as F4 from
    // being taken as negative.
    if (data.startsWith(hexBytes("02 AA")) && data.size() >= 8) {
        auto *amp = window->findChild<QSpinBox *>(QStringLiteral("spinSmAmp"));
        auto *bw = window->findChild<QSpinBox *>(QStringLiteral("spinSmBw"));
        QCOMPARE(amp->value() * 65536 + bw->value(),
                 int(uint8_t(data[2]) << 8 | uint8_t(data[3])) * 65536 +
                     int(uint8_t(data[4]) << 8 | uint8_t(data[5])));
    }
    const auto boxes = MessageBoxes::requests();
    QCOMPARE(boxes.size(), boxTitle.isEmpty() ? 0 : 1);
    if (!boxTitle.isEmpty())
        QCOMPARE(boxes.at(0).title, boxTitle);
}

void TestMainWindowLink::repeatedWriteFailuresOpenOneBox() {
    QVERIFY(rig->connect());
    // The library now answers each write with a full transmit queue, so the failures don't depend
    // on load.
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    auto *edit = probe->monitorPage()->findChild<QLineEdit *>(QStringLiteral("sendEdit"));
    for (int i = 0; i < 3; ++i) {
        edit->setText(QStringLiteral("01 02"));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    const auto requests = MessageBoxes::requests();
    QCOMPARE(requests.size(), 3);
    for (const auto &r : requests) {
        QCOMPARE(r.title, QStringLiteral("错误"));
        QVERIFY(r.text.startsWith(QStringLiteral("发送失败: ")));
    }
    const QList<QMessageBox *> open = MessageBoxes::openBoxes();
    // Three failures are requested, but they share one open box. Its text is built from the first
    // and the last message, with 2 for the repeats after the first.
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.at(0)->text(),
             MessageBoxes::errorText(requests.at(0).text, 2, 0, requests.at(2).text));
}

// A box opened by the frame hub runs a real nested event loop. While it is
// open the bus keeps being read: frames are counted, the frame rate holds,
// and a motor reply is parsed and releases the next queued command.
void TestMainWindowLink::framesFlowUnderABoxOpenedWhileHandlingAFrame() {
    QVERIFY(rig->connect());
    // Declared outside any inner scope, so traffic goes on before, under and after the box.
    BusFeeder feeder(0x281, 500);
    QSignalSpy versions(probe->motorController(), &MotorController::versionReceived);
    QStringList fpsDuringBox;
    // Keeps the label only while a box is open, which proves that the window's timers run inside
    // the nested loop.
    connect(probe->fpsTimer(), &QTimer::timeout, this, [&] {
        if (!MessageBoxes::openBoxes().isEmpty())
            fpsDuringBox << probe->ui()->lblFps->text();
    });

    // Runs inside the box's event loop, once the box is open.
    quint32 rxAtOpen = 0;
    quint32 rxBeforeClose = 0;
    QList<QByteArray> requests;
    QElapsedTimer open;
    QTimer script;
    connect(&script, &QTimer::timeout, this, [&] {
        if (MessageBoxes::openBoxes().isEmpty())
            return;
        // The clock is invalid until started, so this block runs once, on the first tick that
        // finds the box open.
        if (!open.isValid()) {
            open.start();
            rxAtOpen = probe->rxCount();
            probe->motorController()->queryVersion(); // written at once
            probe->motorController()->queryKt();      // waits for the reply
        }
        vbus::Frame f;
        // Empties the node on each tick, because the feeder's 500 frames a second would otherwise
        // pile up in front of the window's requests.
        while (motor->read(f) == vbus::Node::ReadResult::Frame) {
            if (f.id != 0x381)
                continue; // the feeder's frames
            requests << TestBus::payload(f);
            // Answers the first request alone. The second can then only appear if that reply was
            // parsed under the box and released the queue.
            if (requests.size() == 1)
                motor->send(TestBus::frame(0x781, hexBytes("02 19 01 02 03 04 05 06")));
        }
        // Two frame-rate windows: the second lies wholly under the box.
        const bool seen = open.elapsed() >= 300 && fpsDuringBox.size() >= 2 && requests.size() >= 2;
        // The 4 s limit closes the box even when something is missing, so a fault ends in a failed
        // check and not in a hang.
        if (seen || open.elapsed() > 4000) {
            rxBeforeClose = probe->rxCount();
            MessageBoxes::closeAll();
        }
    });
    script.start(5);

    MessageBoxes::setNonBlocking(false);
    motor->send(TestBus::frame(0x781, hexBytes("02 35"))); // gear aging: a hub box
    // rxBeforeClose also serves as the end signal: it stays 0 until the script is about to close
    // the box.
    QTRY_VERIFY_WITH_TIMEOUT(rxBeforeClose != 0, 10000);
    MessageBoxes::setNonBlocking(true);

    // 200 frames are 0.4 s of traffic at 500 a second, well below what a box open through a whole
    // frame-rate window should see.
    QVERIFY2(rxBeforeClose - rxAtOpen >= 200,
             qPrintable(QString::number(rxBeforeClose - rxAtOpen)));
    // Judges the second label, since the first window may have begun before the box opened; 400
    // leaves slack on the feeder's 500.
    QVERIFY2(fpsDuringBox.size() >= 2 && fpsOf(fpsDuringBox.at(1)) >= 400,
             qPrintable(fpsDuringBox.join(" | ")));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(requests.size(), 2);
    // The 5C request comes from queryKt(), which had been waiting behind the version query.
    QCOMPARE(requests.at(1), hexBytes("01 5C 00 00 00 00 00 00"));
}

AXELON_BOX_TEST_MAIN(TestMainWindowLink)
#include "tst_mainwindowlink.moc"
