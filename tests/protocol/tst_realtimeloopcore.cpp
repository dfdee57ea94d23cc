// Real-time control's timing without a clock or a bus: the core on a virtual
// clock that keeps its armed timers, so the tick period, the watchdog and
// what a run sends are tables of events and times.
#include "realtimeloopcore.h"

#include <QTest>

#include <cmath>
#include <map>

using Action = RealtimeLoopCore::Action;
using RealtimeFrames::Fields;

namespace {

// A command frame with the virtual time, in milliseconds, at which the core asked for it.
struct Sent {
    qint64 at;
    uint canId;
    QByteArray data;
};

struct Reported {
    qint64 at;
    RealtimeEvent event;
};

// Plays the shell around a core: timers on a virtual clock, sends and
// reports kept with the time they happened.
struct Clock {
    // `due` is an absolute time on the virtual clock, while `ms` keeps the interval so that a
    // repeating timer can be moved on.
    struct Armed {
        qint64 due;
        int ms;
        bool repeating;
    };

    RealtimeLoopCore core;
    qint64 now = 0;
    // One entry per timer, so starting an armed timer replaces its due time and never leaves two
    // expiries pending. An empty map means the core has stopped everything it started.
    std::map<RealtimeTimer, Armed> armed;
    QList<Sent> sent;
    QList<Reported> reported;
    QStringList log;

    // Carries out the core's actions in the order given, all stamped with the current `now`. The
    // core only returns what it wants done, so a result that is not passed through here has no
    // effect on timers or lists.
    void run(const RealtimeLoopCore::Actions &actions) {
        for (const Action &a : actions) {
            switch (a.kind) {
            case Action::Send:
                sent << Sent{now, a.canId, a.data};
                break;
            case Action::StartTimer:
                armed[a.timer] = Armed{now + a.ms, a.ms, a.repeating};
                break;
            case Action::StopTimer:
                armed.erase(a.timer);
                break;
            case Action::Emit:
                reported << Reported{now, a.event};
                break;
            case Action::Log:
                log << a.text;
                break;
            }
        }
    }

    // Runs every timer due until `t`, in time order.
    void advanceTo(qint64 t) {
        for (;;) {
            auto next = armed.end();
            for (auto it = armed.begin(); it != armed.end(); ++it) {
                // The strict < keeps the first entry on a tie, which is the lower RealtimeTimer
                // key of the map. The watchdog table relies on this at 2000 ms, where a last
                // command is still expected in the millisecond the run stops.
                if (it->second.due <= t &&
                    (next == armed.end() || it->second.due < next->second.due))
                    next = it;
            }
            if (next == armed.end())
                break;
            // The key is copied out because erasing a one-shot timer invalidates the iterator.
            const RealtimeTimer timer = next->first;
            // The clock stands at the due time, not at `t`, while the core runs, so sends and
            // reports get the time they would really have.
            now = next->second.due;
            // The timer is moved on or removed before the core hears of it. Done afterwards, it
            // would undo a StopTimer or a restart asked for by that very expiry. Counting from the
            // old due time keeps the ticks at exact multiples of the period.
            if (next->second.repeating)
                next->second.due += next->second.ms;
            else
                armed.erase(next);
            run(core.expired(timer));
        }
        now = t;
    }

    void start(int mode, const Fields &fields, uint8_t node = 1, float kt = 1.0f) {
        run(core.start(mode, node, fields, kt));
    }
    // Timers due at `t` run before the frame is delivered, so a frame arriving in the very
    // millisecond the watchdog expires comes too late to save the run.
    void frameAt(qint64 t, uint canId, const QByteArray &data) {
        advanceTo(t);
        run(core.frame(canId, data));
    }

    QList<qint64> sendTimes() const {
        QList<qint64> times;
        for (const Sent &s : sent)
            times << s.at;
        return times;
    }
    QList<RealtimeEvent::Kind> kinds() const {
        QList<RealtimeEvent::Kind> k;
        for (const Reported &r : reported)
            k << r.event.kind;
        return k;
    }
    // Returns the newest report of that kind, or nullptr if there is none. The pointer leads into
    // `reported`, so use it before the next action appends to the list.
    const RealtimeEvent *last(RealtimeEvent::Kind kind) const {
        for (auto it = reported.crbegin(); it != reported.crend(); ++it) {
            if (it->event.kind == kind)
                return &it->event;
        }
        return nullptr;
    }
};

// With kt 1 this decodes to position 3.1415, torque 100, velocity 2.30 and winding temperature 40.
const QByteArray kFeedback1 = QByteArray::fromHex("003fff6400e80328");
const QByteArray kMismatch = QByteArray::fromHex("ff00ff0000000000");

// Starts at 50 because the first command goes out one period after the start, not with it. `end`
// is included: 1000 gives twenty times.
QList<qint64> every50Until(qint64 end) {
    QList<qint64> times;
    for (qint64 t = 50; t <= end; t += 50)
        times << t;
    return times;
}

} // namespace

// This has to stand outside the unnamed namespace, since the macro specialises a Qt template at
// global scope.
Q_DECLARE_METATYPE(Fields)

class TestRealtimeLoopCore : public QObject {
    Q_OBJECT

private slots:
    void commandEveryTickPerMode_data();
    void commandEveryTickPerMode();
    void inputChangedMidRun();
    void watchdog_data();
    void watchdog();
    void modeMismatch_data();
    void modeMismatch();
    void feedbackDecodedWithItsSetpoint();
    void nothingSentOnceStopped();
    void startAndStopOnlyOnce();
};

// The identifiers are those of node 1, the default of Clock::start: the mode's base with 1 in its
// low bits.
void TestRealtimeLoopCore::commandEveryTickPerMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("current") << 0 << Fields{2, 1, 0.1f, 0, 0} << 0x081u
                             << QByteArray::fromHex("8360001000028000");
    QTest::newRow("velocity") << 1 << Fields{10, 10, 0.5f, 0.2f, 0} << 0x081u
                              << QByteArray::fromHex("90f000a000088000");
    QTest::newRow("single position") << 2 << Fields{3.1415927f, 50, 0, 0.3f, 0} << 0x101u
                                     << QByteArray::fromHex("3fff032001338000");
    QTest::newRow("three-loop") << 3 << Fields{1, 100, 10, 3000, 0.5f} << 0x181u
                                << QByteArray::fromHex("145ffffc00640028");
    QTest::newRow("mit") << 4 << Fields{0, 0, 20, 0.4f, 0} << 0x201u
                         << QByteArray::fromHex("0000800800140002");
}

// Without feedback the run lasts 1001 ms: twenty commands, 50 ms apart.
void TestRealtimeLoopCore::commandEveryTickPerMode() {
    QFETCH(int, mode);
    QFETCH(Fields, fields);
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    Clock c;
    c.start(mode, fields);
    // at() throws when the timer is not armed, so this also checks that the start armed the tick.
    QCOMPARE(c.armed.at(RealtimeTimer::Tick).ms, RealtimeLoopCore::kTickMs);
    QVERIFY(c.armed.at(RealtimeTimer::Tick).repeating);
    // Going well past the watchdog's end shows that the repeating tick stops with the run;
    // otherwise sends would continue up to 3000.
    c.advanceTo(3000);
    QCOMPARE(c.sendTimes(), every50Until(1000));
    for (const Sent &s : c.sent) {
        QCOMPARE(s.canId, canId);
        QCOMPARE(s.data.toHex(), data.toHex());
    }
}

// Mode and fields take effect at the next tick; the node stays the run's.
void TestRealtimeLoopCore::inputChangedMidRun() {
    Clock c;
    c.start(1, Fields{10, 10, 0.5f, 0.2f, 0}, 5);
    c.advanceTo(120);
    // setInput is called without run(): it only stores values for the next tick. Ticks fall at 50,
    // 100, 150 and 200, so the change at 120 first shows in sent[2] and the one at 170 in sent[3].
    c.core.setInput(1, Fields{10, 10, 0.5f, 0.2f, 0.25f}, 1.0f);
    c.advanceTo(170);
    c.core.setInput(2, Fields{3.1415927f, 50, 0, 0.3f, 0}, 1.0f);
    c.core.setInput(9, Fields{3.1415927f, 50, 0, 0.3f, 0}, 1.0f); // no such mode: kept
    c.advanceTo(200);
    // Still one command per tick, so a change of input neither sends a frame of its own nor shifts
    // the timer.
    QCOMPARE(c.sent.size(), 4);
    QCOMPARE(c.sent[1].data.toHex(), QByteArray("90f000a000088000"));
    QCOMPARE(c.sent[2].data.toHex(), QByteArray("90f000a00008a000"));
    QCOMPARE(c.sent[2].canId, 0x085u);
    // Mode 2 moves the base from 0x080 to 0x100, while node 5 from the start stays in the low
    // bits.
    QCOMPARE(c.sent[3].canId, 0x105u);
    QCOMPARE(c.sent[3].data.toHex(), QByteArray("3fff032001338000"));
}

// `stoppedAt` is the last accepted frame plus 1001 ms, or 1001 when none was accepted. Frames at
// 500, 1400 and 2000 therefore end the run at 3001, and a rejected frame at 999 leaves it at 1001.
void TestRealtimeLoopCore::watchdog_data() {
    QTest::addColumn<QList<qint64>>("feedbackAt");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("stoppedAt");
    QTest::newRow("silent") << QList<qint64>{} << 0x481u << kFeedback1 << qint64(1001);
    QTest::newRow("999 ms keeps it") << QList<qint64>{999} << 0x481u << kFeedback1 << qint64(2000);
    QTest::newRow("each frame restarts it")
        << QList<qint64>{500, 1400, 2000} << 0x501u << kFeedback1 << qint64(3001);
    QTest::newRow("0x400 + node") << QList<qint64>{999} << 0x401u << kFeedback1 << qint64(2000);
    QTest::newRow("another node") << QList<qint64>{999} << 0x482u << kFeedback1 << qint64(1001);
    QTest::newRow("a request") << QList<qint64>{999} << 0x381u << kFeedback1 << qint64(1001);
    QTest::newRow("a reply") << QList<qint64>{999} << 0x781u << kFeedback1 << qint64(1001);
    QTest::newRow("status frame") << QList<qint64>{999} << 0x181u << kFeedback1 << qint64(1001);
    QTest::newRow("seven bytes") << QList<qint64>{999} << 0x481u << kFeedback1.left(7)
                                 << qint64(1001);
}

void TestRealtimeLoopCore::watchdog() {
    QFETCH(QList<qint64>, feedbackAt);
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(qint64, stoppedAt);
    Clock c;
    c.start(1, Fields{});
    for (qint64 t : feedbackAt)
        c.frameAt(t, canId, data);
    // One millisecond earlier the run must still be alive, which together with the time of the
    // last report pins the expiry exactly.
    c.advanceTo(stoppedAt - 1);
    QVERIFY(c.core.isRunning());
    // The extra five seconds would reveal a timer left armed or a second warning.
    c.advanceTo(stoppedAt + 5000);
    QVERIFY(!c.core.isRunning());
    QVERIFY(c.armed.empty());
    const RealtimeEvent *warning = c.last(RealtimeEvent::Warning);
    QVERIFY(warning);
    QCOMPARE(c.reported.last().at, stoppedAt);
    // Stopped has to come before the warning, so whoever shows the warning already finds the run
    // ended.
    QCOMPARE(c.kinds().mid(c.kinds().size() - 2),
             (QList<RealtimeEvent::Kind>{RealtimeEvent::Stopped, RealtimeEvent::Warning}));
    QCOMPARE(warning->title, QStringLiteral("电机断联"));
    QCOMPARE(warning->text, QStringLiteral("连续1秒未接收到电机回包，实时控制已中断！"));
    // Integer division gives the last tick not later than the stop: 3001 / 50 * 50 is 3000. For
    // 2000 it is 2000 itself, so the tick comes before the watchdog there.
    QCOMPARE(c.sent.last().at, stoppedAt / 50 * 50);
}

void TestRealtimeLoopCore::modeMismatch_data() {
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("stops");
    QTest::newRow("own node") << 0x401u << kMismatch << true;
    QTest::newRow("any node of 0x4xx") << 0x4A7u << kMismatch << true;
    QTest::newRow("seven bytes") << 0x401u << kMismatch.left(7) << false;
    QTest::newRow("outside 0x4xx") << 0x501u << kMismatch << false;
}

void TestRealtimeLoopCore::modeMismatch() {
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(bool, stops);
    Clock c;
    // This moves the clock to 10 before the start, so the run's ticks fall at 60 and 110 and the
    // frame at 120 meets a run that has already sent.
    c.frameAt(10, canId, data); // stopped: ignored
    QVERIFY(c.reported.isEmpty());
    c.start(1, Fields{});
    c.frameAt(120, canId, data);
    QCOMPARE(!c.core.isRunning(), stops);
    if (!stops)
        return;
    // The exact list also rules out a Feedback event: 0x401 is a feedback identifier of node 1, so
    // the mismatch has to be recognised first and not decoded as measured values.
    QCOMPARE(c.kinds(), (QList<RealtimeEvent::Kind>{RealtimeEvent::Started, RealtimeEvent::Stopped,
                                                    RealtimeEvent::Warning}));
    QCOMPARE(c.reported.last().event.title, QStringLiteral("控制模式不匹配"));
    QCOMPARE(c.reported.last().event.text,
             QStringLiteral("电机反馈控制模式不匹配，实时控制已中断！"));
    QVERIFY(c.armed.empty());
}

// A feedback frame answers the last command's set point: none before the
// first tick, and none of the run's quantity once the mode changed, even back.
void TestRealtimeLoopCore::feedbackDecodedWithItsSetpoint() {
    Clock c;
    c.start(1, Fields{2.5f, 10, 0.5f, 0.2f, 0}, 1, 1.0f);
    // The first tick is due at 50, so at 10 no command has gone out; the values are decoded all
    // the same and only the set point is NaN.
    c.frameAt(10, 0x501, kFeedback1);
    const RealtimeEvent *first = c.last(RealtimeEvent::Feedback);
    QVERIFY(first && std::isnan(first->setpoint));
    QVERIFY(std::abs(first->feedback.position - 3.1415f) < 1e-3f);
    QCOMPARE(first->feedback.torque, 100.0f);
    QVERIFY(std::abs(first->feedback.velocity - 2.30f) < 0.01f);
    QCOMPARE(first->feedback.windingTemp, 40.0f);

    // The new kt of 0.5 halves the decoded torque from 100 to 50, and the tick at 50 has now sent
    // the set point 2.5.
    c.core.setInput(1, Fields{2.5f, 10, 0.5f, 0.2f, 0}, 0.5f);
    c.frameAt(60, 0x481, kFeedback1);
    QCOMPARE(c.last(RealtimeEvent::Feedback)->setpoint, 2.5f);
    QCOMPARE(c.last(RealtimeEvent::Feedback)->feedback.torque, 50.0f);

    // Mode 2 goes out with the tick at 100 and mode 1 again with the one at 150. The frame at 160
    // thus follows a velocity command once more, yet its set point must stay NaN for the rest of
    // the run.
    c.core.setInput(2, Fields{2.5f, 10, 0.5f, 0.2f, 0}, 1.0f);
    c.frameAt(110, 0x481, kFeedback1);
    c.core.setInput(1, Fields{2.5f, 10, 0.5f, 0.2f, 0}, 1.0f);
    c.frameAt(160, 0x481, kFeedback1);
    QVERIFY(std::isnan(c.last(RealtimeEvent::Feedback)->setpoint));
}

// Once stopped, by hand or by a warning, a late expiry or a frame sends and
// reports nothing: a box shown for the warning sits over a silent bus.
void TestRealtimeLoopCore::nothingSentOnceStopped() {
    Clock c;
    c.start(1, Fields{});
    // The mismatch comes at 30, before the first tick, so this run ends without having sent a
    // command.
    c.frameAt(30, 0x401, kMismatch);
    const int sent = c.sent.size();
    const int reported = c.reported.size();
    // The expiries are handed to the core directly: the stop cleared the armed timers, so
    // advanceTo() would not deliver them. It stands for a timer event already queued when the run
    // stopped.
    c.run(c.core.expired(RealtimeTimer::Tick));
    c.run(c.core.expired(RealtimeTimer::Watchdog));
    c.frameAt(2000, 0x481, kFeedback1);
    c.frameAt(2100, 0x401, kMismatch);
    QCOMPARE(c.sent.size(), sent);
    QCOMPARE(c.reported.size(), reported);

    c.start(1, Fields{});
    c.run(c.core.stop());
    c.run(c.core.expired(RealtimeTimer::Watchdog));
    // The addresses are compared: the newest Stopped must be the very last report, so the late
    // watchdog has added neither a warning nor another stop.
    QCOMPARE(c.last(RealtimeEvent::Stopped), &c.reported.last().event);
}

void TestRealtimeLoopCore::startAndStopOnlyOnce() {
    Clock c;
    c.run(c.core.stop());
    QVERIFY(c.reported.isEmpty());
    c.start(3, Fields{}, 7);
    c.start(1, Fields{}, 2); // running: the run keeps its mode and node
    // Mode 9 is refused here too, and the single Started event shows that neither later call began
    // a second run.
    c.run(c.core.start(9, 1, Fields{}, 1.0f));
    QCOMPARE(c.reported.size(), 1);
    QCOMPARE(c.reported[0].event.mode, 3);
    QCOMPARE(c.reported[0].event.nodeId, uint8_t(7));
    c.advanceTo(50);
    QCOMPARE(c.sent.last().canId, 0x187u);
    c.run(c.core.stop());
    c.run(c.core.stop());
    QCOMPARE(c.kinds(),
             (QList<RealtimeEvent::Kind>{RealtimeEvent::Started, RealtimeEvent::Stopped}));
    // The refused starts and the repeated stop must leave no line in the log either. The texts are
    // compared in full, mode number included.
    QCOMPARE(c.log, (QStringList{QStringLiteral("[MotorControlPage] 实时控制已启动, 模式=3"),
                                 QStringLiteral("[MotorControlPage] 实时控制已停止")}));
    // A fresh core is needed: on `c` a refusal could be due to its earlier run, while here only
    // the invalid mode -1 can be the reason.
    Clock never;
    never.run(never.core.start(-1, 1, Fields{}, 1.0f));
    QVERIFY(never.reported.isEmpty() && !never.core.isRunning());
}

QTEST_APPLESS_MAIN(TestRealtimeLoopCore)
#include "tst_realtimeloopcore.moc"
