/*
 * Builds the device-identifier frames and recognises what comes back: scan answers, status values
 * and service replies. Recognition rests on length and the first bytes, mostly through starts, and
 * does not look at the CAN identifier, so the caller must have sorted frames by sender beforehand.
 * Nothing is remembered between calls.
 */
#include "shellframes.h"
#include "functioncode.h"
#include "motorcodec.h"

namespace ShellFrames {

namespace {

namespace Fn = CanProtocol::Fn;
using MotorCodec::byteAt;
using MotorCodec::kStatusSuccess;
using MotorCodec::kWrite;
using MotorCodec::readBe16;

// Byte 2 of a sliding-mode reply to a write (a read carries values there).
constexpr uint8_t kSlidingModeWritten = 0x03;

bool starts(const QByteArray &data, int minLength, uint8_t d0, uint8_t d1) {
    return data.size() >= minLength && byteAt(data, 0) == d0 && byteAt(data, 1) == d1;
}

} // namespace

QByteArray scanRequest() {
    // The scan frame has 7 bytes, so it is not built with MotorCodec::request, which gives 8.
    QByteArray frame(7, '\0');
    frame[1] = char(Fn::DeviceId);
    return frame;
}

QByteArray deviceIdChangeRequest(uint8_t newDevId) {
    return MotorCodec::request(kWrite, Fn::DeviceId, QByteArray(1, char(newDevId)));
}

bool scanReplyDeviceId(const QByteArray &data, uint8_t &devId) {
    if (!starts(data, 3, kStatusSuccess, Fn::DeviceId))
        return false;
    devId = byteAt(data, 2);
    return true;
}

std::optional<StatusValues> decodeStatus(const QByteArray &data) {
    if (data.size() < 8)
        return std::nullopt;
    StatusValues values;
    // The int16_t cast must come before the division to keep the sign: FC 18 is -1000 and reads as
    // -1.0, not 64.536.
    values.current = int16_t(readBe16(data, 0)) / 1000.0f;
    values.velocity = int16_t(readBe16(data, 2)) / 10.0f;
    values.position = int16_t(readBe16(data, 4)) / 100.0f;
    return values;
}

ServiceReply decodeServiceReply(const QByteArray &data) {
    using K = ServiceReplyKind;
    if (starts(data, 8, kStatusSuccess, Fn::ZeroCalibration))
        return {K::ZeroCalibrationDone, readBe16(data, 4), readBe16(data, 6)};
    if (starts(data, 2, kStatusSuccess, Fn::GearAging))
        return {K::GearAgingEnabled, 0, 0};
    // This test must precede the shorter one: an amplitude such as 0x0312 also puts 0x03 in byte 2
    // and would otherwise pass for a write answer.
    if (starts(data, 8, kStatusSuccess, Fn::SlidingMode))
        return {K::SlidingModeRead, readBe16(data, 2), readBe16(data, 4)};
    if (starts(data, 3, kStatusSuccess, Fn::SlidingMode) && byteAt(data, 2) == kSlidingModeWritten)
        return {K::SlidingModeWritten, 0, 0};
    // Both sweep answers are recognised by kWrite in byte 0, where the replies above carry a
    // success status.
    if (starts(data, 2, kWrite, Fn::SweepConfig))
        return {K::SweepConfigured, 0, 0};
    if (starts(data, 2, kWrite, Fn::SweepEnable))
        return {K::SweepStarted, 0, 0};
    return {};
}

} // namespace ShellFrames
