/*
 * Translates one advanced PID record to and from three 8-byte frames per control loop.
 * functionCode maps a loop and frame number to the code on the wire, request packs the frame's
 * share of the record behind it, and decodeReply unpacks the same layout. A full record therefore
 * takes three requests and three decoded replies, each filling its own fields of the caller's
 * record.
 */
#include "advancedpidcodec.h"

#include "functioncode.h"
#include "motorcodec.h"

#include <algorithm>

namespace AdvancedPIDCodec {

namespace {

// Frame n of loop L has code first + stride·L + (n − 1): the velocity loop's
// first frame is its plain PID code.
constexpr uint8_t kFirstCode = CanProtocol::Fn::VelocityPid;
constexpr int kLoopStride = 8;
constexpr int kLoops = 3;
constexpr int kFrameSize = 8;

uint16_t word(float value) {
    // Scale 1 means the value travels as a plain number, which is why decodeReply reads these
    // fields back without dividing.
    return MotorCodec::gainWord(value, 1.0f);
}

// A limit beyond 12 bits goes out as the largest one, not as its low bits.
uint16_t limit12(uint16_t value) {
    return std::min(value, kLimitMax);
}

} // namespace

QString loopName(int loop) {
    switch (loop) {
    case 0:
        return QStringLiteral("速度环");
    case 1:
        return QStringLiteral("位置环");
    case 2:
        return QStringLiteral("单位置环");
    default:
        return QStringLiteral("未知");
    }
}

std::optional<uint8_t> functionCode(int loop, int frame) {
    if (loop < 0 || loop >= kLoops || frame < 1 || frame > kFrames)
        return std::nullopt;
    // Position loop (1), frame 2: 0xB8 + 8 * 1 + 2 - 1 = 0xC1.
    return uint8_t(kFirstCode + kLoopStride * loop + frame - 1);
}

QByteArray request(int loop, int frame, const CanProtocol::AdvancedPIDParams &p, bool write) {
    const std::optional<uint8_t> code = functionCode(loop, frame);
    if (!code)
        return QByteArray();
    QByteArray payload;
    if (frame == 1) {
        payload = MotorCodec::pidPayload(p.Kp, p.Ki, p.Kd);
    } else if (frame == 2) {
        payload = MotorCodec::be16(word(p.Kd_fc)) + MotorCodec::be16(word(p.Kd_fp)) +
                  MotorCodec::be16(word(p.Kd_fz));
    } else {
        // Bytes 4..6: the two 12-bit limits back to back, KiLmt first.
        const uint16_t ki = limit12(p.KiLmt);
        const uint16_t out = limit12(p.OutLmt);
        payload = MotorCodec::be16(word(p.Out_fc));
        // Two 12-bit limits share three bytes: ki 0xABC and out 0x123 become AB C1 23. The middle
        // byte holds the low nibble of ki and the high nibble of out, so both must already be
        // capped at 12 bits.
        payload.append(char(ki >> 4));
        payload.append(char(((ki & 0x0F) << 4) | (out >> 8)));
        payload.append(char(out & 0xFF));
        payload.append(char(p.PidMode));
    }
    return MotorCodec::request(write ? MotorCodec::kWrite : MotorCodec::kRead, *code, payload);
}

void decodeReply(int frame, const QByteArray &reply, CanProtocol::AdvancedPIDParams &p) {
    if (reply.size() < kFrameSize)
        return;
    const auto be = [&reply](int pos) { return MotorCodec::readBe16(reply, pos); };
    const auto byte = [&reply](int pos) { return MotorCodec::byteAt(reply, pos); };
    switch (frame) {
    case 1:
        // The divisors undo the scales applied to a request: a raw Kp of 24 is 1.5.
        p.Kp = be(2) / 16.0f;
        p.Ki = be(4) / 4.0f;
        p.Kd = be(6) / 1024.0f;
        return;
    case 2:
        p.Kd_fc = be(2);
        p.Kd_fp = be(4);
        p.Kd_fz = be(6);
        return;
    case 3:
        p.Out_fc = be(2);
        // Reverses the packing in request: AB C1 23 gives KiLmt 0xABC and OutLmt 0x123.
        p.KiLmt = uint16_t((byte(4) << 4) | (byte(5) >> 4));
        p.OutLmt = uint16_t(((byte(5) & 0x0F) << 8) | byte(6));
        p.PidMode = byte(7);
        return;
    default:
        return;
    }
}

} // namespace AdvancedPIDCodec
