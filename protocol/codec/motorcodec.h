// Byte-level encoders and decoders of the motor command protocol. Multi-byte
// values on the wire are unsigned; the helpers never read past the data.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace MotorCodec {

constexpr uint8_t kRead = 0x00;
constexpr uint8_t kWrite = 0x01;
constexpr uint8_t kStatusSuccess = 0x02;
constexpr uint8_t kStatusFailure = 0x03;
// Byte 0 of a speed/acceleration limit write, without and with the S-curve.
constexpr uint8_t kLimitWrite = 0x22;
constexpr uint8_t kSCurveWrite = 0x02;

// A request frame: type, function code, payload, zero-filled to 8 bytes.
QByteArray request(uint8_t type, uint8_t func, const QByteArray &payload = QByteArray());

QByteArray be16(uint16_t value);
QByteArray le16(uint16_t value);
// Byte `pos` read unsigned (0 outside the data), and two bytes from `pos`,
// most significant first.
uint8_t byteAt(const QByteArray &data, int pos);
uint16_t readBe16(const QByteArray &data, int pos);
QByteArray be32(uint32_t value);

// Gain × scale rounded to the nearest wire step and saturated to 0…65535
// (NaN as 0): a value read and written back unedited goes out as the word
// it came in as, and a value beyond the word's range goes out as its end.
uint16_t gainWord(float gain, float scale);
// Value × scale in single precision, truncated toward zero and saturated to
// a signed byte (NaN as 0), as its two's-complement bits: past the byte's
// range the value goes out as the range's end, never wrapped to a small one.
uint8_t truncatedByte(float value, float scale);
// Kp × 16, Ki × 4, Kd × 1024, each a gainWord, big-endian: the 6-byte PID payload.
QByteArray pidPayload(float kp, float ki, float kd);

// rad/s resp. rad/s² in units of 2π/512, rounded, limited to 0…65535.
uint16_t limitUnits(double value);
// Units back to rad/s resp. rad/s².
float limitFromUnits(uint16_t units);

// rad/s × 10000, rounded to the nearest unit and saturated to the 32 bits
// the frame carries (NaN as 0).
uint32_t maxVelocityValue(float vmaxRadS);

// Replies: status byte 0, function code byte 1, payload from byte 2.
bool isSuccess(const QByteArray &reply);
uint8_t functionCode(const QByteArray &reply); // 0 when shorter than 2 bytes
QString statusText(const QByteArray &reply);
// Whether a reply carries what its function code promises: a status and a
// function code, and from a success the value its function returns. A
// refusal needs no value.
bool isCompleteReply(const QByteArray &reply);

struct Pair16 {
    uint16_t first = 0;
    uint16_t second = 0;
};
struct PidGains {
    float kp = 0;
    float ki = 0;
    float kd = 0;
};

// Each decoder answers only for a successful reply that is long enough.
std::optional<QString> versionText(const QByteArray &reply);         // 8 bytes
std::optional<Pair16> lePair(const QByteArray &reply);               // 6 bytes
std::optional<uint8_t> byte2(const QByteArray &reply);               // 3 bytes
std::optional<float> scaledBe32(const QByteArray &reply, float div); // 6 bytes
std::optional<PidGains> currentPid(const QByteArray &reply);         // 8 bytes

} // namespace MotorCodec
