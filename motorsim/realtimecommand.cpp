#include "realtimecommand.h"

#include "simmotor.h"
#include "wirebytes.h"

#include <algorithm>
#include <cmath>

namespace motorsim::realtime {

namespace {

constexpr quint32 kIdMask = 0x7F;
constexpr double kVelocityFull = 75.398224; // 24π rad/s
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPositionFull = 32767;
constexpr int kFrameSize = 8;

// The identifier base of each mode's command and feedback.
quint32 commandBase(quint8 mode) {
    static const quint32 bases[] = {0x080, 0x080, 0x100, 0x180, 0x200};
    return mode <= kLastControlMode ? bases[mode] : 0;
}

quint32 feedbackId(quint8 id, quint8 mode) {
    static const quint32 bases[] = {0x480, 0x500, 0x580, 0x600};
    return mode == CurrentLoop ? kMismatchBase + id : bases[mode - 1] | id;
}

// A 12-bit value offset by 2048 with full scale `full`.
double offset12(quint16 u, double full) {
    return (int(u & 0xFFF) - 2048) / 2048.0 * full;
}

double position16(quint16 raw) {
    return qint16(raw) / kPositionFull * kTwoPi;
}

quint16 saturated16(double value) {
    return quint16(qint16(std::clamp(std::trunc(value), -32767.0, 32767.0)));
}

// The two left-aligned 12-bit values of bytes 2-4 in the packed frames.
quint16 packedFirst(const QByteArray &d) {
    return quint16((byteAt(d, 2) << 4) | (byteAt(d, 3) >> 4));
}
quint16 packedSecond(const QByteArray &d) {
    return quint16(((byteAt(d, 3) & 0xF) << 8) | byteAt(d, 4));
}
quint16 leftAligned(const QByteArray &d, int pos) {
    return quint16(readBe16(d, pos) >> 4);
}

} // namespace

bool isCommandId(quint32 canId) {
    const quint32 base = canId & ~kIdMask;
    return base == 0x080 || base == 0x100 || base == 0x180 || base == 0x200;
}

quint8 commandTarget(quint32 canId) {
    return quint8(canId & kIdMask);
}

std::optional<Reference> decode(quint32 canId, quint8 mode, const QByteArray &d) {
    if (d.size() < kFrameSize || (canId & ~kIdMask) != commandBase(mode))
        return std::nullopt;
    Reference ref;
    switch (mode) {
    case CurrentLoop: // the current as a velocity-scaled value; bytes 6-7 stay 80 00
        ref.current = offset12(leftAligned(d, 0), kVelocityFull);
        break;
    case VelocityLoop:
        ref.velocity = offset12(leftAligned(d, 0), kVelocityFull);
        ref.current = offset12(leftAligned(d, 6), 1.0);
        break;
    case PositionSingleLoop:
        ref.position = position16(readBe16(d, 0));
        ref.current = offset12(leftAligned(d, 6), 1.0);
        break;
    case PositionTripleLoop: // the speed limit and the gains are not modelled
        ref.position = position16(readBe16(d, 0));
        ref.current = offset12(packedSecond(d), 1.0);
        break;
    default: // MIT: position, feed-forward velocity, torque; gains not modelled
        ref.position = position16(readBe16(d, 0));
        ref.velocity = offset12(packedFirst(d), kVelocityFull);
        ref.current = offset12(packedSecond(d), 1.0);
        break;
    }
    return ref;
}

SimFrame feedback(quint8 id, quint8 mode, const MotorModel &model) {
    QByteArray d(kFrameSize, '\0');
    d[0] = char(id); // never 0xFF, so never a mismatch report
    // The 16 bits span ±2π: the shaft angle is reported within one turn either way.
    writeBe16(d, 1, saturated16(std::fmod(model.position(), kTwoPi) / kTwoPi * kPositionFull));
    writeLe16(d, 3, saturated16(model.current() * 1000.0));
    writeLe16(d, 5, saturated16(model.velocity() / kVelocityFull * kPositionFull));
    d[7] = char(kWindingTempC);
    return SimFrame{feedbackId(id, mode), d};
}

SimFrame mismatchReport(quint8 id) {
    QByteArray d(kFrameSize, '\0');
    d[0] = char(0xFF);
    d[2] = char(0xFF);
    return SimFrame{kMismatchBase + id, d};
}

std::optional<SimFrame> handle(SimMotor &motor, const SimFrame &frame) {
    if (frame.data.size() < kFrameSize)
        return std::nullopt;
    MotorModel &model = motor.physics();
    const std::optional<Reference> ref = decode(frame.id, model.mode(), frame.data);
    if (!ref)
        return mismatchReport(motor.id());
    model.setReference(*ref);
    return feedback(motor.id(), model.mode(), model);
}

} // namespace motorsim::realtime
