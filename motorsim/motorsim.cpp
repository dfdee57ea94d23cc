/*
 * Routes each incoming frame to the simulated motors and collects their answers. handleFrame()
 * tests for a broadcast scan, then a real-time command, then a request or S-curve write to one
 * motor. A request is offered to the motor's boot loader, then to its services, and last to
 * answerRequest(). The motors hold their own state, while this class adds what concerns them
 * jointly: unique identifiers and the codes set to fail. Time moves only through advance().
 */
#include "motorsim.h"

#include "realtimecommand.h"
#include "wirebytes.h"

namespace motorsim {

namespace {
constexpr quint8 kDeviceIdCode = 0x10;
constexpr quint8 kWrite = 0x01;
constexpr quint8 kSpeedAccelCode = 0x22;
constexpr int kRequestSize = 8;

SimFrame replyFrame(quint8 id, const QByteArray &data) {
    return SimFrame{MotorSim::kReplyBase | id, data};
}

bool isScan(const QByteArray &data) {
    return data.size() >= 2 && byteAt(data, 0) == 0x00 && byteAt(data, 1) == kDeviceIdCode;
}

bool isSCurveWrite(const QByteArray &data) {
    return byteAt(data, 0) == SimMotor::kStatusSuccess && byteAt(data, 1) == kSpeedAccelCode;
}
} // namespace

MotorSim::MotorSim(const QList<quint8> &ids) {
    all.reserve(size_t(ids.size()));
    for (quint8 id : ids)
        all.emplace_back(id);
}

void MotorSim::setSilent(quint8 id, bool on) {
    if (SimMotor *m = motor(id))
        m->setSilent(on);
}

void MotorSim::setFailing(quint8 code) {
    failing.insert(code);
}

// The pointer leads into `all`, so changes made through it reach the stored motor. Null means that
// no motor has this identifier now; changeId() can alter which one does.
SimMotor *MotorSim::motor(quint8 id) {
    for (SimMotor &m : all) {
        if (m.id() == id)
            return &m;
    }
    return nullptr;
}

QList<SimFrame> MotorSim::handleFrame(const SimFrame &frame) {
    // The two-byte minimum lets the code below read bytes 0 and 1 without checking again.
    if (frame.extended || frame.remote || frame.data.size() < 2)
        return {};
    // 0x3FF is both the broadcast scan and the request identifier of motor 127.
    if (frame.id == kScanId && isScan(frame.data))
        return scanReplies();
    if (realtime::isCommandId(frame.id))
        return answerRealtime(frame);
    // Clearing the kMaxId bits leaves the base that tells the frame's purpose; the same bits alone
    // name the motor, 127 for 0x3FF.
    const bool request = (frame.id & ~quint32(kMaxId)) == kRequestBase;
    const bool sCurve = (frame.id & ~quint32(kMaxId)) == kReplyBase && isSCurveWrite(frame.data);
    if (!request && !sCurve)
        return {};
    SimMotor *m = motor(quint8(frame.id & kMaxId));
    if (!m || m->isSilent())
        return {};
    // The loader comes before any look at `failing`, so a code set to fail does not affect
    // requests the loader handles.
    if (request && m->bootloader().handles(frame.data))
        return loaderReplies(*m, frame.data);
    if (request) {
        if (std::optional<QList<SimFrame>> replies = serviceReplies(*m, frame.data))
            return *replies;
    }
    // S-curve writes arrive here directly, past the loader and the services, but answerRequest()
    // still applies the failing codes to them.
    return {answerRequest(*m, frame.data)};
}

// No value means "not handled", and the caller goes on to answerRequest(), which also builds the
// failure reply for a failing code. An empty list means handled without an answer.
std::optional<QList<SimFrame>> MotorSim::serviceReplies(SimMotor &m, const QByteArray &request) {
    if (failing.contains(byteAt(request, 1)))
        return std::nullopt;
    const std::optional<QList<TimedReply>> timed = m.services().answer(request);
    if (!timed)
        return std::nullopt;
    QList<SimFrame> out;
    for (const TimedReply &r : *timed) {
        SimFrame f = replyFrame(m.id(), r.data);
        f.delayMs = r.delayMs;
        out.append(f);
    }
    return out;
}

QList<SimFrame> MotorSim::answerRealtime(const SimFrame &frame) {
    SimMotor *m = motor(realtime::commandTarget(frame.id));
    if (!m || m->isSilent())
        return {};
    // The command is handled before realtimeFeedback is looked at, so switching feedback off drops
    // only the answer.
    const std::optional<SimFrame> answer = realtime::handle(*m, frame);
    if (!answer || !realtimeFeedback)
        return {};
    return {*answer};
}

QList<SimFrame> MotorSim::scanReplies() const {
    QList<SimFrame> out;
    for (const SimMotor &m : all) {
        if (m.isSilent())
            continue;
        const bool fails = failing.contains(kDeviceIdCode);
        QByteArray d = SimMotor::reply(fails ? SimMotor::kStatusFailure : SimMotor::kStatusSuccess,
                                       kDeviceIdCode);
        // A failure reply keeps its status and code but carries neither identifier nor running
        // image.
        if (!fails) {
            d[2] = char(m.id());
            d[3] = char(m.bootloader().runningImage());
        }
        out.append(replyFrame(m.id(), d));
    }
    return out;
}

QList<SimFrame> MotorSim::loaderReplies(SimMotor &m, const QByteArray &request) {
    QList<SimFrame> out;
    for (const QByteArray &data : m.bootloader().answer(m.id(), request))
        out.append(replyFrame(m.id(), data));
    return out;
}

SimFrame MotorSim::answerRequest(SimMotor &m, const QByteArray &request) {
    const quint8 code = byteAt(request, 1);
    if (failing.contains(code))
        return replyFrame(m.id(), SimMotor::reply(SimMotor::kStatusFailure, code));
    if (code == kDeviceIdCode)
        return changeId(m, request);
    return replyFrame(m.id(), m.answer(request));
}

// The motor takes its new identifier at once and confirms from it.
SimFrame MotorSim::changeId(SimMotor &m, const QByteArray &request) {
    const quint8 newId = byteAt(request, 2);
    // Identifiers must stay unique, since motor() returns the first match. A motor may be given
    // the identifier it already has, because idTakenByOther() skips the motor itself.
    const bool valid = request.size() == kRequestSize && byteAt(request, 0) == kWrite &&
                       newId != 0 && newId <= kMaxId && !idTakenByOther(newId, m);
    if (!valid)
        return replyFrame(m.id(), SimMotor::reply(SimMotor::kStatusFailure, kDeviceIdCode));
    m.setId(newId);
    return replyFrame(newId, SimMotor::reply(SimMotor::kStatusSuccess, kDeviceIdCode));
}

bool MotorSim::idTakenByOther(quint8 id, const SimMotor &m) const {
    for (const SimMotor &other : all) {
        if (&other != &m && other.id() == id)
            return true;
    }
    return false;
}

QList<SimFrame> MotorSim::statusFrames() const {
    QList<SimFrame> out;
    for (const SimMotor &m : all) {
        if (!m.isSilent())
            out.append(SimFrame{kStatusBase + m.id(), m.statusPayload()});
    }
    return out;
}

// Silent motors advance too, so their state is current when they answer again.
void MotorSim::advance(double seconds) {
    for (SimMotor &m : all) {
        m.physics().step(seconds);
        m.bootloader().advance(seconds);
    }
}

} // namespace motorsim
