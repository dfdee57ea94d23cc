// The shell's own frames: scan answers, the periodic status frame and the
// replies to its service requests decode only from frames of the right
// length and status, to the values their bytes carry; the service request
// encoders give one 8-byte request for any argument.
#include "functioncode.h"
#include "fuzzinput.h"
#include "motorcodec.h"
#include "servicerequests.h"
#include "shellframes.h"

#include <cmath>

namespace {

using MotorCodec::byteAt;
using MotorCodec::readBe16;
using ShellFrames::ServiceReplyKind;
namespace Fn = CanProtocol::Fn;

// Status byte, function code and length a reply of `kind` must have had.
struct Shape {
    uint8_t status;
    uint8_t code;
    // The least length, not the exact one: longer frames pass as well.
    int length;
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added.
Shape shapeOf(ServiceReplyKind kind) {
    switch (kind) {
    case ServiceReplyKind::ZeroCalibrationDone:
        return {MotorCodec::kStatusSuccess, Fn::ZeroCalibration, 8};
    case ServiceReplyKind::GearAgingEnabled:
        return {MotorCodec::kStatusSuccess, Fn::GearAging, 2};
    // A read and a written reply share status and function code; what separates them here is the
    // length, 8 against 3.
    case ServiceReplyKind::SlidingModeRead:
        return {MotorCodec::kStatusSuccess, Fn::SlidingMode, 8};
    case ServiceReplyKind::SlidingModeWritten:
        return {MotorCodec::kStatusSuccess, Fn::SlidingMode, 3};
    // The two sweep replies carry kWrite in byte 0, where the others carry the success status.
    case ServiceReplyKind::SweepConfigured:
        return {MotorCodec::kWrite, Fn::SweepConfig, 2};
    case ServiceReplyKind::SweepStarted:
        return {MotorCodec::kWrite, Fn::SweepEnable, 2};
    case ServiceReplyKind::None:
        break;
    }
    return {0, 0, 0};
}

void checkServiceReply(const QByteArray &data) {
    const ShellFrames::ServiceReply reply = ShellFrames::decodeServiceReply(data);
    // None carries no values to compare, so the check ends here and shapeOf is asked only about
    // real kinds.
    if (reply.kind == ServiceReplyKind::None)
        return;
    const Shape shape = shapeOf(reply.kind);
    // This comes before the values are read: the two kinds that carry any need 8 bytes, so the
    // reads up to offset 7 below stay inside the frame.
    FUZZ_REQUIRE(data.size() >= shape.length && byteAt(data, 0) == shape.status &&
                 byteAt(data, 1) == shape.code);
    // The two values sit at offsets 4 and 6 here but at 2 and 4 in a sliding mode read. Kinds
    // without values must leave both at zero.
    if (reply.kind == ServiceReplyKind::ZeroCalibrationDone)
        FUZZ_REQUIRE(reply.first == readBe16(data, 4) && reply.second == readBe16(data, 6));
    else if (reply.kind == ServiceReplyKind::SlidingModeRead)
        FUZZ_REQUIRE(reply.first == readBe16(data, 2) && reply.second == readBe16(data, 4));
    else
        FUZZ_REQUIRE(reply.first == 0 && reply.second == 0);
}

void checkScanReply(const QByteArray &data) {
    // A marker value: when the frame is refused, the decoder must leave the caller's variable
    // untouched, and the last check sees that it still holds 0xEE.
    uint8_t devId = 0xEE;
    const bool answer = ShellFrames::scanReplyDeviceId(data, devId);
    FUZZ_REQUIRE(answer == (data.size() >= 3 && byteAt(data, 0) == MotorCodec::kStatusSuccess &&
                            byteAt(data, 1) == Fn::DeviceId));
    FUZZ_REQUIRE(devId == (answer ? byteAt(data, 2) : 0xEE));
}

// Back to the wire's units, rounded: the decoded value is the one sent.
int16_t units(float value, float scale) {
    // Rounding is needed because a float seldom holds a decimal fraction exactly: 1234 units at
    // scale 1000 become 1.234f, which is slightly less than 1.234, and cutting off the product
    // would give 1233.
    return int16_t(std::lround(double(value) * double(scale)));
}

void checkStatus(const QByteArray &data) {
    const std::optional<ShellFrames::StatusValues> v = ShellFrames::decodeStatus(data);
    FUZZ_REQUIRE(v.has_value() == (data.size() >= 8));
    if (!v)
        return;
    // The cast makes the raw field signed before comparing: 0xFF9C is -100, which as a velocity at
    // scale 10 is -10.0 and goes back to -100.
    FUZZ_REQUIRE(units(v->current, 1000) == int16_t(readBe16(data, 0)));
    FUZZ_REQUIRE(units(v->velocity, 10) == int16_t(readBe16(data, 2)));
    FUZZ_REQUIRE(units(v->position, 100) == int16_t(readBe16(data, 4)));
}

void checkRequests(FuzzInput &in) {
    using namespace ServiceRequests;
    // Declarators in one declaration are evaluated from left to right, so a, b and c take the
    // input's bytes in a fixed order.
    const uint16_t a = in.be16(), b = in.be16(), c = in.be16();
    const QByteArray zero = zeroCalibration(a, b);
    FUZZ_REQUIRE(zero.size() == 8 && readBe16(zero, 4) == a && readBe16(zero, 6) == b);
    const uint32_t word = variablePidWord(a, b, c);
    // Bit 31 stays clear; below it come 8 bits of a, 8 of b and 15 of c, with higher bits cut off.
    // For a = 0x12, b = 0x34 and c = 5 the word is 0x091A0005.
    FUZZ_REQUIRE((word >> 31) == 0 && ((word >> 23) & 0xFF) == (a & 0xFF) &&
                 ((word >> 15) & 0xFF) == (b & 0xFF) && (word & 0x7FFF) == (c & 0x7FFF));
    FUZZ_REQUIRE(variablePidWrite(a, b, c).mid(2, 4) == MotorCodec::be32(word));
    const QByteArray sliding = slidingModeWrite(a, b);
    FUZZ_REQUIRE(readBe16(sliding, 2) == a && readBe16(sliding, 4) == b);
    // Read as a signed byte, so that negative indices are tried too; only 0 to 4 may give a frame.
    const int index = int(int8_t(in.byte()));
    const float as = in.anyFloat();
    const std::optional<QByteArray> filter = filterConfig(index, in.byte(), a, b, as);
    FUZZ_REQUIRE(filter.has_value() == (index >= 0 && index <= 4));
    if (filter) {
        FUZZ_REQUIRE(filter->size() == 8 && byteAt(*filter, 1) == Fn::FilterBase + index &&
                     readBe16(*filter, 3) == a && readBe16(*filter, 5) == b);
        // Saturated, never wrapped: the signed byte keeps the sign of As.
        const int asByte = int8_t(byteAt(*filter, 7));
        // Written as negations so that NaN, for which both comparisons are false, passes. Values
        // between -1 and 1 are left free, as they may become 0. A wrapped 200 would show up as
        // -56.
        FUZZ_REQUIRE(!(as >= 1) || asByte > 0);
        FUZZ_REQUIRE(!(as <= -1) || asByte < 0);
    }
    // The order in which one call's arguments read the input is not fixed, which does no harm here
    // because only the frame size is checked.
    for (const QByteArray &frame :
         {gearAging(), variablePidRead(), slidingModeRead(), filterCount(in.byte()),
          sweepConfig(in.byte(), in.byte(), a, b), sweepStart(c, in.byte(), in.byte(), in.byte())})
        FUZZ_REQUIRE(frame.size() == 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray frame(reinterpret_cast<const char *>(data), qsizetype(size));
    checkServiceReply(frame);
    checkScanReply(frame);
    checkStatus(frame);
    // Starts again at the first byte, so the same input serves both as a frame and as the
    // encoders' arguments.
    FuzzInput in(data, size);
    checkRequests(in);
    return 0;
}
