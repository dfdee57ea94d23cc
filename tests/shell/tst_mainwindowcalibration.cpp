// The production calibration run and the direct service requests in the main
// window, against the real CanManager, the stand-in library and a test node
// playing motor 1.
#include "boxtestmain.h"
#include "calibrationpage.h"
#include "controllersettingspage.h"
#include "framelogview.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "modelidentpage.h"
#include "monitorpage.h"
#include "windowsuite.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <functional>

// Drives the main window through its widgets and page signals while a test node on the bus plays
// the motor, then checks the frames sent, the logs, the labels and the message boxes. Each test
// gets a fresh rig that starts disconnected and connects it if the case needs a link. Requests are
// read with nextRequest(), which consumes traffic, and answers go in through reply(), which
// returns once the window has counted them. One table of service requests serves three tests:
// frames, texts and refusals.
class TestMainWindowCalibration : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startSendsTheCommandOnce();
    void successSequence();
    void failureListsHardwareFaults();
    void foreignShortAndOtherRepliesAreNoSignOfLife();
    void watchdogEndsTheRunWhileABoxIsOpen();
    void startTwiceKeepsOneConnection();
    void startRefusedWhileDisconnected();
    void serviceRequestFrames();
    void serviceLinesAndStatuses();
    void refusalsWhileDisconnected();

private:
    // Finds a widget of the window by its object name.
    template <typename T> T *calib(const char *name) const { return rig->child<T>(name); }
    // The next frame for motor 1 as "01 34 00 ...", skipping other traffic.
    QString nextRequest(int timeoutMs = 3000) {
        // Frames read on the way to a match are dropped, so calls must follow the order of the
        // requests. On timeout the result is an empty string, which tests also use to show that
        // nothing was sent.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            vbus::Frame f;
            // A zero wait empties what is queued without blocking; the pause below is what lets
            // the window's events run, and with them its sending.
            while (TestBus::receive(*motor, f, 0)) {
                if (f.id == 0x381)
                    return QString(TestBus::payload(f).toHex(' '));
            }
            QTest::qWait(1);
        }
        return QString();
    }
    // Sends from the motor and waits until the window has counted the frame.
    void reply(uint canId, const char *bytes) {
        // The count is taken before sending, so a frame handled quickly is not missed. Because the
        // wait ends only when the window has received the frame, a later check that nothing
        // changed really means it was ignored.
        const quint32 before = probe->rxCount();
        motor->send(TestBus::frame(canId, hexBytes(bytes)));
        QTRY_VERIFY(probe->rxCount() > before);
    }
    QStringList calibLog() const {
        // An empty log still gives one empty line, so sizes are compared only once something is
        // logged.
        return calib<QTextEdit>("calibLog")->toPlainText().split(QLatin1Char('\n'));
    }
    QString status() const { return calib<QLabel>("lblMotorCalibStatus")->text(); }
    QString monitorLog() const {
        // Lines wait in a buffer first; without the flush the view could lack the newest ones.
        probe->monitorPage()->flushLogBuffer();
        return probe->monitorPage()
            ->findChild<FrameLogView *>(QStringLiteral("logEdit"))
            ->toPlainText();
    }
    bool buttonsRunning() const {
        // Both conditions must hold, so a false result alone does not tell which button changed.
        return !calib<QPushButton>("btnStartMotorCalib")->isEnabled() &&
               calib<QPushButton>("btnAbortMotorCalib")->isEnabled();
    }
    QString lastBox() const {
        const QList<MessageBoxes::Request> boxes = MessageBoxes::requests();
        return boxes.isEmpty() ? QString() : boxes.last().title + " / " + boxes.last().text;
    }
    void pressStart() { calib<QPushButton>("btnStartMotorCalib")->click(); }
    void selectNode(const QString &text) {
        QComboBox *box = probe->ui()->cbNodeId;
        // Adds the entry by hand, so a motor can be selected without a scan having found it.
        box->addItem(text);
        box->setCurrentIndex(box->count() - 1);
    }

    // One service request: how to set it off, the frame expected on the bus, and whether the
    // monitor log shows that frame.
    struct Request {
        const char *name;
        std::function<void()> trigger;
        const char *frame;
        bool loggedTx;
    };
    QList<Request> requests();
};

void TestMainWindowCalibration::init() {
    openRig();
}

void TestMainWindowCalibration::cleanup() {
    closeRig();
}

void TestMainWindowCalibration::startSendsTheCommandOnce() {
    QVERIFY(rig->connect());
    calib<QSpinBox>("spinProductCode")->setValue(1);
    calib<QSpinBox>("spinMonth")->setValue(12);
    calib<QSpinBox>("spinDay")->setValue(31);
    calib<QSpinBox>("spinCount")->setValue(65535);
    pressStart();
    QCOMPARE(nextRequest(), QStringLiteral("01 34 00 00 00 00 00 00"));
    // 400 ms of silence on the bus shows that the command goes out once and not on a timer.
    QCOMPARE(nextRequest(400), QString()); // not repeated
    QVERIFY(monitorLog().contains(QStringLiteral("↑ 0X381 01 34 00 00 00 00 00 00")));
    // The first line comes from the page and the second from the window's run. The serial is 12,
    // 31 and 65535 in hex, with its leading zero kept.
    QCOMPARE(calibLog(),
             (QStringList{"[电机校准] 开始生产校准: 产品代码=1, 月份=12, 日期=31, 件数=65535",
                          "[电机校准] 启动生产标定: 产品代码=1, SN=0c1fffff"}));
    QCOMPARE(status(), QStringLiteral("标定中..."));
    QVERIFY(probe->calibRun().running);
    QVERIFY(buttonsRunning());
}

void TestMainWindowCalibration::successSequence() {
    QVERIFY(rig->connect());
    pressStart();
    QCOMPARE(nextRequest(), QStringLiteral("01 34 00 00 00 00 00 00"));
    reply(0x781, "02 34 00 00 00 00 00 00");
    reply(0x781, "03 34 05 00 10 20 00 00");
    QCOMPARE(status(), QStringLiteral("标定进行中"));
    QCOMPARE(calib<QLabel>("lblMotorCalibStep")->text(), QStringLiteral("角度线性化"));
    QCOMPARE(calib<QLabel>("lblMotorCalibDetail")->text(), QStringLiteral("主编码器角度=4128"));
    // State 4 ends the run, so this one frame logs three lines: the reply, the stop and the
    // result, in that order.
    reply(0x781, "04 34 03 12 34 56 78 9A");
    // The first two lines are those of the start and are skipped.
    QCOMPARE(calibLog().mid(2),
             (QStringList{"[电机校准] 状态=接受指令, 当前项=等待中, data4-8: 00 00 00 00 00",
                          "[电机校准] 状态=标定进行中, 当前项=角度线性化, 主编码器角度=4128",
                          "[电机校准] 状态=标定成功, 当前项=相序辨识, Ia=291, Ib=1110, Ic=1929",
                          "[电机校准] 生产标定已停止", "[电机校准] 生产标定成功完成!"}));
    QCOMPARE(status(), QStringLiteral("标定成功"));
    QVERIFY(!buttonsRunning());
    // Checked by itself, because the line above would also hold if only the abort button had
    // changed.
    QVERIFY(calib<QPushButton>("btnStartMotorCalib")->isEnabled());
    QVERIFY(!probe->calibRun().running);

    const int lines = calibLog().size();
    reply(0x781, "03 34 05 00 10 20 00 00"); // the run is over: nothing listens
    QCOMPARE(calibLog().size(), lines);
}

void TestMainWindowCalibration::failureListsHardwareFaults() {
    QVERIFY(rig->connect());
    pressStart();
    // A failure may be the first reply of a run: no accepted or running state has to come before
    // it.
    reply(0x781, "05 34 02 05 02 00 00 00");
    const QString faults =
        QStringLiteral("A相电流传感器幅值错误; C相电流传感器幅值错误; 编码器噪声错误");
    QCOMPARE(calib<QLabel>("lblMotorCalibDetail")->text(), faults);
    QCOMPARE(calibLog().mid(2),
             (QStringList{"[电机校准] 状态=标定失败, 当前项=硬件检测, " + faults,
                          "[电机校准] 生产标定已停止", "[电机校准] 生产标定失败!"}));
    QCOMPARE(status(), QStringLiteral("标定失败"));
    QVERIFY(!buttonsRunning());
}

// The run reads the selected motor anew for every frame; when the watchdog
// ends it (its timing is the core's), it does so under a box opened while a
// frame was handled, and the buttons wait for the operator's abort.
void TestMainWindowCalibration::foreignShortAndOtherRepliesAreNoSignOfLife() {
    QVERIFY(rig->connect());
    pressStart();
    // Before any reply this is the start time, so an unchanged value shows that none of the three
    // frames held off the watchdog.
    const int64_t startedMs = probe->calibRun().lastReplyMs;
    reply(0x782, "03 34 05 00 10 20 00 00"); // another motor
    reply(0x781, "03 34 05 00 10 20 00");    // seven bytes
    reply(0x781, "03 35 05 00 10 20 00 00"); // another function code
    QCOMPARE(probe->calibRun().lastReplyMs, startedMs);
    // Only the two lines of the start are there.
    QCOMPARE(calibLog().size(), 2);
    QCOMPARE(status(), QStringLiteral("标定中..."));

    // The run is not restarted; the same kind of frame from 0x782 that was ignored above now
    // counts, because motor 2 is selected.
    selectNode(QStringLiteral("0x02"));
    reply(0x782, "03 34 05 00 10 20 00 00");
    QCOMPARE(calibLog().size(), 3);
    QCOMPARE(status(), QStringLiteral("标定进行中"));
}

void TestMainWindowCalibration::watchdogEndsTheRunWhileABoxIsOpen() {
    QVERIFY(rig->connect());
    pressStart();
    QString boxAtEnd;
    QTimer watch;
    // Runs inside the blocking box's own event loop. Once the status shows the lost motor, it
    // notes which box is still open and closes it, which lets the blocked frame handling return.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (status() != QStringLiteral("电机断联"))
            return;
        const QList<QMessageBox *> open = MessageBoxes::openBoxes();
        if (!open.isEmpty() && boxAtEnd.isEmpty())
            boxAtEnd = open.first()->windowTitle() + " / " + open.first()->text();
        MessageBoxes::closeAll();
    });
    QTimer guard; // never leaves a box open for good
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] { MessageBoxes::closeAll(); });
    watch.start(10);
    guard.start(15000);
    // Must come before the frame is sent, or its box would not block and the case would not arise.
    MessageBoxes::setNonBlocking(false);
    motor->send(TestBus::frame(0x781, hexBytes("02 32 00 00 0F A0 01 F4"))); // its box blocks
    // The wait returns only after the box is closed, since the box's loop runs nested inside it.
    // 15 s leaves ample room for the three seconds of silence.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("电机断联"), 15000);
    MessageBoxes::setNonBlocking(true);
    // The zero calibration box was still open when the run ended, so the watchdog kept working
    // beneath it.
    QCOMPARE(boxAtEnd, QStringLiteral("零位标定 / 电机零位标定成功！"));

    QCOMPARE(calib<QLabel>("lblMotorCalibDetail")->text(),
             QStringLiteral("持续3秒未接收到电机回包"));
    // The zero calibration reply can write to the same log, so only lines with the run's tag are
    // compared.
    QCOMPARE(calibLog().filter(QStringLiteral("[电机校准]")).mid(2),
             (QStringList{"[电机校准] 生产标定已停止",
                          "[电机校准] 错误: 电机断联，持续3秒未接收到回包"}));
    QVERIFY(buttonsRunning()); // the operator leaves with abort
    // The watchdog timer has stopped, so the loss is not reported again while the operator has yet
    // to abort.
    QVERIFY(!probe->calibTimer()->isActive());
    calib<QPushButton>("btnAbortMotorCalib")->click();
    QCOMPARE(calibLog().last(), QStringLiteral("[电机校准] 用户终止校准"));
    QVERIFY(!buttonsRunning());
}

void TestMainWindowCalibration::startTwiceKeepsOneConnection() {
    QVERIFY(rig->connect());
    pressStart();
    QCOMPARE(nextRequest(), QStringLiteral("01 34 00 00 00 00 00 00"));
    // Clicking a disabled button does nothing in Qt, so the restart has to come from the direct
    // call below.
    pressStart(); // the form keeps the button off; the window's run restarts
    window->startMotorCalibration(2, 3, 4, 5);
    QCOMPARE(nextRequest(), QStringLiteral("01 34 00 00 00 00 00 00"));
    // The old run is stopped before the new one starts. 3, 4 and 5 are month, day and count,
    // giving 03040005; product code 2 is not part of it.
    QCOMPARE(calibLog().mid(2), (QStringList{"[电机校准] 生产标定已停止",
                                             "[电机校准] 启动生产标定: 产品代码=2, SN=03040005"}));
    reply(0x781, "03 34 00 00 00 00 00 00");
    // Had the restart left the first connection in place, this one reply would be logged twice.
    QCOMPARE(calibLog().filter(QStringLiteral("状态=")).size(), 1);
}

void TestMainWindowCalibration::startRefusedWhileDisconnected() {
    pressStart();
    QCOMPARE(lastBox(), QStringLiteral("警告 / 请先连接电机设备！"));
    QCOMPARE(status(), QStringLiteral("未连接"));
    QVERIFY(buttonsRunning());
    // The refusal comes before the run begins, so no watchdog is started for it either.
    QVERIFY(!probe->calibRun().running);
}

// Some entries work the page's widgets and others emit the page's signal, which tests the window's
// side with values no field limits. The order matters: the tests compare log lines in it and read
// labels as the last entry to write them left them.
QList<TestMainWindowCalibration::Request> TestMainWindowCalibration::requests() {
    ControllerSettingsPage *settings = probe->controllerSettingsPage();
    ModelIdentPage *ident = probe->modelIdentPage();
    return {
        {"zero calibration",
         [this] {
             // Both limits are set before the click, since the button sends what the fields hold
             // at that moment.
             calib<QSpinBox>("spinUpLmt")->setValue(4000);
             calib<QSpinBox>("spinDownLmt")->setValue(500);
             calib<QPushButton>("btnZeroCalib")->click();
         },
         "01 32 00 00 0f a0 01 f4", true},
        {"gear aging", [this] { calib<QPushButton>("btnGearAgingTest")->click(); },
         "01 35 00 00 00 00 00 00", false},
        {"variable PID read", [settings] { emit settings->requestReadVariablePID(); },
         "00 bc 00 00 00 00 00 00", true},
        {"variable PID write",
         [settings] { emit settings->requestWriteVariablePID(10, 200, 1000); },
         "01 bc 05 64 03 e8 00 00", true},
        {"sliding-mode read", [settings] { emit settings->requestReadSlidingMode(); },
         "00 aa 00 00 00 00 00 00", true},
        {"sliding-mode write", [settings] { emit settings->requestWriteSlidingMode(100, 500); },
         "01 aa 00 64 01 f4 00 00", true},
        {"filter 4", [settings] { emit settings->requestConfigFilter(3, 1, 300, 50, 2.5f); },
         "01 83 01 01 2c 00 32 0a", true},
        {"filter 1", [settings] { emit settings->requestConfigFilter(0, 1, 300, 50, 2.5f); },
         "01 80 01 01 2c 00 32 02", true},
        // Past the signed byte As goes out as the byte's end, not wrapped.
        {"filter 1 As past the byte",
         [settings] { emit settings->requestConfigFilter(0, 1, 300, 50, 300.0f); },
         "01 80 01 01 2c 00 32 7f", true},
        {"filter 2 As below the byte",
         [settings] { emit settings->requestConfigFilter(1, 1, 300, 50, -300.0f); },
         "01 81 01 01 2c 00 32 80", true},
        {"filter 4 As set past the field",
         [settings] {
             // The spin box cuts 300 to its own maximum. The byte is still 7f, because the fourth
             // filter's As is multiplied by 4 and so reaches 127 from 31.75 on. The other fields
             // are left untouched and go out as zeros.
             settings->findChild<QDoubleSpinBox *>(QStringLiteral("spinFilterAs4"))->setValue(300);
             settings->findChild<QPushButton *>(QStringLiteral("btnFilterConfig4"))->click();
         },
         "01 83 00 00 00 00 00 7f", true},
        {"filter count", [settings] { emit settings->requestConfigFilterNum(3); },
         "01 85 03 00 00 00 00 00", true},
        {"sweep configuration", [ident] { emit ident->requestConfigSweep(10, 5, 500, 100); },
         "01 50 0a 05 01 f4 00 64", true},
        {"sweep start", [ident] { emit ident->requestEnableSweep(300, 1, 2, 4); },
         "01 51 01 2c 01 02 04 00", true},
    };
}

void TestMainWindowCalibration::serviceRequestFrames() {
    QVERIFY(rig->connect());
    for (const Request &r : requests()) {
        r.trigger();
        // Read after each trigger, so a frame is matched with its own request and not with a later
        // one.
        QCOMPARE(nextRequest(), QString::fromLatin1(r.frame));
        const QString tx = QStringLiteral("↑ 0X381 ") + QString::fromLatin1(r.frame).toUpper();
        // Compared with the flag instead of just required, so the gear aging frame must be absent
        // from the monitor log.
        QVERIFY2(monitorLog().contains(tx) == r.loggedTx, r.name);
    }
    // Indexes run from 0 to 4, so 5 must be dropped with neither a frame nor a box.
    emit probe->controllerSettingsPage()->requestConfigFilter(5, 1, 300, 50, 2.5f);
    QCOMPARE(nextRequest(300), QString()); // no sixth filter
    QVERIFY(MessageBoxes::requests().isEmpty());
}

void TestMainWindowCalibration::serviceLinesAndStatuses() {
    QVERIFY(rig->connect());
    // No waiting in between: the lines and labels are written while the trigger runs, without any
    // answer from the motor.
    for (const Request &r : requests())
        r.trigger();
    // The window's line stands before the page's own for zero calibration, so the window handles
    // the request before the page logs it. Sliding-mode, filter and sweep requests write to labels
    // and leave this log alone.
    QCOMPARE(calibLog(),
             (QStringList{"[零位标定] 已发送: CAN_ID=0x381, 上限=4000, 下限=500",
                          "[零位标定] 发送命令: 上限=4000, 下限=500",
                          "[齿轮老化测试] 已发送使能命令: CAN_ID=0x381, data=01 35",
                          "[变结构PID] 发送读取命令: CAN_ID=0x381",
                          "[变结构PID] 发送写入命令: CAN_ID=0x381, 输入下限=10, 输入上限=200, "
                          "输出上限=1000"}));
    auto label = [](QObject *page, const char *name) {
        return page->findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(label(probe->controllerSettingsPage(), "lblSmResult"),
             QStringLiteral("已发送写入命令: 幅值=100, 带宽=500"));
    QCOMPARE(label(probe->controllerSettingsPage(), "lblFilterNumStatus"),
             QStringLiteral("✓ 滤波器个数已配置为3"));
    QCOMPARE(label(probe->modelIdentPage(), "lblConfigResult"),
             QStringLiteral("✓ 扫频参数已配置: 起始=10Hz, 步进=5Hz, 结束=500Hz, PRBS=100Hz"));
    QCOMPARE(
        label(probe->modelIdentPage(), "lblEnableResult"),
        QStringLiteral("▶️ 扫频测试已启动: 幅值=300, 模式=1, 辨识=2, 周期=4"));
    // Index 3 is shown as filter 4. Sent after the filter count, it must change its own label and
    // leave the count's text as it was.
    emit probe->controllerSettingsPage()->requestConfigFilter(3, 1, 300, 50, 2.5f);
    QCOMPARE(label(probe->controllerSettingsPage(), "lblFilterStatus4"),
             QStringLiteral("✓ 滤波器4已配置"));
    QCOMPARE(label(probe->controllerSettingsPage(), "lblFilterNumStatus"),
             QStringLiteral("✓ 滤波器个数已配置为3"));
}

void TestMainWindowCalibration::refusalsWhileDisconnected() {
    for (const Request &r : requests()) {
        // Cleared for each request, so the count of one proves that this request raised exactly
        // one box.
        MessageBoxes::clearRequests();
        r.trigger();
        QCOMPARE(MessageBoxes::requests().size(), 1);
        QVERIFY2(lastBox() == QStringLiteral("警告 / 请先连接电机设备！"), r.name);
    }
    // Only the page's own zero-calibration line: the window logged nothing.
    QCOMPARE(calibLog(), (QStringList{"[零位标定] 发送命令: 上限=4000, 下限=500"}));
    // A refused request must not appear in the monitor log as if it had been sent.
    QCOMPARE(monitorLog().contains(QStringLiteral("0X381")), false);
    auto label = [](QObject *page, const char *name) {
        return page->findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(label(probe->controllerSettingsPage(), "lblFilterNumStatus"),
             QStringLiteral("请先连接设备！"));
    // This label keeps its initial text when refused, while the filter count and sweep labels
    // repeat the refusal.
    QCOMPARE(label(probe->controllerSettingsPage(), "lblSmResult"), QStringLiteral("等待操作..."));
    QCOMPARE(label(probe->modelIdentPage(), "lblConfigResult"), QStringLiteral("请先连接设备！"));
    QCOMPARE(label(probe->modelIdentPage(), "lblEnableResult"), QStringLiteral("请先连接设备！"));
}

AXELON_BOX_TEST_MAIN(TestMainWindowCalibration)
#include "tst_mainwindowcalibration.moc"
