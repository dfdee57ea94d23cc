// The command queue's pacing, release by reply, pending replies and reply
// watch on a virtual clock: tables of steps, and what went out or was
// reported, at which millisecond.
#include "commandqueuecore.h"
#include "motorcodec.h"
#include "testbus.h"

#include <QTest>

#include <map>

using Pending = CommandQueueCore::Pending;
using PendingReplies = CommandQueueCore::PendingReplies;
using Timer = CommandQueueCore::Timer;
using Action = CommandQueueCore::Action;
using Event = CommandQueueCore::Event;

namespace {

// The replies the controller's commands of a code await.
Pending pendingOf(uint8_t func) {
    // 0xB0 and 0xB8 share one flag, so a refused write of one has to leave it set while the other
    // is still awaited. Codes such as 48 are watched for a reply but set no flag.
    switch (func) {
    case 0xB0:
    case 0xB8:
        return Pending::PidSet;
    case 0xBB:
        return Pending::PidSave;
    case 0xBE:
        return Pending::MaxVelocitySet;
    case 0x10:
        return Pending::DeviceId;
    default:
        return Pending::None;
    }
}

// Lower case without a prefix or padding, the form of identifiers and codes in the expected
// traces, as in "381:48".
QString hex(uint value) {
    return QString::number(value, 16);
}

// Plays the controller around a core: keeps the armed timers and the time,
// and gives each Send the adapter's verdict, at once or, while a box is
// open over a refused write, after later events.
struct Driver {
    CommandQueueCore core;
    qint64 now = 0;
    // The motor that new frames are addressed to and that received frames are judged against.
    // Changing it doesn't touch frames already queued.
    uint8_t selected = 1;
    bool accept = true;
    // Applies to one write: apply() clears it as it puts that write's verdict aside.
    bool holdNext = false;
    QList<bool> held; // verdicts not yet given, innermost last
    // One deadline per timer, so starting a timer that is already armed replaces its deadline.
    std::map<Timer, qint64> due;
    QStringList trace;

    // Carries out the core's actions in order. A verdict given at once makes the core return more
    // actions, which are applied inside this call before the rest of the outer list. The send is
    // traced before its verdict, so "send" stands ahead of "unsent" at the same millisecond.
    void apply(const CommandQueueCore::Actions &actions) {
        for (const Action &a : actions) {
            switch (a.kind) {
            case Action::Send:
                trace << QStringLiteral("%1 send %2:%3")
                             .arg(now)
                             .arg(hex(a.canId), hex(MotorCodec::functionCode(a.data)));
                // The verdict kept is the one in force at the write, so a later "accept" doesn't
                // change it. std::exchange clears the request in the same step, and the next write
                // gets its answer at once again.
                if (std::exchange(holdNext, false))
                    held.append(accept);
                else
                    apply(core.written(accept, now));
                break;
            case Action::StartTimer:
                due[a.timer] = now + a.ms;
                break;
            case Action::StopTimer:
                due.erase(a.timer);
                break;
            case Action::Emit:
                trace << QStringLiteral("%1 %2 %3:%4")
                             .arg(now)
                             .arg(a.event.kind == Event::ReplyMissing ? "missing" : "unsent")
                             .arg(a.event.devId)
                             .arg(hex(a.event.func));
                break;
            case Action::Log:
                break;
            }
        }
    }

    // Fires the timers due up to and including t, earliest first, each at its own deadline. The
    // search starts over after each one because the core may have armed or stopped others
    // meanwhile. A timer re-armed with 0 ms each time would keep this loop from ending.
    void advanceTo(qint64 t) {
        for (;;) {
            const auto next = std::min_element(
                due.begin(), due.end(), [](auto &l, auto &r) { return l.second < r.second; });
            if (next == due.end() || next->second > t)
                break;
            const Timer timer = next->first;
            now = next->second;
            // Removed before the core hears of it: expired() may arm the same timer again, and
            // erasing afterwards would lose the new deadline.
            due.erase(next);
            apply(core.expired(timer, now));
        }
        // Time reaches t even if nothing was due, so the next step happens at t and not at the
        // last deadline.
        now = t;
    }

    // "w<code>": a watched write of that code to the selected motor;
    // "q<code>": an unwatched read; "@<t>": time passes to t;
    // "r<id> <bytes>": a frame received; "a<dev>:<code>": an answer the
    // shell matched; "s<dev>": another motor selected; "refuse"/"accept":
    // the adapter's verdicts from now on; "hold": the next write's verdict
    // waits for "give".
    void step(const QString &s) {
        const QString arg = s.mid(1);
        // The whole words are compared before the single letters, because "refuse" and "accept"
        // begin with the letters for a received frame and an answer.
        if (s == QLatin1String("refuse") || s == QLatin1String("accept")) {
            accept = s == QLatin1String("accept");
        } else if (s == QLatin1String("hold")) {
            holdNext = true;
        } else if (s == QLatin1String("give")) {
            // Gives the most recently held verdict first, as nested boxes close from the inside
            // out. It needs a write held before it; takeLast() requires a list that isn't empty.
            apply(core.written(held.takeLast(), now));
        } else if (s.startsWith(QLatin1Char('@'))) {
            advanceTo(arg.toLongLong());
        } else if (s.startsWith(QLatin1Char('w')) || s.startsWith(QLatin1Char('q'))) {
            const bool watched = s.startsWith(QLatin1Char('w'));
            const auto func = uint8_t(arg.toUInt(nullptr, 16));
            const QByteArray payload(1, char(func == 0x10 ? 5 : 0)); // a change to motor 5
            CommandQueueCore::QueuedFrame f;
            // The identifier is fixed here, at queueing, from the motor selected now: 0x380 | 2 =
            // 0x382. A later "s" step leaves it as it is.
            f.canId = 0x380u | selected;
            // The first argument is 1 for a write and 0 for a read. Only a watched frame also gets
            // a pending flag and the motor whose answer is awaited.
            f.data = MotorCodec::request(watched ? 1 : 0, func, payload);
            f.pending = watched ? pendingOf(func) : Pending::None;
            if (watched)
                f.watchedFor = selected;
            apply(core.enqueue(f));
        } else if (s.startsWith(QLatin1Char('r'))) {
            // The part before the first space is the identifier in hex, the rest the data. "r781"
            // alone gives a frame without bytes.
            const uint id = arg.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16);
            const QByteArray bytes = hexBytes(qPrintable(arg.section(QLatin1Char(' '), 1)));
            apply(core.frame(id, bytes, selected, now));
        } else if (s.startsWith(QLatin1Char('a'))) {
            // The motor number is decimal and the code hex, so "a1:10" is code 0x10 from motor 1.
            apply(core.answered(uint8_t(arg.section(QLatin1Char(':'), 0, 0).toUInt()),
                                uint8_t(arg.section(QLatin1Char(':'), 1).toUInt(nullptr, 16)),
                                now));
        } else if (s.startsWith(QLatin1Char('s'))) {
            selected = uint8_t(arg.toUInt());
        } else {
            // QFAIL returns from step() alone: the row is marked as failed, but the caller still
            // plays the steps that follow.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + s));
        }
    }
};

} // namespace

class TestCommandQueueCore : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void pendingReplies_data();
    void pendingReplies();
    void idleOnceDrained();
};

void TestCommandQueueCore::steps_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("trace");
    using L = QStringList;

    // Pacing and release.
    QTest::newRow("paced 150 ms without replies")
        << L{"w48", "w49", "q19", "@400"}
        << L{"0 send 381:48", "150 send 381:49", "300 send 381:19"};
    // The second frame leaves at 20 instead of 150. Running on to 200 shows that it isn't sent
    // again when the old pace would have been up.
    QTest::newRow("the selected motor's reply releases the next frame at once")
        << L{"w48", "w49", "@20", "r781 02 48", "@200"} << L{"0 send 381:48", "20 send 381:49"};
    QTest::newRow("a reply of any code releases")
        << L{"q19", "q22", "@20", "r781 03 77"} << L{"0 send 381:19", "20 send 381:22"};
    // The release at 20 starts the pace anew, so the third frame follows at 20 + 150 = 170, not at
    // 150 or 300.
    QTest::newRow("one reply releases one frame")
        << L{"q19", "q22", "q21", "@20", "r781 02 19 01 02 00 0F 00 00", "@30", "@200"}
        << L{"0 send 381:19", "20 send 381:22", "170 send 381:21"};
    QTest::newRow("another motor's reply releases nothing")
        << L{"q19", "q22", "@20", "r782 02 19 01 02 00 0F 00 00", "@150"}
        << L{"0 send 381:19", "150 send 381:22"};
    // 1781 has the same low 11 bits as 781, so an identifier cut to 11 bits would wrongly release
    // the next frame. 381 is the command's own identifier.
    QTest::newRow("frames that are no reply release nothing")
        << L{"q19", "q22", "@20", "r381 02 19", "r181 02 19", "r1781 02 19", "r700 02 19", "@150"}
        << L{"0 send 381:19", "150 send 381:22"};
    // One byte has no code, no bytes has nothing at all, and the code 19 comes with six bytes here
    // against eight in the rows where it releases.
    QTest::newRow("a reply too short for its code releases nothing")
        << L{"q19", "q22", "@20", "r781 02", "r781", "r781 02 19 01 02 00 0F", "@150"}
        << L{"0 send 381:19", "150 send 381:22"};
    // With motor 2 selected, the reply from motor 1 at 20 releases nothing and the one from motor
    // 2 at 30 does. Frame 22 still goes to 381, where it was queued; 21 was queued after the
    // change and goes to 382 at 30 + 150 = 180.
    QTest::newRow("the motor selected now releases, frames keep their identifier")
        << L{"q19",
             "q22",
             "s2",
             "@20",
             "r781 02 19 01 02 00 0F 00 00",
             "@30",
             "r782 02 19 01 02 00 0F 00 00",
             "q21",
             "@200"}
        << L{"0 send 381:19", "30 send 381:22", "180 send 382:21"};
    // The reply at 20 isn't saved up as a release: 22 doesn't leave together with 19 at 30 but
    // waits for the reply at 40.
    QTest::newRow("a reply to an idle queue holds nothing back")
        << L{"@20", "r781 02 19 01 02 00 0F 00 00", "@30", "q19", "q22",
             "@40", "r781 02 19 01 02 00 0F 00 00"}
        << L{"30 send 381:19", "40 send 381:22"};
    QTest::newRow("a frame queued once idle leaves at once")
        << L{"q19", "@500", "q22"} << L{"0 send 381:19", "500 send 381:22"};
    // A release isn't tied to the frame that was answered. The reply at 160 may belong to 19, yet
    // it lets 21 go 10 ms after 22.
    QTest::newRow("a reply after the pace moved on releases the next")
        << L{"q19", "q22", "q21", "@160", "r781 02 19 01 02 00 0F 00 00", "@200"}
        << L{"0 send 381:19", "150 send 381:22", "160 send 381:21"};

    // Write failures.
    QTest::newRow("a refused write is reported, the next follows the pace")
        << L{"refuse", "w48", "q19", "accept", "w49", "@400"}
        << L{"0 send 381:48", "0 unsent 1:48", "150 send 381:19", "300 send 381:49"};
    QTest::newRow("an unwatched refused write is not reported")
        << L{"refuse", "q19", "@2000"} << L{"0 send 381:19"};
    // The refused write was never on the bus, so no watch starts, and 1000 passes without a
    // "missing".
    QTest::newRow("a refused write awaits no answer")
        << L{"refuse", "w48", "accept", "@5", "r781 02 48", "@2000"}
        << L{"0 send 381:48", "0 unsent 1:48"};
    // The refusal of 48 arrives after 49 has been written, and must still be charged to 48. The
    // watch on 49 stays as it was and runs out at 150 + 1000 = 1150.
    QTest::newRow("refused under a box while the pace writes the next")
        << L{"refuse", "hold", "w48", "accept", "w49", "@150", "give", "@2000"}
        << L{"0 send 381:48", "150 send 381:49", "150 unsent 1:48", "1150 missing 1:49"};

    // The reply watch.
    QTest::newRow("missing after one second, not before")
        << L{"w48", "@999", "@1000"} << L{"0 send 381:48", "1000 missing 1:48"};
    QTest::newRow("answered in time")
        << L{"w48", "@999", "r781 02 48", "@3000"} << L{"0 send 381:48"};
    QTest::newRow("a failed answer is an answer")
        << L{"w48", "@10", "r781 03 48", "@3000"} << L{"0 send 381:48"};
    // Each second counts from the frame's own write and not from its queueing, which was at 0 for
    // all three.
    QTest::newRow("several waiting, each at its own second")
        << L{"w48", "w49", "w24", "@2000"}
        << L{"0 send 381:48",     "150 send 381:49",   "300 send 381:24",
             "1000 missing 1:48", "1150 missing 1:49", "1300 missing 1:24"};
    // The reply at 200 settles the write made at 0. The one made at 150 stays open and is reported
    // at 1150, so nothing appears at 1000.
    QTest::newRow("a reply answers the oldest of its motor and code")
        << L{"w48", "w48", "@200", "r781 02 48", "@2000"}
        << L{"0 send 381:48", "150 send 381:48", "1150 missing 1:48"};
    QTest::newRow("another motor's or code's reply answers nothing")
        << L{"w48", "@10", "r782 02 48", "r781 02 49", "@2000"}
        << L{"0 send 381:48", "1000 missing 1:48"};
    // Releasing follows the selected motor, but an answer is matched to the motor the frame was
    // sent to.
    QTest::newRow("the answer comes from the motor asked, whichever is selected")
        << L{"w48", "s2", "@10", "r781 02 48", "@2000"} << L{"0 send 381:48"};
    QTest::newRow("unwatched commands are never missing")
        << L{"q19", "q22", "@5000"} << L{"0 send 381:19", "150 send 381:22"};
    // For code 10 the matching is reported with "a". It comes at 500, inside the second that began
    // at 0, so nothing is reported missing.
    QTest::newRow("an identifier reply answers only through the shell")
        << L{"w10", "@10", "r781 02 10", "@500", "a1:10", "@2000"} << L{"0 send 381:10"};
    // The report at 1000 closes the wait, and the late reply changes nothing. The queue is idle by
    // then, so 49 leaves at once; its own second would end at 2000, after the row.
    QTest::newRow("a late answer after the report counts no more")
        << L{"w48", "@1000", "r781 02 48", "w49", "@1500"}
        << L{"0 send 381:48", "1000 missing 1:48", "1000 send 381:49"};
}

void TestCommandQueueCore::steps() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, trace);
    Driver d;
    for (const QString &s : std::as_const(steps))
        d.step(s);
    // Compares the whole trace, so an extra or early send fails the row as much as a missing one.
    QCOMPARE(d.trace, trace);
}

// Steps as above; the replies still awaited at the end.
void TestCommandQueueCore::pendingReplies_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("pendingDevId");
    using L = QStringList;
    // No time passes here: BE has gone out while B0 and BB are still queued, and their flags are
    // already set.
    QTest::newRow("marked when queued")
        << L{"wBE", "wB0", "wBB"}
        << int(Pending::MaxVelocitySet | Pending::PidSet | Pending::PidSave) << 0;
    // The 5 is the payload step() puts into a frame of code 10, the new identifier, and not the
    // motor the frame is sent to.
    QTest::newRow("an identifier change awaits the motor asked for")
        << L{"w10"} << int(Pending::DeviceId) << 5;
    QTest::newRow("a reply alone clears nothing: the shell takes the flag")
        << L{"wBE", "@10", "r781 02 BE 00 00 27 10"} << int(Pending::MaxVelocitySet) << 0;
    // BE is refused at 0 and code 10 at 150. The second refusal also takes back the awaited
    // identifier, so both columns are 0.
    QTest::newRow("a refused write awaits nothing") << L{"refuse", "wBE", "w10", "@200"} << 0 << 0;
    // 19 goes out at 0, and the first BE is refused at 150. The second is still queued and needs
    // the same flag, so clearing it then would lose a reply still to come.
    QTest::newRow("a refused write leaves the flag to a later one of its kind")
        << L{"q19", "wBE", "wBE", "refuse", "@150"} << int(Pending::MaxVelocitySet) << 0;
    QTest::newRow("... until that one is refused too")
        << L{"q19", "wBE", "wBE", "refuse", "@300"} << 0 << 0;
    // B0 is held with its refusal while B8 is written and accepted at 150. Both stand for PidSet,
    // so the late refusal of B0 must not clear the flag that B8 still needs.
    QTest::newRow("... already written under the box")
        << L{"refuse", "hold", "wB0", "accept", "wB8", "@150", "give"} << int(Pending::PidSet) << 0;
    // B0 is given up at 1000 and BE, written at 150, at 1150. The PID flag goes with its watch,
    // whereas the maximum velocity flag outlasts it.
    QTest::newRow("a PID write given up awaits no more")
        << L{"wB0", "wBE", "@2000"} << int(Pending::MaxVelocitySet) << 0;
    QTest::newRow("an identifier change given up may still be confirmed")
        << L{"w10", "@2000"} << int(Pending::DeviceId) << 5;
}

void TestCommandQueueCore::pendingReplies() {
    QFETCH(QStringList, steps);
    QFETCH(int, pending);
    QFETCH(int, pendingDevId);
    Driver d;
    for (const QString &s : std::as_const(steps))
        d.step(s);
    QCOMPARE(int(d.core.pendingReplies()), pending);
    QCOMPARE(int(d.core.pendingDeviceId()), pendingDevId);
}

// Drained, the queue is idle: nothing queued, no frame out, no timer armed;
// a flag is taken once.
void TestCommandQueueCore::idleOnceDrained() {
    Driver d;
    // Even without a release by reply the frames leave at 0, 150 and 300, and the wait for 48 ends
    // at 1150. By 2000 the queue has had time to settle.
    for (const char *s : {"wBE", "w48", "q19", "@50", "r781 02 BE", "@2000"})
        d.step(QString::fromLatin1(s));
    QVERIFY(d.core.queuedFrames().isEmpty());
    QVERIFY(!d.core.isSending());
    QVERIFY(d.core.awaitedReplies().isEmpty());
    QVERIFY(d.due.empty());
    // The flag outlives the drained queue until it is taken. Taking it also clears it, so the
    // second call returns false.
    QVERIFY(d.core.take(Pending::MaxVelocitySet));
    QVERIFY(!d.core.take(Pending::MaxVelocitySet));
}

QTEST_GUILESS_MAIN(TestCommandQueueCore)
#include "tst_commandqueuecore.moc"
