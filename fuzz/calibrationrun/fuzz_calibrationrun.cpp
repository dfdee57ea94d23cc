// The production calibration run under random events: starts (with the
// command or without), frames of any bytes for this or another motor, the
// selection moving, time moving on, cancels and repeated commands. Each
// accepted reply is told as status, step, detail, items, log line; the
// items move only as a run can move them; every run ends with exactly one
// outcome, the silence one only after more than 3 s (and within a tick of
// it) without an accepted reply; nothing is sent after the outcome.
#include "calibrationcore.h"
#include "fuzzinput.h"
#include "virtualclock.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

using Clock = VirtualClock<CalibrationEvent>;
using Event = CalibrationEvent;
using State = CalibCodec::ItemBoard::State;
using Action = CalibrationCore::Action;

struct Model {
    bool running = false;
    qint64 lastReplyMs = 0;
    int runs = 0;
    int outcomes = 0;
    qint64 tickBase = 0;    // the watchdog ticks every 100 ms from the start
    bool accepting = false; // the events of one accepted reply are coming
    uint8_t replyState = 0; // of the reply being handled
    bool over = true;       // the last run has had its outcome
    QList<Event::Kind> replyEvents;
    CalibCodec::ItemBoard board;
};

QByteArray someFrame(FuzzedDataProvider &in) {
    if (in.ConsumeBool()) { // most often progress, so that runs go somewhere
        QByteArray d(8, '\0');
        d[0] = char(in.ConsumeIntegralInRange(0, 6));
        d[1] = 0x34;
        static const char items[] = {0, 2, 3, 5, 6, 9, 7};
        d[2] = items[in.ConsumeIntegralInRange(0, 6)];
        for (int i = 3; i < 8; ++i)
            d[i] = char(in.ConsumeIntegral<uint8_t>());
        return d;
    }
    const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 9));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

bool onlyRunning(State s) {
    return s == State::Running;
}

// The board may move only as a run moves it: at most one item running; an
// item fails only on a failure reply and is interrupted only from running,
// as its run stops; after the outcome only a new run's empty board comes.
void checkBoard(const CalibCodec::ItemBoard &next, Model &m) {
    FUZZ_REQUIRE(std::count_if(std::begin(next.states), std::end(next.states), onlyRunning) <= 1);
    for (int i = 0; i < CalibCodec::ItemBoard::kCount; ++i) {
        const State was = m.board.states[i], is = next.states[i];
        if (m.over)
            FUZZ_REQUIRE(is == State::Waiting);
        else if (is == State::Interrupted && was != State::Interrupted)
            FUZZ_REQUIRE(!m.running && was == State::Running);
        else if (is == State::Failed && was != State::Failed)
            FUZZ_REQUIRE(m.replyState == CalibCodec::kStateFailure);
    }
    m.over = false;
    m.board = next;
}

// Everything the core did since `from`, checked against the model.
void check(const Clock &clock, qsizetype &from, Model &m) {
    for (; from < clock.done.size(); ++from) {
        const Clock::Done &d = clock.done[from];
        const Action &a = d.action;
        FUZZ_REQUIRE(a.kind != Action::Log);
        if (a.kind == Action::Send) {
            FUZZ_REQUIRE(m.running); // never after the outcome
            continue;
        }
        const Event &e = a.event;
        if (m.accepting) {
            m.replyEvents << e.kind;
            if (m.replyEvents.size() == 5) {
                FUZZ_REQUIRE(
                    (m.replyEvents == QList<Event::Kind>{Event::Status, Event::Step, Event::Detail,
                                                         Event::Items, Event::LogLine}));
                m.accepting = false;
            }
        }
        if (e.kind == Event::Items)
            checkBoard(e.items, m);
        if (e.kind == Event::Finished) {
            FUZZ_REQUIRE(!m.accepting && !m.running && !m.over);
            m.over = true;
            ++m.outcomes;
            FUZZ_REQUIRE(m.outcomes == m.runs);
            if (e.outcome == CalibrationOutcome::NoReply)
                FUZZ_REQUIRE(d.atMs - m.lastReplyMs > CalibCodec::kSilenceLimitMs &&
                             d.atMs - m.lastReplyMs <=
                                 CalibCodec::kSilenceLimitMs + CalibrationCore::kWatchdogMs);
            if (e.outcome != CalibrationOutcome::Failure)
                FUZZ_REQUIRE(std::none_of(std::begin(m.board.states), std::end(m.board.states),
                                          [](State s) { return s == State::Failed; }));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    CalibrationCore core;
    Clock clock([&](OnlyTimer t) { return core.expired(t, clock.now); });
    Model m;
    qsizetype seen = 0;
    uint8_t devId = 1;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            const CalibrationLabel label{
                in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint16_t>()};
            const bool write = in.ConsumeBool();
            m.running = false; // a run on ends first
            const qsizetype sentBefore = clock.of(Action::Send).size();
            const CalibrationCore::Actions out = core.start(label, devId, write, clock.now);
            // A run on is stopped first; the new run's actions begin with its empty board.
            auto isKind = [](Event::Kind kind) {
                return [kind](const Action &a) {
                    return a.kind == Action::Emit && a.event.kind == kind;
                };
            };
            const auto ended = std::find_if(out.cbegin(), out.cend(), isKind(Event::Finished));
            const auto fresh = std::find_if(ended == out.cend() ? out.cbegin() : ended, out.cend(),
                                            isKind(Event::Items));
            FUZZ_REQUIRE(fresh != out.cend());
            clock.run(Clock::Actions(out.cbegin(), fresh));
            check(clock, seen, m);
            FUZZ_REQUIRE(m.over && m.outcomes == m.runs);
            m.running = true;
            m.lastReplyMs = m.tickBase = clock.now;
            ++m.runs;
            clock.run(Clock::Actions(fresh, out.cend()));
            const auto sent = clock.of(Action::Send);
            FUZZ_REQUIRE(sent.size() == sentBefore + (write ? 1 : 0));
            if (write)
                FUZZ_REQUIRE(sent.last().action.canId == (0x380u | devId));
            break;
        }
        case 1: {
            const QByteArray frame = someFrame(in);
            const uint canId =
                in.ConsumeBool() ? 0x780u | devId : in.ConsumeIntegral<uint16_t>() & 0x7FF;
            const bool accepted = m.running && canId == (0x780u | devId) && frame.size() >= 8 &&
                                  uint8_t(frame[1]) == 0x34;
            if (accepted) {
                m.lastReplyMs = clock.now;
                m.accepting = true;
                m.replyEvents.clear();
            }
            m.replyState = accepted ? uint8_t(frame[0]) : 0;
            if (m.replyState == 4 || m.replyState == 5)
                m.running = false;
            const CalibrationCore::Actions out = core.frame(canId, frame, devId, clock.now);
            FUZZ_REQUIRE(accepted != out.isEmpty());
            clock.run(out);
            check(clock, seen, m);
            FUZZ_REQUIRE(!m.accepting);
            m.replyState = 0;
            break;
        }
        case 2:
            devId = in.ConsumeIntegralInRange<uint8_t>(1, 3);
            break;
        case 3: {
            // The silence ends the run at the first tick past the limit.
            const qint64 to = clock.now + in.ConsumeIntegralInRange(0, 4000);
            const qint64 period = CalibrationCore::kWatchdogMs;
            for (qint64 tick = m.tickBase + ((clock.now - m.tickBase) / period + 1) * period;
                 m.running && tick <= to; tick += period) {
                if (tick - m.lastReplyMs > CalibCodec::kSilenceLimitMs)
                    m.running = false;
                clock.advanceTo(tick);
                check(clock, seen, m);
                FUZZ_REQUIRE(core.isRunning() == m.running);
            }
            clock.advanceTo(to);
            break;
        }
        case 4:
            m.running = false;
            clock.run(core.cancel());
            break;
        case 5:
            clock.run(core.sendCommand(devId));
            break;
        }
        check(clock, seen, m);
        FUZZ_REQUIRE(core.isRunning() == m.running);
        FUZZ_REQUIRE(core.isRunning() == clock.isArmed(OnlyTimer::Reply));
    }
    clock.run(core.cancel());
    m.running = false;
    check(clock, seen, m);
    FUZZ_REQUIRE(m.outcomes == m.runs);
    return 0;
}
