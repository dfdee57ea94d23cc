#include "commandqueuecore.h"
#include "canprotocol.h"
#include "functioncode.h"
#include "hexdigits.h"

#include "motorcodec.h"

#include <algorithm>

using Actions = CommandQueueCore::Actions;

namespace {

constexpr int kNewDeviceIdByte = 2;

} // namespace

Actions CommandQueueCore::enqueue(const QueuedFrame &frame) {
    if (frame.pending == Pending::DeviceId)
        pendingDevId = MotorCodec::byteAt(frame.data, kNewDeviceIdByte);
    pending |= frame.pending;
    queue.append(frame);
    Actions out;
    if (!sending)
        writeHead(out);
    return out;
}

Actions CommandQueueCore::frame(uint canId, const QByteArray &data, uint8_t selected,
                                qint64 nowMs) {
    Actions out;
    if (!CanProtocol::isReply(canId))
        return out;
    // A reply cut short of what its function code promises answers no
    // command: it neither counts as the answer nor releases the next frame.
    if (!MotorCodec::isCompleteReply(data))
        return out;
    const uint8_t replier = CanProtocol::replyDeviceId(canId);
    const uint8_t func = MotorCodec::functionCode(data);
    if (func != CanProtocol::Fn::DeviceId)
        noteAnswer(replier, func, nowMs, out); // whichever motor is selected now
    if (replier == selected)
        release(out);
    return out;
}

Actions CommandQueueCore::answered(uint8_t devId, uint8_t func, qint64 nowMs) {
    Actions out;
    noteAnswer(devId, func, nowMs, out);
    return out;
}

Actions CommandQueueCore::written(bool ok, qint64 nowMs) {
    Actions out;
    if (unconfirmed.isEmpty())
        return out;
    const Write w = unconfirmed.takeLast();
    const QueuedFrame &f = w.frame;
    if (ok) {
        if (f.watchedFor) {
            watch.expect(*f.watchedFor, f.canId, f.data, nowMs, int(f.pending));
            armWatch(nowMs, out);
        }
        return out;
    }
    // The frame never left, so no reply can be its answer. Whether it still
    // heads the queue: replies in a nested loop may have moved past it.
    dropPending(f.pending, w.serial == headWrites && sending);
    if (f.watchedFor) {
        Event e;
        e.kind = Event::CommandNotSent;
        e.devId = *f.watchedFor;
        e.func = MotorCodec::functionCode(f.data);
        out.append(Action::report(e));
    }
    return out;
}

Actions CommandQueueCore::expired(Timer timer, qint64 nowMs) {
    Actions out;
    if (timer == Timer::Pace)
        release(out);
    else
        takeDue(nowMs, out);
    return out;
}

bool CommandQueueCore::take(Pending reply) {
    const bool was = isPending(reply);
    clear(reply);
    return was;
}

void CommandQueueCore::release(Actions &out) {
    if (!sending)
        return;
    sending = false;
    queue.removeFirst();
    if (queue.isEmpty())
        out.append(Action::stopTimer(Timer::Pace));
    else
        writeHead(out);
}

void CommandQueueCore::writeHead(Actions &out) {
    sending = true;
    // The pace runs from before the write: a failed write opens a box, and
    // the queue keeps its pace while the box is open.
    out.append(Action::startTimer(Timer::Pace, kPacingMs));
    const QueuedFrame &head = queue.first();
    unconfirmed.append({head, ++headWrites});
    out.append(Action::send(head.canId, head.data));
}

void CommandQueueCore::noteAnswer(uint8_t devId, uint8_t func, qint64 nowMs, Actions &out) {
    if (watch.answered(devId, func))
        armWatch(nowMs, out);
}

void CommandQueueCore::armWatch(qint64 nowMs, Actions &out) const {
    const std::optional<qint64> next = watch.nextDeadline();
    if (!next)
        out.append(Action::stopTimer(Timer::Watch));
    else
        out.append(Action::startTimer(Timer::Watch, int(std::max<qint64>(0, *next - nowMs))));
}

void CommandQueueCore::dropPending(Pending reply, bool headStillQueued) {
    if (reply == Pending::None)
        return;
    const auto later = queue.cbegin() + (headStillQueued ? 1 : 0);
    if (std::none_of(later, queue.cend(),
                     [reply](const QueuedFrame &f) { return f.pending == reply; }))
        clear(reply);
}

void CommandQueueCore::takeDue(qint64 nowMs, Actions &out) {
    const QList<ReplyWatch::Entry> due = watch.takeDue(nowMs);
    armWatch(nowMs, out);
    for (const ReplyWatch::Entry &e : due) {
        // Given up: the advanced loops' first frames share the PID write
        // codes, so their replies must not pass for this answer. Other late
        // answers still count (a late identifier change is still followed).
        if (Pending(e.tag) == Pending::PidSet)
            dropPending(Pending::PidSet, false);
        out.append(Action::log(QStringLiteral("[Motor%1] 功能码 0x%2 无应答")
                                   .arg(hexDigits(e.devId, 2), hexDigits(e.func, 2))));
        Event missing;
        missing.kind = Event::ReplyMissing;
        missing.devId = e.devId;
        missing.func = e.func;
        missing.canId = e.canId;
        missing.data = e.data;
        out.append(Action::report(missing));
    }
}
