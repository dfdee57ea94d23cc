// Frames of the three-frame advanced PID transaction: one request layout for
// reads and writes, and the decoder of read replies.
//
// Loop selector: 0 velocity, 1 position, 2 unit position. Frame n (1..3) of
// loop L carries the function code 0xB8 + 8 * L + (n - 1).
#pragma once

#include "canprotocol.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace AdvancedPIDCodec {

constexpr int kFrames = 3;
// The two limits of frame 3 travel as 12 bits each.
constexpr uint16_t kLimitMax = 4095;

// "速度环", "位置环", "单位置环"; "未知" for any other selector.
QString loopName(int loop);
// None for a selector or frame number out of range.
std::optional<uint8_t> functionCode(int loop, int frame);

// The 8-byte request frame `frame` of `loop`; byte 0 is 0x01 for a write and
// 0x00 for a read (a read passes an all-zero record). Gains are scaled (Kp x 16,
// Ki x 4, Kd x 1024), every value rounded to the nearest step and saturated
// to 16 bits; the two limits saturate at kLimitMax. Empty for an invalid loop.
QByteArray request(int loop, int frame, const CanProtocol::AdvancedPIDParams &params, bool write);

// Stores the values of a successful read reply to `frame` in `params`; a
// reply shorter than 8 bytes stores nothing.
void decodeReply(int frame, const QByteArray &reply, CanProtocol::AdvancedPIDParams &params);

} // namespace AdvancedPIDCodec
