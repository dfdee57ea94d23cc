/*
 * Translates between control values and the packed frames exchanged with the motor in real time,
 * without keeping state. command picks a byte layout by mode, and the fields pass through
 * offsetValue, positionValue or a gain conversion, which saturate, so an extreme input becomes the
 * end of its range rather than a wrapped number. fieldRange describes the same layouts as limits
 * and has to change together with command. For received frames, isFeedback checks identifier and
 * length; decodeFeedback checks neither, so it belongs after that test.
 */
#include "realtimeframes.h"

#include "motorcodec.h"

#include <algorithm>
#include <cmath>

namespace RealtimeFrames {

namespace {

constexpr int kMinFrame = 8;
constexpr float kOffsetScale = 2048.0f;
constexpr int kPositionFull = 32767;
constexpr uint kFeedbackSumBase = 0x400;
// These bases are combined with the node by OR, not by addition: for node 0x85, 0x480 gives 0x485,
// where a sum would give 0x505.
constexpr uint kFeedbackOrBases[] = {0x480, 0x500, 0x580, 0x600};

constexpr uint16_t kGain12Max = 0xFFF;

uint16_t gain16(float gain, float factor) {
    return MotorCodec::gainWord(gain, factor);
}

// A 12-bit gain saturates: a value past 4095 steps must not wrap to a small one.
uint16_t gain12(float gain, float factor) {
    return std::min(gain16(gain, factor), kGain12Max);
}

// A 12-bit offset value in the top 12 bits of two bytes.
void putLeftAligned(QByteArray &out, int pos, uint16_t u) {
    // The low four bits of the second byte stay zero: 0xC00, the offset value of 0.5 at scale
    // 2048, becomes C0 00.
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
    // The int16_t cast restores the sign after the bytes are joined as unsigned, so FF FF reads as
    // -1.
    return int16_t(MotorCodec::byteAt(d, pos) | (MotorCodec::byteAt(d, pos + 1) << 8));
}

// Modes 0 and 1: one offset value, Kp and Ki × 16, then the additional torque.
QByteArray loopCommand(float reference, const Fields &f, float torque) {
    QByteArray out(kMinFrame, '\0');
    // Dividing by the full scale first maps ±kVelocityScale to ±1, which the offset scale then
    // spreads over the 12 bits.
    putLeftAligned(out, 0, offsetValue(reference / kVelocityScale, kOffsetScale));
    putBe16(out, 2, gain16(f.f2, 16));
    putBe16(out, 4, gain16(f.f3, 16));
    putLeftAligned(out, 6, offsetValue(torque, kOffsetScale));
    return out;
}

QByteArray singlePositionCommand(const Fields &f) {
    QByteArray out(kMinFrame, '\0');
    putBe16(out, 0, uint16_t(positionValue(f.f1)));
    putBe16(out, 2, gain16(f.f2, 16));
    putBe16(out, 4, gain16(f.f4, 1024));
    putLeftAligned(out, 6, offsetValue(f.f5, kOffsetScale));
    return out;
}

// 16-bit position, 12-bit uV, uT, K1, K2, most significant bit first.
QByteArray packedCommand(float position, float velocity, float torque, uint16_t k1, uint16_t k2) {
    // k1 and k2 must already fit in 12 bits, which gain12 ensures; a larger k2 would spill into
    // the nibble of k1 in byte 6. With k1 = 0x123 and k2 = 0x456, bytes 5 to 7 are 12 34 56.
    const uint16_t uV = offsetValue(velocity / kVelocityScale, kOffsetScale);
    const uint16_t uT = offsetValue(torque, kOffsetScale);
    QByteArray out(kMinFrame, '\0');
    putBe16(out, 0, uint16_t(positionValue(position)));
    out[2] = char(uV >> 4);
    out[3] = char(((uV & 0xF) << 4) | (uT >> 8));
    out[4] = char(uT & 0xFF);
    out[5] = char(k1 >> 4);
    out[6] = char(((k1 & 0xF) << 4) | (k2 >> 8));
    out[7] = char(k2 & 0xFF);
    return out;
}

} // namespace

uint16_t offsetValue(float x, float scale) {
    // Zero comes out as 2048, the middle of the range, so an unused torque is sent as 0x800 and
    // not as zero bytes. 1.0 at scale 2048 would be 2048 steps and is held at 2047, giving 4095.
    const float v = std::trunc(x * scale);
    int a = 0; // NaN reads as 0
    if (v >= 2047.0f)
        a = 2047;
    else if (v < -2047.0f)
        a = -2048;
    else if (v == v)
        a = int(v);
    return uint16_t(a + 2048);
}

int16_t positionValue(float x) {
    // Half a turn, π, gives 16383.5 and is cut to 16383. The negative end is -32767, so -32768 is
    // not produced.
    const float v = std::trunc(x / kTwoPi * float(kPositionFull));
    if (v >= float(kPositionFull))
        return kPositionFull;
    if (v <= -float(kPositionFull))
        return -kPositionFull;
    return v == v ? int16_t(v) : 0;
}

std::optional<FieldRange> fieldRange(int mode, int field) {
    using Range = std::optional<FieldRange>;
    constexpr FieldRange position{-kTwoPi, kTwoPi};
    constexpr FieldRange velocity{-kVelocityScale, kVelocityScale};
    // 24π rad/s is 12 turns a second, so this range is about ±720 rpm.
    constexpr FieldRange speedRpm{-kVelocityScale / kRpmToRadS, kVelocityScale / kRpmToRadS};
    constexpr FieldRange torque{-1, 1}; // scale 2048 over ±2048
    constexpr FieldRange gain16x16{0, 65535 / 16.0f};
    constexpr FieldRange gain16x1024{0, 65535 / 1024.0f};
    constexpr FieldRange gain12x16{0, kGain12Max / 16.0f};
    constexpr FieldRange gain12x4{0, kGain12Max / 4.0f};
    // The reference current of mode 0 is carried on the velocity scale.
    static const Range ranges[5][5] = {
        {velocity, gain16x16, gain16x16, Range(), Range()},
        {velocity, gain16x16, gain16x16, Range(), torque},
        {position, gain16x16, Range(), gain16x1024, torque},
        {position, gain12x16, gain12x4, speedRpm, torque},
        {position, velocity, gain12x16, gain12x4, torque},
    };
    if (mode < 0 || mode > 4 || field < 0 || field > 4)
        return std::nullopt;
    return ranges[mode][field];
}

uint commandId(int mode, uint8_t nodeId) {
    // Modes 0 and 1 share a base, so the identifier alone does not tell them apart.
    static const uint bases[] = {0x80, 0x80, 0x100, 0x180, 0x200};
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
    case 3: // the velocity limit is typed in rpm
        // packedCommand expects rad/s, so f4 is converted here; mode 4 passes its f2 unconverted.
        return packedCommand(f.f1, f.f4 * kRpmToRadS, f.f5, gain12(f.f2, 16), gain12(f.f3, 4));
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
    // Byte order changes within the frame: position is big-endian in bytes 1 and 2, torque and
    // velocity are little-endian in bytes 3 to 6. A raw position of 16384 reads as about 3.1417
    // rad.
    f.position = float(readBe16Signed(d, 1)) / float(kPositionFull) * 2.0f * 3.1415927f;
    f.torque = float(readLe16Signed(d, 3)) * kt;
    f.velocity = float(readLe16Signed(d, 5)) / float(kPositionFull) * kVelocityScale;
    f.windingTemp = float(MotorCodec::byteAt(d, 7));
    return f;
}

bool isModeMismatch(uint canId, const QByteArray &d) {
    // Identifier 0x405 with these bytes also passes isFeedback for node 5, so the two tests do not
    // exclude each other and their order matters to a caller.
    return canId >= 0x400 && canId <= 0x4FF && d.size() >= kMinFrame &&
           MotorCodec::byteAt(d, 0) == 0xFF && MotorCodec::byteAt(d, 1) == 0x00 &&
           MotorCodec::byteAt(d, 2) == 0xFF;
}

} // namespace RealtimeFrames
