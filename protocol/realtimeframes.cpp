/*
 * Builds the eight-byte command frames of five control modes and recognises and decodes feedback
 * frames. command() picks a layout by mode, and the layouts share the conversions offsetValue and
 * positionValue, which clamp physical values to the integer range of their field. For received
 * frames, isFeedback checks the length and identifier that decodeFeedback relies on.
 */
#include "realtimeframes.h"

#include "motorcodec.h"

#include <cmath>

namespace RealtimeFrames {

namespace {

constexpr int kMinFrame = 8;
constexpr float kOffsetScale = 2048.0f;
constexpr int kPositionFull = 32767;
constexpr uint kFeedbackSumBase = 0x400;
constexpr uint kFeedbackOrBases[] = {0x480, 0x500, 0x580, 0x600};

// The low 12 bits of trunc(gain × factor).
uint16_t gain12(float gain, float factor) {
    // Masked, not clamped: a gain of 300 with factor 16 gives 4800, which leaves 704.
    return MotorCodec::pidWord(gain, factor) & 0xFFF;
}

// A 12-bit offset value in the top 12 bits of two bytes.
void putLeftAligned(QByteArray &out, int pos, uint16_t u) {
    // 0x801 becomes the bytes 0x80 0x10; the low four bits stay zero.
    out[pos] = char(u >> 4);
    out[pos + 1] = char((u & 0xF) << 4);
}

void putBe16(QByteArray &out, int pos, uint16_t v) {
    out[pos] = char(v >> 8);
    out[pos + 1] = char(v & 0xFF);
}

int16_t readBe16Signed(const QByteArray &d, int pos) {
    return int16_t(MotorCodec::readBe16(d, pos));
}

int16_t readLe16Signed(const QByteArray &d, int pos) {
    return int16_t(MotorCodec::byteAt(d, pos) | (MotorCodec::byteAt(d, pos + 1) << 8));
}

// Modes 0 and 1: one offset value, Kp and Ki × 16, then the additional torque.
QByteArray loopCommand(float reference, const Fields &f, float torque) {
    QByteArray out(kMinFrame, '\0');
    putLeftAligned(out, 0, offsetValue(reference / kVelocityScale, kOffsetScale));
    putBe16(out, 2, MotorCodec::pidWord(f.f2, 16));
    putBe16(out, 4, MotorCodec::pidWord(f.f3, 16));
    putLeftAligned(out, 6, offsetValue(torque, kOffsetScale));
    return out;
}

QByteArray singlePositionCommand(const Fields &f) {
    QByteArray out(kMinFrame, '\0');
    putBe16(out, 0, uint16_t(positionValue(f.f1)));
    putBe16(out, 2, MotorCodec::pidWord(f.f2, 16));
    putBe16(out, 4, MotorCodec::pidWord(f.f4, 1024));
    putLeftAligned(out, 6, offsetValue(f.f5, kOffsetScale));
    return out;
}

// 16-bit position, 12-bit uV, uT, K1, K2, most significant bit first.
QByteArray packedCommand(float position, float velocity, float torque, uint16_t k1, uint16_t k2) {
    const uint16_t uV = offsetValue(velocity / kVelocityScale, kOffsetScale);
    const uint16_t uT = offsetValue(torque, kOffsetScale);
    QByteArray out(kMinFrame, '\0');
    putBe16(out, 0, uint16_t(positionValue(position)));
    out[2] = char(uV >> 4);
    // The middle byte is shared: uV 0x801 and uT 0x7FF give the bytes 0x80 0x17 0xFF.
    out[3] = char(((uV & 0xF) << 4) | (uT >> 8));
    out[4] = char(uT & 0xFF);
    out[5] = char(k1 >> 4);
    out[6] = char(((k1 & 0xF) << 4) | (k2 >> 8));
    out[7] = char(k2 & 0xFF);
    return out;
}

} // namespace

uint16_t offsetValue(float x, float scale) {
    const float v = std::trunc(x * scale);
    int a = 0; // NaN reads as 0
    // Clamped while still a float, because converting an out-of-range float to int is undefined.
    // With scale 2048, -1 gives 0, 0 gives 2048 and +1 gives 4095.
    if (v >= 2047.0f)
        a = 2047;
    else if (v < -2047.0f)
        a = -2048;
    else if (v == v)
        a = int(v);
    return uint16_t(a + 2048);
}

int16_t positionValue(float x) {
    // A full turn maps to 32767 and half a turn to 16383. The limits are symmetric, so -32768 is
    // never produced.
    const float v = std::trunc(x / kTwoPi * float(kPositionFull));
    if (v >= float(kPositionFull))
        return kPositionFull;
    if (v <= -float(kPositionFull))
        return -kPositionFull;
    return v == v ? int16_t(v) : 0;
}

uint commandId(int mode, uint8_t nodeId) {
    static const uint bases[] = {0x80, 0x80, 0x100, 0x180, 0x200};
    // An unknown mode yields 0; mode 4 with node 3 yields 0x203.
    return mode >= 0 && mode <= 4 ? bases[mode] | nodeId : 0;
}

QByteArray command(int mode, const Fields &f) {
    switch (mode) {
    case 0: // the current loop sends no additional torque
        return loopCommand(f.f1, f, 0);
    case 1:
        return loopCommand(f.f1, f, f.f5);
    case 2:
        return singlePositionCommand(f);
    case 3:
        // Modes 3 and 4 share a layout but not the field order: velocity is f4 here and f2 in mode
        // 4, with the gains in the remaining two.
        return packedCommand(f.f1, f.f4, f.f5, gain12(f.f2, 16), gain12(f.f3, 4));
    case 4:
        return packedCommand(f.f1, f.f2, f.f5, gain12(f.f3, 16), gain12(f.f4, 4));
    default:
        return QByteArray();
    }
}

bool isFeedback(uint canId, const QByteArray &data, uint8_t nodeId) {
    if (data.size() < kMinFrame)
        return false;
    if (canId == kFeedbackSumBase + nodeId)
        return true;
    for (uint base : kFeedbackOrBases) {
        if (canId == (base | nodeId))
            return true;
    }
    return false;
}

Feedback decodeFeedback(const QByteArray &d, float kt) {
    Feedback f;
    // Expects eight bytes. Position is big-endian, while torque and velocity are little-endian; a
    // raw position of 32767 is one full turn.
    f.position = float(readBe16Signed(d, 1)) / float(kPositionFull) * 2.0f * 3.1415927f;
    f.torque = float(readLe16Signed(d, 3)) * kt;
    f.velocity = float(readLe16Signed(d, 5)) / float(kPositionFull) * kVelocityScale;
    f.windingTemp = float(MotorCodec::byteAt(d, 7));
    return f;
}

bool isModeMismatch(uint canId, const QByteArray &d) {
    // These identifiers overlap those isFeedback accepts: 0x401 passes both tests for node 1, so a
    // caller has to ask here too before using the decoded values.
    return canId >= 0x400 && canId <= 0x4FF && d.size() >= kMinFrame &&
           MotorCodec::byteAt(d, 0) == 0xFF && MotorCodec::byteAt(d, 1) == 0x00 &&
           MotorCodec::byteAt(d, 2) == 0xFF;
}

} // namespace RealtimeFrames
