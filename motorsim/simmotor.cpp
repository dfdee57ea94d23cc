/*
 * Answers the command requests of one motor and builds its status payload. answer() checks the
 * length, offers the request to the advanced PID sets and then sorts it by type into the
 * speed/acceleration write, read() or write(). Parameters live in p, which read() reports, while
 * the motion model holds its own copy of the velocity limit; code that changes p.maxVelocityX10000
 * must therefore update the model too. Several writes answer through read(), so their reply shows
 * what was stored.
 */
#include "simmotor.h"

#include "wirebytes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace motorsim {

namespace {
constexpr quint8 kRead = 0x00;
constexpr quint8 kWrite = 0x01;
constexpr quint8 kSpeedAccelCode = 0x22;
constexpr quint8 kSpeedAccelPlain = 0x22;  // request type without S-curve
constexpr quint8 kSpeedAccelSCurve = 0x02; // request type with S-curve
constexpr int kRequestSize = 8;

QByteArray success(quint8 code) {
    return SimMotor::reply(SimMotor::kStatusSuccess, code);
}
QByteArray failure(quint8 code) {
    return SimMotor::reply(SimMotor::kStatusFailure, code);
}

quint16 saturated16(double value) {
    const double lo = std::numeric_limits<qint16>::min();
    const double hi = std::numeric_limits<qint16>::max();
    // Clamping comes before the cast because converting a double outside the range of qint16 is
    // undefined behaviour. A value of 40000 becomes 32767.
    return quint16(qint16(std::clamp(std::round(value), lo, hi)));
}

void putGains(QByteArray &reply, const PidGains &g) {
    writeBe16(reply, 2, g.kp);
    writeBe16(reply, 4, g.ki);
    writeBe16(reply, 6, g.kd);
}
} // namespace

SimMotor::SimMotor(quint8 id)
    : motorId(id)
    , model(id) {
    restoreDefaults();
}

QByteArray SimMotor::reply(quint8 status, quint8 code) {
    QByteArray r(kRequestSize, '\0');
    r[0] = char(status);
    r[1] = char(code);
    return r;
}

QByteArray SimMotor::answer(const QByteArray &request) {
    const quint8 type = byteAt(request, 0);
    const quint8 code = byteAt(request, 1);
    if (request.size() != kRequestSize)
        return failure(code);
    if (const auto advancedReply = advanced.answer(request))
        return *advancedReply;
    // These two request types are neither kRead nor kWrite and would end in the failure reply
    // below. A kWrite with code 0x22 does end there, as write() has no case for it.
    if (code == kSpeedAccelCode && (type == kSpeedAccelPlain || type == kSpeedAccelSCurve))
        return writeSpeedAccel(request);
    if (type == kRead)
        return read(code);
    if (type == kWrite)
        return write(code, request);
    return failure(code);
}

QByteArray SimMotor::read(quint8 code) const {
    QByteArray r = success(code);
    switch (code) {
    case 0x01:
        r[2] = char(motorId);
        return r;
    case 0x19:
        // The reply has eight bytes and the copy starts at byte 2, so the version may hold six
        // bytes at most.
        std::copy(p.version.begin(), p.version.end(), r.begin() + 2);
        return r;
    case 0x21:
        writeLe16(r, 2, p.torqueLimitVs);
        writeLe16(r, 4, p.torqueLimitClvs);
        return r;
    case 0x22:
        writeLe16(r, 2, p.velocityLimit);
        writeLe16(r, 4, p.accelLimit);
        return r;
    case 0xBE:
        writeBe32(r, 2, p.maxVelocityX10000);
        return r;
    }
    if (const PidGains *gains = pidFor(code)) {
        putGains(r, *gains);
        return r;
    }
    return failure(code);
}

QByteArray SimMotor::write(quint8 code, const QByteArray &request) {
    switch (code) {
    case 0x11:
        restoreDefaults();
        return success(code);
    case 0x12: // calibration data: none kept yet
    case 0x25: // the saves: parameters are kept for the life of the process
    case 0x26:
    case 0xB1:
    case 0xBB:
    case 0xC3:
    case 0xCB:
        return success(code);
    case 0x21:
        // Values above the maximum are lowered, not refused; the echo from read() tells the sender
        // which limit was kept.
        p.torqueLimitVs = std::min(readLe16(request, 2), kTorqueLimitMax);
        p.torqueLimitClvs = std::min(readLe16(request, 4), kTorqueLimitMax);
        return read(code);
    case 0x24:
        return setMode(byteAt(request, 2));
    case 0x48:
    case 0x49:
        model.setEnabled(code == 0x48);
        return success(code);
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5C:
    case 0x5D:
        // These codes arrive with the write type but only report a value; the payload is ignored
        // and nothing is stored.
        return hardwareValue(code);
    case 0xBE:
        p.maxVelocityX10000 = readBe32(request, 2);
        // The wire value is scaled by 10000: a raw 250000 limits the model to 25.0.
        model.setVelocityLimit(p.maxVelocityX10000 / 10000.0);
        return read(code);
    }
    if (PidGains *gains = pidFor(code)) {
        *gains = {readBe16(request, 2), readBe16(request, 4), readBe16(request, 6)};
        // Only the current-loop write echoes its gains; the others answer bare.
        return code == 0xB0 ? read(code) : success(code);
    }
    return failure(code);
}

// Only p changes here. The model's velocity limit comes from code 0xBE and from the defaults.
QByteArray SimMotor::writeSpeedAccel(const QByteArray &request) {
    p.velocityLimit = readLe16(request, 2);
    p.accelLimit = readLe16(request, 4);
    p.sCurve = byteAt(request, 0) == kSpeedAccelSCurve;
    return read(kSpeedAccelCode);
}

QByteArray SimMotor::setMode(quint8 mode) {
    // The rejected mode leaves the model in its current one. Later code uses the mode as a table
    // index, as commandBase() does, so the range is checked here.
    if (mode > kLastControlMode)
        return failure(0x24);
    model.setMode(mode);
    return success(0x24);
}

QByteArray SimMotor::hardwareValue(quint8 code) const {
    QByteArray r = success(code);
    switch (code) {
    case 0x58:
        r[2] = char(p.polePairs);
        break;
    case 0x59:
        writeBe32(r, 2, p.gearRatioX10000);
        break;
    case 0x5A:
        writeBe32(r, 2, p.inductanceX10000);
        break;
    case 0x5C:
        writeBe32(r, 2, p.ktX1000000);
        break;
    // Stands for 0x5D, the one remaining code that write() passes on.
    default:
        writeBe32(r, 2, p.resistanceX10000);
        break;
    }
    return r;
}

PidGains *SimMotor::pidFor(quint8 code) {
    // std::as_const selects the const overload; without it this function would call itself without
    // end. Casting the const away is well defined because this overload runs on a non-const motor.
    return const_cast<PidGains *>(std::as_const(*this).pidFor(code));
}

const PidGains *SimMotor::pidFor(quint8 code) const {
    switch (code) {
    case 0xB0:
        return &p.currentPid;
    case 0xB8:
        return &p.velocityPid;
    case 0xC0:
        return &p.positionPid;
    case 0xC8:
        return &p.positionSinglePid;
    }
    return nullptr;
}

// Serves both the constructor and code 0x11. The identifier, the control mode and the enabled
// state are left as they are, and the model is given the default velocity limit along with p.
void SimMotor::restoreDefaults() {
    p = MotorParams();
    advanced = SimAdvancedPid();
    model.setVelocityLimit(p.maxVelocityX10000 / 10000.0);
}

// Bytes 6 and 7 stay zero. A velocity of 3.14 rad/s is sent as 31 (00 1F), and a position stops
// growing at 327.67 rad, where the 16 bits are full.
QByteArray SimMotor::statusPayload() const {
    QByteArray d(8, '\0');
    writeBe16(d, 0, saturated16(model.current() * 1000));
    writeBe16(d, 2, saturated16(model.velocity() * 10));
    writeBe16(d, 4, saturated16(model.position() * 100));
    return d;
}

} // namespace motorsim
