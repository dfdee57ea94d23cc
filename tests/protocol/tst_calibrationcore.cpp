// The production calibration run on a virtual clock: what it sends, what the
// operator reads and when, the watchdog, the items' progress and the end.
#include "calibrationcore.h"
#include "testbus.h"
#include "virtualclock.h"

#include <QTest>

namespace {

using Clock = VirtualClock<CalibrationEvent>;

// At `atMs`: start (hex empty, label, write), cancel (canId 0), or a frame.
struct Step {
    // Selects the core call play() makes. Fields that a kind doesn't read keep their defaults,
    // which is why cancelAt() can stop after the time.
    enum Kind { Start, Frame, Cancel };
    Kind kind;
    // Steps are played in list order against a clock that moves forward, so the times in a row
    // must not decrease.
    qint64 atMs;
    uint canId = 0;
    const char *hex = nullptr;
    // The motor selected at the moment the frame arrives, passed to core.frame() beside the
    // identifier. A Start step ignores it: play() starts motor 1 in each case.
    uint8_t devId = 1;
    CalibrationLabel label = {};
    bool write = true;
};
// The 0, nullptr and 1 fill canId, hex and devId so that the positional list reaches label and
// write, the last two fields. Reordering Step would silently shift these values.
Step startAt(qint64 at, CalibrationLabel label = {}, bool write = true) {
    return {Step::Start, at, 0, nullptr, 1, label, write};
}
// By default motor 1 answers (0x780 + 1 = 0x781) while motor 1 is selected. Changing just one of
// the two arguments gives a frame from a motor that isn't the selected one.
Step replyAt(qint64 at, const char *hex, uint canId = 0x781, uint8_t devId = 1) {
    return {Step::Frame, at, canId, hex, devId};
}
Step cancelAt(qint64 at) {
    return {Step::Cancel, at};
}

// Condenses a board to one letter per item, in the board's own order, so a whole run's progress
// reads as a short list: "PR---" is the first item passed and the second running. Any state
// without a letter of its own shows as '-'.
QString boardText(const CalibCodec::ItemBoard &board) {
    using S = CalibCodec::ItemBoard::State;
    QString text;
    for (S s : board.states)
        text += s == S::Running       ? 'R'
                : s == S::Passed      ? 'P'
                : s == S::Failed      ? 'F'
                : s == S::Interrupted ? 'I'
                                      : '-';
    return text;
}

// There is no default branch, so a compiler that checks enum coverage can point out a new outcome.
// Stopped leaves the switch and takes the last return, which also gives the function a value on
// the remaining path.
QString outcomeText(CalibrationOutcome o) {
    switch (o) {
    case CalibrationOutcome::Success:
        return QStringLiteral("success");
    case CalibrationOutcome::Failure:
        return QStringLiteral("failure");
    case CalibrationOutcome::NoReply:
        return QStringLiteral("no reply");
    case CalibrationOutcome::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

// One line per action the operator or the bus sees, with its time.
struct Run {
    CalibrationCore core;
    // The callback hands an expired timer back to the core with the clock's own time. It captures
    // this, so a Run must stay where it was built: a copy would still drive the first one's core.
    Clock clock{[this](OnlyTimer t) { return core.expired(t, clock.now); }};
    QStringList lines;
    QStringList boards;
    // Index of the first entry in clock.done not yet turned into text. It lets collect() be called
    // after each move without writing an action twice.
    int seen = 0;

    // Moves the clock to each step's time before making its call, so timers due earlier are
    // handled first and the core sees events in time order. The last advance runs past the final
    // step to let the watchdog act, or to show that it stays quiet.
    void play(const QList<Step> &steps, qint64 untilMs) {
        for (const Step &s : steps) {
            advanceTo(s.atMs);
            switch (s.kind) {
            case Step::Start:
                clock.run(core.start(s.label, 1, s.write, clock.now));
                break;
            case Step::Frame:
                clock.run(core.frame(s.canId, hexBytes(s.hex), s.devId, clock.now));
                break;
            case Step::Cancel:
                clock.run(core.cancel());
                break;
            }
            collect();
        }
        advanceTo(untilMs);
    }
    void advanceTo(qint64 ms) {
        clock.advanceTo(ms);
        collect();
    }
    // Turns the new entries of clock.done into text. Each carries the time at which it was done,
    // so collecting late doesn't change the lines.
    void collect() {
        for (; seen < clock.done.size(); ++seen) {
            const auto &d = clock.done[seen];
            const QString at = QStringLiteral("@%1 ").arg(d.atMs);
            // A Send is described by its identifier and data, so it is written out here and skips
            // the event switch below.
            if (d.action.kind == CalibrationCore::Action::Send) {
                lines << at + QStringLiteral("send %1 %2")
                                  .arg(d.action.canId, 0, 16)
                                  .arg(QString(d.action.data.toHex(' ')));
                continue;
            }
            const CalibrationEvent &e = d.action.event;
            switch (e.kind) {
            case CalibrationEvent::Status:
                lines << at + "status " + e.text;
                break;
            case CalibrationEvent::Step:
                lines << at + "step " + e.text;
                break;
            case CalibrationEvent::Detail:
                lines << at + "detail " + e.text;
                break;
            case CalibrationEvent::LogLine:
                lines << at + "log " + e.text;
                break;
            // Boards go to their own list without a time. The table of lines therefore needs no
            // board entries, and the table of boards no texts.
            case CalibrationEvent::Items:
                boards << boardText(e.items);
                break;
            case CalibrationEvent::Finished:
                lines << at + "finished " + outcomeText(e.outcome) + " " + e.text;
                break;
            }
        }
    }
};

// The lines of a start at 0 with an empty label. The send comes first, so kStarted.mid(1) is the
// same start without a write.
const QStringList kStarted{"@0 send 381 01 34 00 00 00 00 00 00", "@0 status 标定中...",
                           "@0 log [电机校准] 启动生产标定: 产品代码=0, SN=00000000"};
// What a run ended by silence prints, without times; at() adds them. The stop is reported before
// the disconnection, so the last status the operator reads is the reason and not the plain "已停止".
const QStringList kSilent{"status 已停止",
                          "log [电机校准] 生产标定已停止",
                          "status 电机断联",
                          "detail 持续3秒未接收到电机回包",
                          "log [电机校准] 错误: 电机断联，持续3秒未接收到回包",
                          "finished no reply 电机断联"};
// Gives a group of lines the same time, for actions that one event sets off together.
QStringList at(qint64 ms, const QStringList &lines) {
    QStringList out;
    for (const QString &l : lines)
        out << QStringLiteral("@%1 ").arg(ms) + l;
    return out;
}

} // namespace

// addColumn() and QFETCH carry the steps as a metatype. The macro specialises a Qt template and so
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestCalibrationCore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the _data function first, then the slot of the same name once for each row it
    // added.
    void runsOnAVirtualClock_data();
    void runsOnAVirtualClock();
    void itemsComeInTheMotorsOrder_data();
    void itemsComeInTheMotorsOrder();
    void commandAgainOnlyWhileRunning();
};

void TestCalibrationCore::runsOnAVirtualClock_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("lines");

    // Byte 0 is the state, byte 1 the code 34, byte 2 the item and the last five its data. 10 20
    // reads as 0x1020 = 4128; 12 34 56 78 9A splits into 12-bit values 0x123, 0x456 and 0x789, so
    // 291, 1110 and 1929, with the last half byte unused. The serial number 0c1fffff is 12, 31 and
    // 65535 in hex. The success status is repeated after the stop, which would otherwise be the
    // last text shown.
    QTest::newRow("success")
        << QList<Step>{startAt(0, {1, 12, 31, 65535}), replyAt(100, "02 34 00 00 00 00 00 00"),
                       replyAt(200, "03 34 05 00 10 20 00 00"),
                       replyAt(300, "04 34 03 12 34 56 78 9A")}
        << QStringList{
               "@0 send 381 01 34 00 00 00 00 00 00",
               "@0 status 标定中...",
               "@0 log [电机校准] 启动生产标定: 产品代码=1, SN=0c1fffff",
               "@100 status 接受指令",
               "@100 step 等待中",
               "@100 detail data4-8: 00 00 00 00 00",
               "@100 log [电机校准] 状态=接受指令, 当前项=等待中, data4-8: 00 00 00 00 00",
               "@200 status 标定进行中",
               "@200 step 角度线性化",
               "@200 detail 主编码器角度=4128",
               "@200 log [电机校准] 状态=标定进行中, 当前项=角度线性化, 主编码器角度=4128",
               "@300 status 标定成功",
               "@300 step 相序辨识",
               "@300 detail Ia=291, Ib=1110, Ic=1929",
               "@300 log [电机校准] 状态=标定成功, 当前项=相序辨识, Ia=291, Ib=1110, Ic=1929",
               "@300 status 已停止",
               "@300 log [电机校准] 生产标定已停止",
               "@300 status 标定成功",
               "@300 log [电机校准] 生产标定成功完成!",
               "@300 finished success 标定成功"};
    // The two bytes after the item are error bits: 05 has bits 0 and 2 set, giving phases A and C,
    // and 02 has bit 1 set, giving the encoder noise. Their texts are joined with "; ".
    QTest::newRow("the motor reports a failure")
        << QList<Step>{startAt(0), replyAt(50, "05 34 02 05 02 00 00 00")}
        << kStarted + at(50, {"status 标定失败", "step 硬件检测",
                              "detail A相电流传感器幅值错误; C相电流传感器幅值错误; 编码器噪声错误",
                              "log [电机校准] 状态=标定失败, 当前项=硬件检测, "
                              "A相电流传感器幅值错误; C相电流传感器幅值错误; 编码器噪声错误",
                              "status 已停止", "log [电机校准] 生产标定已停止", "status 标定失败",
                              "log [电机校准] 生产标定失败!", "finished failure 标定失败"});
    // At 3000 the silence is exactly 3 s and not yet past it, so the run ends one tick of 100 ms
    // later, at 3100.
    QTest::newRow("no reply: the first tick past 3 s ends it")
        << QList<Step>{startAt(0)} << kStarted + at(3100, kSilent);
    // Had one of these frames at 1000 counted as a reply, the end would have moved from 3100 to
    // 4100. They fail in turn on the sender, the length of seven bytes and the code 35.
    QTest::newRow("other motors, short frames and other functions are no sign of life")
        << QList<Step>{startAt(0), replyAt(1000, "03 34 05 00 10 20 00 00", 0x782),
                       replyAt(1000, "03 34 05 00 10 20 00"),
                       replyAt(1000, "03 35 05 00 10 20 00 00")}
        << kStarted + at(3100, kSilent);
    // Silence now counts from 2950, so the limit is 5950 and the next tick, 6000, ends the run.
    // The ticks still count from the start: restarted by the reply, they would have ended it at
    // 6050.
    QTest::newRow("a reply restarts the silence; unknown codes keep the run")
        << QList<Step>{startAt(0), replyAt(2950, "07 34 07 01 02 03 0A FF")}
        << kStarted +
               at(2950, {"status 未知状态", "step 未知项", "detail data4-8: 01 02 03 0a ff",
                         "log [电机校准] 状态=未知状态, 当前项=未知项, data4-8: 01 02 03 0a ff"}) +
               at(6000, kSilent);
    // The run was started for motor 1, but with motor 2 selected its success frame at 10 is
    // ignored and the one from 0x782 at 20 ends the run.
    QTest::newRow("the selected motor is read for every frame")
        << QList<Step>{startAt(0), replyAt(10, "04 34 00 00 00 00 00 00", 0x781, 2),
                       replyAt(20, "04 34 00 00 00 00 00 00", 0x782, 2)}
        << kStarted +
               at(20, {"status 标定成功", "step 等待中", "detail data4-8: 00 00 00 00 00",
                       "log [电机校准] 状态=标定成功, 当前项=等待中, data4-8: 00 00 00 00 00",
                       "status 已停止", "log [电机校准] 生产标定已停止", "status 标定成功",
                       "log [电机校准] 生产标定成功完成!", "finished success 标定成功"});
    // The second cancel finds no run and adds no line, and nothing follows up to 20000, so no
    // watchdog is left behind.
    QTest::newRow("cancelled: stopped, and the watchdog with it")
        << QList<Step>{startAt(0), cancelAt(500), cancelAt(600)}
        << kStarted + at(500, {"status 已停止", "log [电机校准] 生产标定已停止",
                               "finished stopped 已停止"});
    // The first run is finished before the second sends, all at 500, so each start gets its own
    // end. The new silence counts from 500: 3500 is exactly 3 s, and 3600 is the first tick past
    // it.
    QTest::newRow("a second start stops the first and sends again")
        << QList<Step>{startAt(0), startAt(500, {2, 3, 4, 5})}
        << kStarted +
               at(500, {"status 已停止", "log [电机校准] 生产标定已停止", "finished stopped 已停止",
                        "send 381 01 34 00 00 00 00 00 00", "status 标定中...",
                        "log [电机校准] 启动生产标定: 产品代码=2, SN=03040005"}) +
               at(3600, kSilent);
    // Without a write the run still starts and reports as usual, and the watchdog ends it like any
    // other silent run.
    QTest::newRow("nothing sent when the channel is not usable")
        << QList<Step>{startAt(0, {}, false)} << kStarted.mid(1) + at(3100, kSilent);
    QTest::newRow("replies with no run change nothing")
        << QList<Step>{replyAt(0, "04 34 00 00 00 00 00 00"), cancelAt(10)} << QStringList{};
}

void TestCalibrationCore::runsOnAVirtualClock() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, lines);
    Run run;
    // 20000 is far beyond the latest end in the table, at 6000, so a timer still armed would show
    // up as extra lines.
    run.play(steps, 20000);
    QCOMPARE(run.lines, lines);
    QVERIFY(!run.core.isRunning());
}

void TestCalibrationCore::itemsComeInTheMotorsOrder_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("boards");

    // The items report under the codes 2, 3, 5, 6 and 9, which is their order on the board. An
    // item counts as passed once the next one runs, and success passes the last. The full board
    // comes twice, for the frame and for the end of the run.
    QTest::newRow("every item passes")
        << QList<Step>{startAt(0),
                       replyAt(1, "03 34 02 00 00 00 00 00"),
                       replyAt(2, "03 34 03 00 00 00 00 00"),
                       replyAt(3, "03 34 05 00 00 00 00 00"),
                       replyAt(4, "03 34 06 00 00 00 00 00"),
                       replyAt(5, "03 34 09 00 00 00 00 00"),
                       replyAt(6, "04 34 00 00 00 00 00 00")}
        << QStringList{"-----", "R----", "PR---", "PPR--", "PPPR-", "PPPPR", "PPPPP", "PPPPP"};
    // The failure carries item 0, so it falls on the item last seen running, the second. The first
    // keeps its pass.
    QTest::newRow("a failure naming no item fails the running one")
        << QList<Step>{startAt(0), replyAt(1, "03 34 02 00 00 00 00 00"),
                       replyAt(2, "03 34 03 00 00 00 00 00"), replyAt(3, "05 34 00 00 00 00 00 00")}
        << QStringList{"-----", "R----", "PR---", "PF---", "PF---"};
    // The run's first report is already item 5, the third on the board. The two before it were
    // never reported and stay '-' instead of being taken as passed.
    QTest::newRow("a failure naming its item")
        << QList<Step>{startAt(0), replyAt(1, "03 34 05 00 00 00 00 00"),
                       replyAt(2, "05 34 05 00 00 00 00 00")}
        << QStringList{"-----", "--R--", "--F--", "--F--"};
    // The reply at 1 puts the interruption at the 3100 tick, before the new start at 4000 clears
    // the board. That second run gets no reply and ends with nothing running, hence the second
    // empty board.
    QTest::newRow("interrupted by silence, then a new run starts from nothing")
        << QList<Step>{startAt(0), replyAt(1, "03 34 02 00 00 00 00 00"), startAt(4000)}
        << QStringList{"-----", "R----", "I----", "-----", "-----"};
    QTest::newRow("interrupted by the operator")
        << QList<Step>{startAt(0), replyAt(1, "03 34 03 00 00 00 00 00"), cancelAt(2)}
        << QStringList{"-----", "-R---", "-I---"};
}

void TestCalibrationCore::itemsComeInTheMotorsOrder() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, boards);
    Run run;
    // Has to reach beyond 7100, where the run started at 4000 ends by silence and gives its last
    // board.
    run.play(steps, 10000);
    QCOMPARE(run.boards, boards);
}

// The command can be repeated during a run but not before its start or after its cancel. It goes
// to the motor given in the call: the run is for 1, yet sendCommand(3) uses 0x380 + 3 = 0x383.
void TestCalibrationCore::commandAgainOnlyWhileRunning() {
    CalibrationCore core;
    QVERIFY(core.sendCommand(1).isEmpty());
    core.start({}, 1, true, 0);
    const CalibrationCore::Actions again = core.sendCommand(3);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].canId, 0x383u);
    QCOMPARE(again[0].data, hexBytes("01 34 00 00 00 00 00 00"));
    core.cancel();
    QVERIFY(core.sendCommand(1).isEmpty());
}

// No application object is needed: time comes from the virtual clock, and nothing here waits on an
// event loop.
QTEST_APPLESS_MAIN(TestCalibrationCore)
#include "tst_calibrationcore.moc"
