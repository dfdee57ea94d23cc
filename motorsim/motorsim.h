// The simulated motors of one bus, and the routing of the frames they see:
// command requests on 0x380|id, the broadcast device-identifier scan on 0x3FF,
// the S-curve speed/acceleration write that arrives on the reply identifier,
// real-time commands on 0x080/0x100/0x180/0x200|id (realtimecommand.h),
// replies on 0x780|id and status frames on 0x180+id. Pure: frames in, frames
// out, no I/O and no clock.
#pragma once

#include "simframe.h"
#include "simmotor.h"

#include <QList>
#include <QSet>

#include <optional>

#include <vector>

namespace motorsim {

class MotorSim {
public:
    static constexpr quint32 kRequestBase = 0x380;
    static constexpr quint32 kReplyBase = 0x780;
    static constexpr quint32 kStatusBase = 0x180;
    static constexpr quint32 kScanId = 0x3FF;
    static constexpr quint8 kMaxId = 127;

    // One motor per identifier, in the order given.
    explicit MotorSim(const QList<quint8> &ids);

    // A silent motor neither answers nor sends status frames.
    void setSilent(quint8 id, bool on = true);
    // Requests with this function code are answered with status 0x03 and
    // change nothing.
    void setFailing(quint8 code);
    // Off: real-time commands still drive the motors but get no answer.
    void setRealtimeFeedback(bool on) { realtimeFeedback = on; }

    // The frames the motors send in answer to one received frame.
    QList<SimFrame> handleFrame(const SimFrame &frame);
    // One status frame per motor that is not silent.
    QList<SimFrame> statusFrames() const;
    // Runs every motor's model forward.
    void advance(double seconds);

    SimMotor *motor(quint8 id);

private:
    QList<SimFrame> scanReplies() const;
    SimFrame answerRequest(SimMotor &m, const QByteArray &request);
    std::optional<QList<SimFrame>> serviceReplies(SimMotor &m, const QByteArray &request);
    QList<SimFrame> loaderReplies(SimMotor &m, const QByteArray &request);
    SimFrame changeId(SimMotor &m, const QByteArray &request);
    bool idTakenByOther(quint8 id, const SimMotor &m) const;
    QList<SimFrame> answerRealtime(const SimFrame &frame);

    std::vector<SimMotor> all;
    QSet<quint8> failing;
    bool realtimeFeedback = true;
};

} // namespace motorsim
