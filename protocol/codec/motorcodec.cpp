/*
 * Builds 8-byte motor requests and takes replies apart, as pure functions with no shared state. On
 * the way out, floating-point settings pass through a saturating conversion to an integer word,
 * be16, le16 or be32 turn words into bytes, and request places a payload behind type and function
 * code. On the way back, the optional-returning decoders first ask validReply for length and
 * success status, then read through byteAt, which bounds each access. They do not compare the
 * function code, so the caller has to know which request a reply answers.
 */
#include "motorcodec.h"

#include "functioncode.h"

#include <cmath>
#include <limits>

namespace MotorCodec {

// Past the end reads as 0, so a decoder handed a short frame shows zeros
// instead of reading memory that is not the frame's.
uint8_t byteAt(const QByteArray &data, int pos) {
    // QByteArray holds char, which may be signed; the cast keeps 0xFF at 255 instead of -1, so the
    // shifts and ORs built on this see no sign bits.
    return pos >= 0 && pos < data.size() ? uint8_t(data.at(pos)) : 0;
}

uint16_t readBe16(const QByteArray &data, int pos) {
    return uint16_t(byteAt(data, pos) << 8 | byteAt(data, pos + 1));
}

namespace {

uint16_t readLe16(const QByteArray &data, int pos) {
    return uint16_t(byteAt(data, pos + 1) << 8 | byteAt(data, pos));
}

uint32_t readBe32(const QByteArray &data, int pos) {
    return uint32_t(readBe16(data, pos)) << 16 | readBe16(data, pos + 2);
}

bool validReply(const QByteArray &reply, int minLength) {
    return reply.size() >= minLength && isSuccess(reply);
}

// Truncation toward zero without the undefined behaviour of an out-of-range
// float-to-integer conversion.
template <typename Int> Int truncateSaturated(float value) {
    if (std::isnan(value))
        return 0;
    constexpr float lowest = float(std::numeric_limits<Int>::min());
    constexpr float highest = float(std::numeric_limits<Int>::max()); // rounds up to 2^n
    if (value <= lowest)
        return std::numeric_limits<Int>::min();
    // With >= a limit that was rounded up out of the integer's range is still caught here, so the
    // cast below stays defined. For int8_t the limit is exactly 127, and 127.9 gives 127.
    if (value >= highest)
        return std::numeric_limits<Int>::max();
    return Int(value);
}

// Rounded to the nearest integer and saturated to the range of `UInt`.
template <typename UInt> UInt roundSaturated(double value) {
    if (!(value > 0.0)) // also NaN
        return 0;
    constexpr double highest = double(std::numeric_limits<UInt>::max());
    // A value below the maximum rounds at most to the maximum: 65534.6 becomes 65535 without
    // wrapping. llround's result has at least 64 bits, enough for the uint32_t range too.
    return value >= highest ? std::numeric_limits<UInt>::max() : UInt(std::llround(value));
}

} // namespace

QByteArray request(uint8_t type, uint8_t func, const QByteArray &payload) {
    QByteArray frame(8, '\0');
    frame[0] = char(type);
    frame[1] = char(func);
    // Payload beyond six bytes is cut first; the replace then overwrites exactly as many bytes as
    // it inserts, so the frame stays at 8 and a shorter payload keeps the trailing zeros.
    const QByteArray part = payload.left(6);
    frame.replace(2, part.size(), part);
    return frame;
}

QByteArray be16(uint16_t value) {
    const char bytes[2] = {char(value >> 8), char(value)};
    return QByteArray(bytes, 2);
}

QByteArray le16(uint16_t value) {
    const char bytes[2] = {char(value), char(value >> 8)};
    return QByteArray(bytes, 2);
}

QByteArray be32(uint32_t value) {
    return be16(uint16_t(value >> 16)) + be16(uint16_t(value));
}

// With a scale of 1024, a gain of 0.1 gives 102.4 and goes out as 102; that reads back as about
// 0.0996, which encodes to 102 again.
uint16_t gainWord(float gain, float scale) {
    return roundSaturated<uint16_t>(double(gain) * double(scale));
}

uint8_t truncatedByte(float value, float scale) {
    return uint8_t(truncateSaturated<int8_t>(value * scale));
}

QByteArray pidPayload(float kp, float ki, float kd) {
    return be16(gainWord(kp, 16.0f)) + be16(gainWord(ki, 4.0f)) + be16(gainWord(kd, 1024.0f));
}

// 10 rad/s gives 814.87 and goes out as 815, which limitFromUnits turns into about 10.0016.
uint16_t limitUnits(double value) {
    return roundSaturated<uint16_t>(value * 81.48733086305042);
}

float limitFromUnits(uint16_t units) {
    return float(units * 0.01227184630308513);
}

uint32_t maxVelocityValue(float vmaxRadS) {
    return roundSaturated<uint32_t>(double(vmaxRadS) * 10000.0);
}

bool isSuccess(const QByteArray &reply) {
    return reply.size() >= 2 && byteAt(reply, 0) == kStatusSuccess;
}

uint8_t functionCode(const QByteArray &reply) {
    return reply.size() >= 2 ? byteAt(reply, 1) : 0;
}

namespace {

// Bytes of a successful reply whose function returns a value. A current-loop
// reply is a bare acknowledgement when it answers a write; a firmware status
// may come without the identifier it can carry.
int successLength(uint8_t func) {
    using namespace CanProtocol;
    // Keep these lengths in step with the decoders: the 8 of Version matches versionText, and a
    // smaller number here would let isCompleteReply accept a reply that the decoder then refuses.
    switch (func) {
    case Fn::PolePairs:
        return 3;
    case Fn::TorqueLimit12bit:
    case Fn::SpeedAccelLimit:
    case Fn::GearRatio:
    case Fn::Inductance:
    case Fn::Kt:
    case Fn::Resistance:
    case Fn::MaxVelocity:
        return 6;
    case Fn::Version:
        return 8;
    default:
        return 2;
    }
}

} // namespace

bool isCompleteReply(const QByteArray &reply) {
    if (reply.size() < 2)
        return false;
    // A failure is complete with 2 bytes, while a success for Fn::Kt with 4 bytes is not, since
    // its value needs 6.
    return !isSuccess(reply) || reply.size() >= successLength(functionCode(reply));
}

QString statusText(const QByteArray &reply) {
    if (reply.size() < 2)
        return QStringLiteral("数据长度错误");
    switch (byteAt(reply, 0)) {
    case kStatusSuccess:
        return QStringLiteral("成功");
    case kStatusFailure:
        return QStringLiteral("失败");
    default:
        return QStringLiteral("未知响应");
    }
}

std::optional<QString> versionText(const QByteArray &reply) {
    if (!validReply(reply, 8))
        return std::nullopt;
    return QStringLiteral("V%1.%2.%3.%4")
        .arg(byteAt(reply, 2))
        .arg(byteAt(reply, 3))
        .arg(byteAt(reply, 4))
        .arg(byteAt(reply, 5));
}

std::optional<Pair16> lePair(const QByteArray &reply) {
    if (!validReply(reply, 6))
        return std::nullopt;
    return Pair16{readLe16(reply, 2), readLe16(reply, 4)};
}

std::optional<uint8_t> byte2(const QByteArray &reply) {
    if (!validReply(reply, 3))
        return std::nullopt;
    return byteAt(reply, 2);
}

std::optional<float> scaledBe32(const QByteArray &reply, float div) {
    if (!validReply(reply, 6))
        return std::nullopt;
    // A float has 24 significant bits, so raw values above 16777216 can lose their lowest bits
    // before the division.
    return float(readBe32(reply, 2)) / div;
}

std::optional<PidGains> currentPid(const QByteArray &reply) {
    if (!validReply(reply, 8))
        return std::nullopt;
    // Undoes pidPayload with the same three scales, which must change together; a Kp word of 24
    // reads as 1.5.
    return PidGains{float(readBe16(reply, 2)) / 16.0f, float(readBe16(reply, 4)) / 4.0f,
                    float(readBe16(reply, 6)) / 1024.0f};
}

} // namespace MotorCodec
