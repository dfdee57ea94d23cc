// Real-time control's core under any order of starts, stops, changed
// input, timer expiries and frames: nothing is sent while stopped, every
// command is the frame of the current mode and fields for the run's node, a
// stop stops both timers, and a run ends with at most one warning, after
// its stop.
#include "fuzzinput.h"
#include "realtimeloopcore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <set>

namespace {

using Action = RealtimeLoopCore::Action;
using RealtimeFrames::Fields;

bool isMode(int mode) {
    return mode >= 0 && mode <= 4;
}

// What the core was told, and what its actions left armed.
struct Model {
    bool running = false;
    int mode = 1;
    uint8_t node = 1;
    Fields fields;
    float kt = 1.0f;
    bool warned = false; // in the current run
    std::set<RealtimeTimer> armed;
};

Fields anyFields(FuzzedDataProvider &in) {
    Fields f;
    for (float *v : {&f.f1, &f.f2, &f.f3, &f.f4, &f.f5})
        *v = in.ConsumeBool() ? in.ConsumeFloatingPoint<float>()
                              : in.ConsumeFloatingPointInRange<float>(-10, 10);
    return f;
}

QByteArray anyData(FuzzedDataProvider &in) {
    const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 8));
    QByteArray data(bytes.data(), int(bytes.size()));
    if (data.size() >= 3 && in.ConsumeBool()) // the mismatch report's head
        data.replace(0, 3, QByteArray("\xFF\x00\xFF", 3));
    return data;
}

uint anyId(FuzzedDataProvider &in, uint8_t node) {
    static const uint bases[] = {0x400, 0x480, 0x500, 0x580, 0x600, 0x180, 0x780};
    if (in.ConsumeBool())
        return in.ConsumeIntegralInRange<uint>(0, 0x7FF);
    const uint base = bases[in.ConsumeIntegralInRange<size_t>(0, std::size(bases) - 1)];
    const uint8_t to = in.ConsumeBool() ? node : in.ConsumeIntegral<uint8_t>();
    return base == 0x400 ? base + to : base | to;
}

// Carries out the actions of one event and checks them against the model.
void check(Model &m, const RealtimeLoopCore &core, const RealtimeLoopCore::Actions &actions,
           bool isFeedbackFrame) {
    bool stoppedHere = false;
    for (const Action &a : actions) {
        switch (a.kind) {
        case Action::Send:
            FUZZ_REQUIRE(m.running && !stoppedHere);
            FUZZ_REQUIRE(a.canId == RealtimeFrames::commandId(m.mode, m.node));
            FUZZ_REQUIRE(a.data == RealtimeFrames::command(m.mode, m.fields));
            break;
        case Action::StartTimer: // a start arms both before it reports Started
            FUZZ_REQUIRE(core.isRunning() && !stoppedHere);
            FUZZ_REQUIRE(a.timer == RealtimeTimer::Tick
                             ? a.ms == RealtimeLoopCore::kTickMs && a.repeating
                             : a.ms == RealtimeLoopCore::kFeedbackLimitMs && !a.repeating);
            m.armed.insert(a.timer);
            break;
        case Action::StopTimer:
            m.armed.erase(a.timer);
            break;
        case Action::Emit:
            switch (a.event.kind) {
            case RealtimeEvent::Started:
                FUZZ_REQUIRE(!m.running);
                m.running = true;
                m.warned = false;
                m.node = a.event.nodeId;
                FUZZ_REQUIRE(a.event.mode == m.mode);
                break;
            case RealtimeEvent::Stopped:
                FUZZ_REQUIRE(m.running);
                FUZZ_REQUIRE(m.armed.empty()); // both timers stopped first
                m.running = false;
                stoppedHere = true;
                break;
            case RealtimeEvent::Feedback:
                FUZZ_REQUIRE(m.running && isFeedbackFrame);
                FUZZ_REQUIRE(m.armed.count(RealtimeTimer::Watchdog) == 1);
                break;
            case RealtimeEvent::Warning:
                FUZZ_REQUIRE(stoppedHere && !m.warned);
                FUZZ_REQUIRE(!a.event.title.isEmpty() && !a.event.text.isEmpty());
                m.warned = true;
                break;
            }
            break;
        case Action::Log:
            break;
        }
    }
    FUZZ_REQUIRE(core.isRunning() == m.running);
    if (m.running)
        FUZZ_REQUIRE(m.armed.count(RealtimeTimer::Tick) == 1 &&
                     m.armed.count(RealtimeTimer::Watchdog) == 1);
    else
        FUZZ_REQUIRE(m.armed.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    RealtimeLoopCore core;
    Model m;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: {
            const int mode = in.ConsumeIntegralInRange<int>(-2, 6);
            const uint8_t node = in.ConsumeIntegral<uint8_t>();
            const Fields fields = anyFields(in);
            const float kt = in.ConsumeFloatingPoint<float>();
            if (!m.running && isMode(mode)) {
                m.mode = mode;
                m.fields = fields;
                m.kt = kt;
            }
            check(m, core, core.start(mode, node, fields, kt), false);
            break;
        }
        case 1:
            check(m, core, core.stop(), false);
            break;
        case 2: {
            const int mode = in.ConsumeIntegralInRange<int>(-2, 6);
            m.fields = anyFields(in);
            m.kt = in.ConsumeFloatingPoint<float>();
            if (isMode(mode))
                m.mode = mode;
            core.setInput(mode, m.fields, m.kt);
            break;
        }
        case 3:
        case 4: { // an expiry of an armed timer, or a late one of a stopped run
            const RealtimeTimer timer =
                in.ConsumeBool() ? RealtimeTimer::Tick : RealtimeTimer::Watchdog;
            if (m.armed.count(timer) || !m.running)
                check(m, core, core.expired(timer), false);
            break;
        }
        default: {
            const uint canId = anyId(in, m.node);
            const QByteArray bytes = anyData(in);
            check(m, core, core.frame(canId, bytes),
                  RealtimeFrames::isFeedback(canId, bytes, m.node));
            break;
        }
        }
        FUZZ_REQUIRE(core.mode() == m.mode);
    }
    return 0;
}
