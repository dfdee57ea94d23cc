// The transmit list's schedule on a virtual clock: when each row's frames go
// out, what starting, stopping, removing and a refusing adapter do to them.
#include "transmitcore.h"
#include "virtualclock.h"

#include <QTest>

namespace {

using Clock = VirtualClock<TransmitEvent, TransmitTimer>;
using Action = TransmitCore::Action;

// At `atMs`: an operation on `row`; `periodMs` for Start.
struct Step {
    // Stop and Remove use only the row, StopAll, Refuse and Accept only the time. The last two
    // change the simulated adapter, not the core.
    enum Op { Start, Stop, Remove, StopAll, Refuse, Accept } op;
    qint64 atMs;
    int row = 0;
    int periodMs = 0;
};
Step start(qint64 at, int row, int periodMs) {
    return {Step::Start, at, row, periodMs};
}
Step stop(qint64 at, int row) {
    return {Step::Stop, at, row};
}

// The core with an adapter that answers every write at once, accepting it
// unless told to refuse.
struct Rig {
    TransmitCore core;
    bool refusing = false;
    // A timer that falls due goes through answered() too, so periodic writes get the same
    // immediate reply as the first one. The lambda holds this, so the rig must stay where it was
    // built.
    Clock clock{[this](TransmitTimer t) { return answered(core.expired(t)); }};

    // Puts the core's reaction to a write directly after its Send, so the clock records both at
    // the same time and in that order. Actions returned by written() are appended as they are; a
    // Send among them would get no answer here.
    TransmitCore::Actions answered(const TransmitCore::Actions &actions) {
        TransmitCore::Actions out;
        for (const Action &a : actions) {
            out.append(a);
            if (a.kind == Action::Send)
                out.append(core.written(a.timer, !refusing));
        }
        return out;
    }
    void apply(const Step &s) {
        // Time moves first: a timer due at or before atMs still fires under the old state. With a
        // 10 ms row and Refuse at 15, the write at 10 is accepted and the one at 20 refused.
        clock.advanceTo(s.atMs);
        const TransmitRow frame{0x600u + uint(s.row), false, QByteArray(1, char(s.row)),
                                s.periodMs};
        switch (s.op) {
        case Step::Start:
            return clock.run(answered(core.start(s.row, frame)));
        case Step::Stop:
            return clock.run(core.stop(s.row));
        case Step::Remove:
            return clock.run(core.remove(s.row));
        case Step::StopAll:
            return clock.run(core.stopAll());
        case Step::Refuse:
            refusing = true;
            return;
        case Step::Accept:
            refusing = false;
            return;
        }
    }
    // "row@t,t,..." for each row that sent, in row order, joined by "; ".
    QString sends() const {
        // The map orders rows by number whatever order they sent in. A refused write is listed as
        // well, because its Send is recorded before the answer.
        std::map<int, QStringList> times;
        for (const auto &d : clock.of(Action::Send))
            times[TransmitCore::rowOf(d.action.timer)] << QString::number(d.atMs);
        QStringList out;
        for (const auto &[row, at] : times)
            out << QStringLiteral("%1@%2").arg(row).arg(at.join(QLatin1Char(',')));
        return out.join(QStringLiteral("; "));
    }
    // Stops and refusals as "stopped 1@35", "refused 2@20", in order.
    QStringList ends() const {
        QStringList out;
        for (const auto &d : clock.of(Action::Emit)) {
            const TransmitEvent &e = d.action.event;
            // Sent events are left out, since sends() already shows the writes; what remains is a
            // stop or a refusal.
            if (e.kind != TransmitEvent::Sent)
                out << QStringLiteral("%1 %2@%3")
                           .arg(e.kind == TransmitEvent::Stopped ? "stopped" : "refused")
                           .arg(e.row)
                           .arg(d.atMs);
        }
        return out;
    }
};

} // namespace

// Lets QTest carry the step list in a data column. The macro has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestTransmitCore : public QObject {
    Q_OBJECT

private slots:
    void schedulesOnAVirtualClock_data();
    void schedulesOnAVirtualClock();
    void sendCarriesTheRowsFrameAndName();
    void aTimerFiringDuringAnUnansweredWriteSendsNothing();
};

void TestTransmitCore::schedulesOnAVirtualClock_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("sends");
    QTest::addColumn<QStringList>("ends");
    // Accepted writes only, so a count can be lower than the number of times in "sends".
    QTest::addColumn<QList<quint64>>("counts"); // of rows 1, 2, 3 at the end

    QTest::newRow("one-shot: once per start, nothing armed")
        << QList<Step>{start(0, 1, 0), start(7, 1, 0)} << "1@0,7" << QStringList{}
        << QList<quint64>{2, 0, 0};
    QTest::newRow("periodic: at once, then every period until stopped")
        << QList<Step>{start(0, 1, 10), stop(35, 1)} << "1@0,10,20,30"
        << QStringList{"stopped 1@35"} << QList<quint64>{4, 0, 0};
    QTest::newRow("rows start and stop on their own")
        << QList<Step>{start(0, 1, 10), start(3, 2, 25), stop(31, 1), start(40, 3, 0), stop(60, 2)}
        << "1@0,10,20,30; 2@3,28,53; 3@40" << QStringList{"stopped 1@31", "stopped 2@60"}
        << QList<quint64>{4, 3, 1};
    // The restart at 12 sends at once and counts the new period from there: 16, 20, then the stop
    // at 21 comes before 24. The count runs on across the restart, 2 + 3 = 5, and no stop is
    // reported for it.
    QTest::newRow("starting a running row restarts it with the new period")
        << QList<Step>{start(0, 1, 10), start(12, 1, 4), stop(21, 1)} << "1@0,10,12,16,20"
        << QStringList{"stopped 1@21"} << QList<quint64>{5, 0, 0};
    // Were the old timer left armed, the row would send again at 20.
    QTest::newRow("a running row started as one-shot sends once more and stops its timer")
        << QList<Step>{start(0, 1, 10), start(15, 1, 0)} << "1@0,10,15" << QStringList{}
        << QList<quint64>{3, 0, 0};
    // Three writes go out but the one at 20 is refused, hence a count of 2. Accepting again at 25
    // does not revive the row.
    QTest::newRow("a refused write stops the row; it stays stopped")
        << QList<Step>{start(0, 1, 10), {Step::Refuse, 15}, {Step::Accept, 25}} << "1@0,10,20"
        << QStringList{"refused 1@20"} << QList<quint64>{2, 0, 0};
    QTest::newRow("a refused one-shot is reported and not counted")
        << QList<Step>{{Step::Refuse, 0}, start(0, 1, 0)} << "1@0" << QStringList{"refused 1@0"}
        << QList<quint64>{0, 0, 0};
    // Between 8 and 12 only row 1 writes, at 10. Row 2 writes at 5 and 15, outside that window,
    // and keeps its beat.
    QTest::newRow("a refusal stops only the row whose write it was")
        << QList<Step>{start(0, 1, 10),
                       start(5, 2, 10),
                       {Step::Refuse, 8},
                       {Step::Accept, 12},
                       stop(40, 2)}
        << "1@0,10; 2@5,15,25,35" << QStringList{"refused 1@10", "stopped 2@40"}
        << QList<quint64>{1, 4, 0};
    // The count falls back to 0 although two writes were accepted.
    QTest::newRow("remove stops and forgets the row, silently")
        << QList<Step>{start(0, 1, 10), {Step::Remove, 15, 1}} << "1@0,10" << QStringList{}
        << QList<quint64>{0, 0, 0};
    QTest::newRow("stopping a stopped or unknown row says nothing")
        << QList<Step>{stop(0, 1), start(1, 2, 0), stop(2, 2)} << "2@1" << QStringList{}
        << QList<quint64>{0, 1, 0};
    // Rows are started as 3, 2, 1 but reported as 1, 3. Row 2 was a one-shot, so it is no longer
    // running and gets no stop.
    QTest::newRow("stop all stops the running rows, in row order")
        << QList<Step>{start(0, 3, 20), start(0, 2, 0), start(0, 1, 10), {Step::StopAll, 25}}
        << "1@0,10,20; 2@0; 3@0,20" << QStringList{"stopped 1@25", "stopped 3@25"}
        << QList<quint64>{3, 1, 2};
}

void TestTransmitCore::schedulesOnAVirtualClock() {
    QFETCH(QList<Step>, steps);
    QFETCH(QString, sends);
    QFETCH(QStringList, ends);
    QFETCH(QList<quint64>, counts);

    Rig rig;
    for (const Step &s : std::as_const(steps))
        rig.apply(s);
    // Runs far past the longest period, 25 ms, so a timer wrongly left armed would show up as
    // extra sends.
    rig.clock.advanceBy(1000);

    QCOMPARE(rig.sends(), sends);
    QCOMPARE(rig.ends(), ends);
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE((QList<quint64>{rig.core.count(1), rig.core.count(2), rig.core.count(3)}), counts);
    // Each case ends with its rows idle, and both sides must agree: the core's own state and the
    // timers its actions left on the clock.
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(!rig.core.isRunning(row));
        QVERIFY(!rig.clock.isArmed(TransmitCore::timerOf(row)));
    }
}

void TestTransmitCore::sendCarriesTheRowsFrameAndName() {
    TransmitCore core;
    const QByteArray bytes("\x01\x02\x03", 3);
    // Period 0 makes this a one-shot, so the Send comes alone, without a StartTimer before it. The
    // core is driven without the rig to keep the answer in the test's hands.
    const auto actions = core.start(42, {0x18FF1234, true, bytes, 0});
    QCOMPARE(actions.size(), 1);
    const Action &send = actions[0];
    QCOMPARE(send.kind, Action::Send);
    QCOMPARE(send.canId, 0x18FF1234u);
    QVERIFY(send.extended);
    QCOMPARE(send.data, bytes);
    QCOMPARE(TransmitCore::rowOf(send.timer), 42);

    const auto sent = core.written(send.timer, true);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].kind, Action::Emit);
    QCOMPARE(sent[0].event.kind, TransmitEvent::Sent);
    QCOMPARE(sent[0].event.row, 42);
    // The event's count already includes the write it reports.
    QCOMPARE(sent[0].event.count, 1u);
    QCOMPARE(sent[0].event.frame.canId, 0x18FF1234u);
    QCOMPARE(sent[0].event.frame.data, bytes);
    // An answer nobody waits for changes nothing.
    QVERIFY(core.written(send.timer, true).isEmpty());
    QCOMPARE(core.count(42), 1u);
}

// A box opened by a failed write runs a nested event loop in which the
// row's timer fires again: no second write before the first is answered.
void TestTransmitCore::aTimerFiringDuringAnUnansweredWriteSendsNothing() {
    TransmitCore core;
    const auto first = core.start(1, {0x601, false, QByteArray(1, '\0'), 10});
    QCOMPARE(first.size(), 2); // the timer, then the frame
    QCOMPARE(first[0].kind, Action::StartTimer);
    QVERIFY(first[0].repeating);
    QCOMPARE(first[0].ms, 10);
    // The write in first[1] is still unanswered at this point, so the expiry must yield no
    // actions.
    QVERIFY(core.expired(TransmitCore::timerOf(1)).isEmpty());
    const auto refused = core.written(first[1].timer, false);
    QVERIFY(!core.isRunning(1));
    // The core only asks for the timer to be stopped; whoever runs its actions has to disarm it.
    QVERIFY(std::any_of(refused.begin(), refused.end(), [](const Action &a) {
        return a.kind == Action::StopTimer && TransmitCore::rowOf(a.timer) == 1;
    }));
    // An expiry that arrives after the refusal must not bring the stopped row back.
    QVERIFY(core.expired(TransmitCore::timerOf(1)).isEmpty());
}

// No application object is needed, as time is virtual and no event loop runs.
QTEST_APPLESS_MAIN(TestTransmitCore)
#include "tst_transmitcore.moc"
