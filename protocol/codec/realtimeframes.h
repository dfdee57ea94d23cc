// Real-time control frames: the 8-byte command of each control mode, sent
// every tick straight to the motor, and the motor's feedback and its
// mode-mismatch report. Pure functions of plain values.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace RealtimeFrames {

// 24π rad/s in single precision: the full scale of velocity values.
constexpr float kVelocityScale = 75.398224f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRpmToRadS = kTwoPi / 60.0f;

// The five parameter fields of the control page, as the mode reads them;
// the velocity limit of mode 3 (f4) is in rpm.
struct Fields {
    float f1 = 0;
    float f2 = 0;
    float f3 = 0;
    float f4 = 0;
    float f5 = 0;
};

struct Feedback {
    float position = 0;    // rad
    float velocity = 0;    // rad/s
    float torque = 0;      // Nm
    float windingTemp = 0; // °C
};

// The values a field can take in a command: what its place in the frame
// carries, to the last step (beyond it the encoders saturate).
struct FieldRange {
    float min = 0;
    float max = 0;
};
// The range of field `field` (0…4 for f1…f5) in `mode`; none for a field
// the mode does not send, or an unknown mode.
std::optional<FieldRange> fieldRange(int mode, int field);

// x × scale truncated, saturated to −2048…2047, offset by 2048 (0…4095).
uint16_t offsetValue(float x, float scale);
// x in rad as ±32767 for ±2π, truncated and saturated.
int16_t positionValue(float x);

// The command identifier of `mode` (0…4) for `nodeId`; 0 for other modes.
uint commandId(int mode, uint8_t nodeId);
// The command payload of `mode` (0…4); empty for other modes.
QByteArray command(int mode, const Fields &fields);

// One of the five feedback identifiers of `nodeId`, with 8 data bytes or more.
bool isFeedback(uint canId, const QByteArray &data, uint8_t nodeId);
// A feedback frame's values; `kt` turns the torque value into Nm.
Feedback decodeFeedback(const QByteArray &data, float kt);
// FF 00 FF … from any identifier 0x400…0x4FF, 8 data bytes or more.
bool isModeMismatch(uint canId, const QByteArray &data);

} // namespace RealtimeFrames
