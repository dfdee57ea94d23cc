// The command queue's core under random commands, frames, answers, write
// verdicts (some given late, as under a box's nested loop) and time, played
// on a virtual clock against a model of what it promises:
// - at most one frame is out at a time, and frames leave in the order they
//   were queued, each exactly once;
// - the pace timer is armed while frames wait, and only then; the watch
//   timer while a written command awaits its answer, and only then;
// - every watched command is answered, reported missing (exactly one second
//   after its write) or reported not sent, exactly once; an answer takes the
//   oldest command of its motor and code;
// - a refused write leaves no flag behind unless a frame of its kind waits,
//   and then leaves the flag as it was.
#include "canprotocol.h"
#include "commandqueuecore.h"
#include "functioncode.h"
#include "fuzzinput.h"
#include "motorcodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>

namespace {

using Core = CommandQueueCore;
using Pending = Core::Pending;
using Timer = Core::Timer;
using Action = Core::Action;
using Event = Core::Event;

constexpr uint8_t kCodes[] = {0x48, 0x49, 0x19, 0xB0, 0xBE, 0x10, 0x25};
constexpr Pending kKinds[] = {
    Pending::None,           Pending::PidSet,        Pending::CurrentPidQuery, Pending::PidSave,
    Pending::MaxVelocitySet, Pending::SpeedAccelSet, Pending::TorqueLimitSet,  Pending::DeviceId};
constexpr int kSerialByte = 4; // bytes 4..7 of a queued frame carry its serial

uint32_t serialOf(const QByteArray &data) {
    return uint32_t(MotorCodec::byteAt(data, kSerialByte)) << 24 |
           uint32_t(MotorCodec::byteAt(data, kSerialByte + 1)) << 16 |
           uint32_t(MotorCodec::byteAt(data, kSerialByte + 2)) << 8 |
           MotorCodec::byteAt(data, kSerialByte + 3);
}

struct Queued {
    Core::QueuedFrame frame;
    enum State { Waiting, Written, Awaiting, Answered, Missing, NotSent } state = Waiting;
    qint64 writtenAt = 0;
    bool refused = false;
};

struct Held {
    uint32_t serial = 0;
    bool ok = false;
};

class Model {
public:
    explicit Model(FuzzedDataProvider &in)
        : in(in) {}

    void run() {
        while (in.remaining_bytes() > 0) {
            step();
            check();
        }
        drain();
    }

private:
    void step() {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
            enqueue();
            break;
        case 2:
            frame(0x780u | in.ConsumeIntegralInRange(0, 3), anyReply());
            break;
        case 3:
            frame(in.ConsumeIntegral<uint32_t>() & 0x1FFFFFFFu,
                  QByteArray::fromStdString(
                      in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 8))));
            break;
        case 4:
            answer(uint8_t(in.ConsumeIntegralInRange(0, 3)), in.PickValueInArray(kCodes));
            break;
        case 5:
            if (!held.isEmpty())
                verdict(held.takeLast());
            break;
        case 6:
            advanceTo(now + in.ConsumeIntegralInRange(0, 1200));
            break;
        case 7:
            selected = uint8_t(in.ConsumeIntegralInRange(1, 3));
            break;
        case 8:
            if (in.ConsumeBool())
                accept = !accept;
            else
                holdNext = true;
            break;
        default:
            core.take(in.PickValueInArray(kKinds));
            break;
        }
    }

    QByteArray anyReply() {
        QByteArray data =
            QByteArray::fromStdString(in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 8)));
        if (data.size() >= 2)
            data[1] = char(in.PickValueInArray(kCodes));
        return data;
    }

    void enqueue() {
        Queued q;
        const uint32_t serial = uint32_t(queued.size());
        const uint8_t func = in.PickValueInArray(kCodes);
        QByteArray payload(6, '\0');
        payload[0] = char(in.ConsumeIntegral<uint8_t>()); // a new identifier, when one
        for (int i = 0; i < 4; ++i)
            payload[2 + i] = char(serial >> (24 - 8 * i));
        q.frame.canId = 0x380u | selected;
        q.frame.data = MotorCodec::request(MotorCodec::kWrite, func, payload);
        q.frame.pending = in.PickValueInArray(kKinds);
        if (in.ConsumeBool())
            q.frame.watchedFor =
                in.ConsumeBool() ? selected : uint8_t(in.ConsumeIntegralInRange(0, 3));
        queued.append(q);
        apply(core.enqueue(q.frame));
        // Marked, unless written at once and refused.
        FUZZ_REQUIRE(q.frame.pending == Pending::None || core.isPending(q.frame.pending) ||
                     queued.last().refused);
    }

    void frame(uint canId, const QByteArray &data) {
        const bool reply = CanProtocol::isReply(canId);
        const uint8_t replier = CanProtocol::replyDeviceId(canId);
        const uint8_t func = MotorCodec::functionCode(data);
        // A reply cut short of its value answers nothing and releases nothing.
        const bool complete = reply && MotorCodec::isCompleteReply(data);
        release(complete && replier == selected);
        const QList<uint32_t> before = awaitOrder;
        apply(core.frame(canId, data, selected, now));
        settleAnswer(before, complete && func != CanProtocol::Fn::DeviceId, replier, func);
    }

    void answer(uint8_t devId, uint8_t func) {
        const QList<uint32_t> before = awaitOrder;
        apply(core.answered(devId, func, now));
        settleAnswer(before, true, devId, func);
    }

    // Before an event that releases the head: the model's frame is done.
    void release(bool releases) {
        if (releases && out)
            out = false;
    }

    void advanceTo(qint64 t) {
        for (;;) {
            auto next = due.end();
            for (auto it = due.begin(); it != due.end(); ++it) {
                if (next == due.end() || it->second < next->second)
                    next = it;
            }
            if (next == due.end() || next->second > t)
                break;
            const Timer timer = next->first;
            now = next->second;
            due.erase(next);
            release(timer == Timer::Pace);
            apply(core.expired(timer, now));
            check();
        }
        now = t;
    }

    void apply(const Core::Actions &actions) {
        for (const Action &a : actions) {
            switch (a.kind) {
            case Action::Send:
                sent(a);
                break;
            case Action::StartTimer:
                FUZZ_REQUIRE(a.ms >= 0 && !a.repeating);
                FUZZ_REQUIRE(a.timer != Timer::Pace || a.ms == Core::kPacingMs);
                due[a.timer] = now + a.ms;
                break;
            case Action::StopTimer:
                due.erase(a.timer);
                break;
            case Action::Emit:
                reported(a.event);
                break;
            case Action::Log:
                FUZZ_REQUIRE(!a.text.isEmpty());
                break;
            }
        }
    }

    void sent(const Action &a) {
        const uint32_t serial = serialOf(a.data);
        // In order, each once, one at a time, with the pace running.
        FUZZ_REQUIRE(serial == nextSend && serial < uint32_t(queued.size()));
        FUZZ_REQUIRE(!out);
        FUZZ_REQUIRE(due.count(Timer::Pace) == 1);
        Queued &q = queued[int(serial)];
        FUZZ_REQUIRE(a.canId == q.frame.canId && a.data == q.frame.data);
        ++nextSend;
        out = true;
        q.state = Queued::Written;
        const Held verdictOf{serial, accept};
        if (std::exchange(holdNext, false))
            held.append(verdictOf);
        else
            verdict(verdictOf);
    }

    void verdict(const Held &v) {
        Queued &q = queued[int(v.serial)];
        FUZZ_REQUIRE(q.state == Queued::Written);
        q.refused = !v.ok;
        expectNotSent = !v.ok && q.frame.watchedFor ? int(v.serial) : -1;
        const bool wasPending = core.isPending(q.frame.pending);
        apply(core.written(v.ok, now));
        FUZZ_REQUIRE(expectNotSent == -1); // reported once, when it had to be
        if (!q.frame.watchedFor) {
            q.state = Queued::Answered; // nothing to account for
        } else if (v.ok) {
            q.state = Queued::Awaiting;
            q.writtenAt = now;
            awaitOrder.append(v.serial);
            FUZZ_REQUIRE(!core.awaitedReplies().isEmpty() &&
                         serialOf(core.awaitedReplies().last().data) == v.serial);
        } else {
            q.state = Queued::NotSent;
        }
        if (!v.ok && q.frame.pending != Pending::None) {
            const auto &left = core.queuedFrames();
            const bool another = std::any_of(left.begin(), left.end(), [&](const auto &f) {
                return f.pending == q.frame.pending && serialOf(f.data) != v.serial;
            });
            FUZZ_REQUIRE(another ? core.isPending(q.frame.pending) == wasPending
                                 : !core.isPending(q.frame.pending));
        }
    }

    void reported(const Event &e) {
        if (e.kind == Event::CommandNotSent) {
            FUZZ_REQUIRE(expectNotSent >= 0);
            const Queued &q = queued[expectNotSent];
            FUZZ_REQUIRE(e.devId == *q.frame.watchedFor &&
                         e.func == MotorCodec::functionCode(q.frame.data));
            expectNotSent = -1;
            return;
        }
        const uint32_t serial = serialOf(e.data);
        FUZZ_REQUIRE(serial < uint32_t(queued.size()));
        Queued &q = queued[int(serial)];
        FUZZ_REQUIRE(q.state == Queued::Awaiting && now == q.writtenAt + ReplyWatch::kLimitMs);
        FUZZ_REQUIRE(e.devId == *q.frame.watchedFor && e.canId == q.frame.canId &&
                     e.data == q.frame.data);
        q.state = Queued::Missing;
        awaitOrder.removeOne(serial);
    }

    // Which of the commands awaited before an answer it took: at most one,
    // the oldest of that motor and code, and only when it may answer.
    void settleAnswer(const QList<uint32_t> &before, bool answers, uint8_t devId, uint8_t func) {
        QList<uint32_t> taken;
        for (uint32_t s : before) {
            if (!watchedNow().contains(s) && queued[int(s)].state == Queued::Awaiting)
                taken.append(s);
        }
        FUZZ_REQUIRE(taken.size() <= 1);
        if (taken.isEmpty())
            return;
        FUZZ_REQUIRE(answers);
        const auto matches = [&](uint32_t s) {
            const Queued &q = queued[int(s)];
            return *q.frame.watchedFor == devId && MotorCodec::functionCode(q.frame.data) == func;
        };
        const auto oldest = std::find_if(before.begin(), before.end(), matches);
        FUZZ_REQUIRE(oldest != before.end() && *oldest == taken.first());
        queued[int(taken.first())].state = Queued::Answered;
        awaitOrder.removeOne(taken.first());
    }

    QList<uint32_t> watchedNow() const {
        QList<uint32_t> serials;
        for (const ReplyWatch::Entry &e : core.awaitedReplies())
            serials.append(serialOf(e.data));
        return serials;
    }

    void check() const {
        // The model's commands awaiting an answer are the core's, in order.
        // (Element by element: QList's == hands memcmp a null pointer when empty.)
        const QList<uint32_t> watched = watchedNow();
        FUZZ_REQUIRE(
            std::equal(watched.begin(), watched.end(), awaitOrder.begin(), awaitOrder.end()));
        FUZZ_REQUIRE(core.isSending() == out);
        FUZZ_REQUIRE(core.queuedFrames().size() ==
                     queued.size() - qsizetype(nextSend) + (out ? 1 : 0));
        FUZZ_REQUIRE(core.queuedFrames().isEmpty() != core.isSending());
        FUZZ_REQUIRE((due.count(Timer::Pace) == 1) == core.isSending());
        FUZZ_REQUIRE((due.count(Timer::Watch) == 1) == !core.awaitedReplies().isEmpty());
    }

    // Every verdict given and time run out: all written, all accounted for.
    void drain() {
        while (!held.isEmpty()) {
            verdict(held.takeLast());
            check();
        }
        for (int i = 0; i < queued.size() + 10 && !due.empty(); ++i) {
            advanceTo(now + ReplyWatch::kLimitMs);
            while (!held.isEmpty())
                verdict(held.takeLast());
            check();
        }
        FUZZ_REQUIRE(due.empty() && nextSend == uint32_t(queued.size()));
        for (const Queued &q : queued) {
            FUZZ_REQUIRE(q.state == Queued::Answered || q.state == Queued::Missing ||
                         q.state == Queued::NotSent);
        }
    }

    FuzzedDataProvider &in;
    Core core;
    QList<Queued> queued; // by serial
    uint32_t nextSend = 0;
    bool out = false; // a frame is on the bus, not yet released
    qint64 now = 0;
    uint8_t selected = 1;
    bool accept = true;
    bool holdNext = false;
    QList<Held> held;           // verdicts not yet given, innermost last
    QList<uint32_t> awaitOrder; // written and watched, by verdict
    int expectNotSent = -1;
    std::map<Timer, qint64> due;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Model(in).run();
    return 0;
}
