// The paced command queue of MotorController without a clock or a bus:
// commands, received frames, write results and timer expiries go in, an
// ordered list of actions comes out, which the controller carries out.
//
// One frame is on the bus at a time: the next is written when the selected
// motor answers or, at the latest, kPacingMs after its predecessor; each is
// written once, nothing is retried. The replies the queued commands await are
// a set of flags. A command whose result the user sees is watched: written
// and not answered within ReplyWatch::kLimitMs, it is reported missing;
// refused by the adapter, it is reported not sent.
//
// Time enters as `nowMs` on the events that stamp or check the watch; Send is
// always the last action of a list, since writing may run a nested event loop
// (a box about the failure) in which further events arrive.
#pragma once

#include "coreaction.h"
#include "replywatch.h"

#include <QByteArray>
#include <QFlags>
#include <QList>

#include <cstdint>
#include <optional>

class CommandQueueCore {
public:
    static constexpr int kPacingMs = 150;

    // A reply a queued command awaits. Flags, not counters: the same kind of
    // command issued twice before the first reply still leaves one flag,
    // which the first matching reply clears.
    enum class Pending {
        None = 0,
        PidSet = 0x01,
        CurrentPidQuery = 0x02,
        PidSave = 0x04,
        MaxVelocitySet = 0x08,
        SpeedAccelSet = 0x10,
        TorqueLimitSet = 0x20,
        DeviceId = 0x40, // with the identifier asked for, byte 2 of the frame
    };
    Q_DECLARE_FLAGS(PendingReplies, Pending)

    struct QueuedFrame {
        uint canId = 0;
        QByteArray data;
        Pending pending = Pending::None;
        // Its answer is reported to the user, so its absence is too: the
        // motor it was queued for.
        std::optional<uint8_t> watchedFor;
    };

    enum class Timer { Pace, Watch };

    struct Event {
        enum Kind {
            ReplyMissing,   // devId, func, canId, data: the command as written
            CommandNotSent, // devId, func
        };
        Kind kind = ReplyMissing;
        uint8_t devId = 0;
        uint8_t func = 0;
        uint canId = 0;
        QByteArray data;
    };

    using Action = CoreAction<Event, Timer>;
    using Actions = CoreActions<Event, Timer>;

    // Marks the reply the frame awaits, appends it, and writes it when the
    // queue is idle.
    Actions enqueue(const QueuedFrame &frame);
    // Any received frame. A reply of `selected`, the motor commands go to
    // now, releases the next frame when it carries all its function code
    // promises; every such reply except an identifier reply answers the
    // oldest watched command of its motor and code.
    Actions frame(uint canId, const QByteArray &data, uint8_t selected, qint64 nowMs);
    // An answer the shell matched itself: identifier replies, of which only
    // the shell knows whether they belong to the selected motor.
    Actions answered(uint8_t devId, uint8_t func, qint64 nowMs);
    // The adapter's verdict on the latest Send still without one. Writes
    // nest (a nested event loop may write the next frame before the first
    // write returns), so verdicts come last sent, first answered.
    Actions written(bool ok, qint64 nowMs);
    Actions expired(Timer timer, qint64 nowMs);

    bool isPending(Pending reply) const { return pending.testFlag(reply); }
    // Clears the flag; whether it was set.
    bool take(Pending reply);
    void clear(Pending reply) { pending.setFlag(reply, false); }
    PendingReplies pendingReplies() const { return pending; }
    // The identifier a change awaits confirmation from, 0 for none.
    uint8_t pendingDeviceId() const { return isPending(Pending::DeviceId) ? pendingDevId : 0; }

    const QList<QueuedFrame> &queuedFrames() const { return queue; }
    bool isSending() const { return sending; }
    const QList<ReplyWatch::Entry> &awaitedReplies() const { return watch.waiting(); }

private:
    struct Write {
        QueuedFrame frame;
        quint64 serial = 0;
    };

    void release(Actions &out);
    void writeHead(Actions &out);
    void noteAnswer(uint8_t devId, uint8_t func, qint64 nowMs, Actions &out);
    void armWatch(qint64 nowMs, Actions &out) const;
    // A frame that never left awaits no reply, unless one of its kind still
    // waits in the queue behind it.
    void dropPending(Pending reply, bool headStillQueued);
    void takeDue(qint64 nowMs, Actions &out);

    QList<QueuedFrame> queue; // while `sending`, the head is the frame on the bus
    bool sending = false;
    quint64 headWrites = 0;
    QList<Write> unconfirmed; // written, verdict outstanding; innermost last
    PendingReplies pending;
    uint8_t pendingDevId = 0;
    ReplyWatch watch;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CommandQueueCore::PendingReplies)
