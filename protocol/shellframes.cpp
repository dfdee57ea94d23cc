/*
 * Builds the scan request and decodes replies by minimum length and leading bytes, keeping no
 * state between calls. Input that fits no pattern gives false, default values or a default reply.
 */
#include "shellframes.h"
#include "motorcodec.h"

namespace ShellFrames {

namespace {

using MotorCodec::byteAt;
using MotorCodec::readBe16;

bool starts(const QByteArray &data, int minLength, uint8_t d0, uint8_t d1) {
    return data.size() >= minLength && byteAt(data, 0) == d0 && byteAt(data, 1) == d1;
}

} // namespace

QByteArray scanRequest() {
    // The explicit length 7 is needed because the literal holds zero bytes.
    return QByteArray::fromRawData("\x00\x10\x00\x00\x00\x00\x00", 7);
}

bool scanReplyDeviceId(const QByteArray &data, uint8_t &devId) {
    if (!starts(data, 3, 0x02, 0x10))
        return false;
    devId = byteAt(data, 2);
    return true;
}

StatusValues decodeStatus(const QByteArray &data) {
    StatusValues values;
    if (data.size() < 8)
        return values;
    // The int16_t cast restores the sign before scaling: 0xFC18 is -1000, so the current reads
    // -1.0.
    values.current = int16_t(readBe16(data, 0)) / 1000.0f;
    values.velocity = int16_t(readBe16(data, 2)) / 10.0f;
    values.position = int16_t(readBe16(data, 4)) / 100.0f;
    return values;
}

ServiceReply decodeServiceReply(const QByteArray &data) {
    using K = ServiceReplyKind;
    if (starts(data, 8, 0x02, 0x32))
        return {K::ZeroCalibrationDone, readBe16(data, 4), readBe16(data, 6)};
    if (starts(data, 2, 0x02, 0x35))
        return {K::GearAgingEnabled, 0, 0};
    // Tested before the written reply: an eight-byte reply whose byte 2 is 0x03 would match both.
    if (starts(data, 8, 0x02, 0xAA))
        return {K::SlidingModeRead, readBe16(data, 2), readBe16(data, 4)};
    if (starts(data, 3, 0x02, 0xAA) && byteAt(data, 2) == 0x03)
        return {K::SlidingModeWritten, 0, 0};
    if (starts(data, 2, 0x01, 0x50))
        return {K::SweepConfigured, 0, 0};
    if (starts(data, 2, 0x01, 0x51))
        return {K::SweepStarted, 0, 0};
    return {};
}

} // namespace ShellFrames
