// Real-time frames: feedback and the mode-mismatch report are recognised only
// from 8-byte frames of their identifiers, feedback decodes to finite values
// in the ranges the wire allows, and every command of modes 0-4 is one 8-byte
// frame whatever the page's fields hold (NaN and infinities included), a
// field past its range giving the frame of the range's end.
#include "fuzzinput.h"
#include "realtimeframes.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace RealtimeFrames;

bool isFeedbackId(uint canId, uint8_t nodeId) {
    if (canId == 0x400u + nodeId)
        return true;
    for (uint base : {0x480u, 0x500u, 0x580u, 0x600u})
        if (canId == (base | nodeId))
            return true;
    return false;
}

void checkFeedback(uint canId, uint8_t nodeId, const QByteArray &data, float kt) {
    FUZZ_REQUIRE(isFeedback(canId, data, nodeId) ==
                 (data.size() >= 8 && isFeedbackId(canId, nodeId)));
    FUZZ_REQUIRE(isModeMismatch(canId, data) ==
                 (canId >= 0x400 && canId <= 0x4FF && data.size() >= 8 &&
                  data.startsWith(QByteArray("\xFF\x00\xFF", 3))));
    if (data.size() < 8)
        return;
    const Feedback f = decodeFeedback(data, kt);
    FUZZ_REQUIRE(std::fabs(f.position) <= kTwoPi * 1.0001f);
    FUZZ_REQUIRE(std::fabs(f.velocity) <= kVelocityScale * 1.0001f);
    FUZZ_REQUIRE(f.windingTemp >= 0 && f.windingTemp <= 255);
    if (std::isfinite(kt * 32768.0f))
        FUZZ_REQUIRE(std::isfinite(f.torque));
}

void checkCommand(FuzzInput &in) {
    const int mode = int(int8_t(in.byte()));
    Fields fields;
    fields.f1 = in.anyFloat();
    fields.f2 = in.anyFloat();
    fields.f3 = in.anyFloat();
    fields.f4 = in.anyFloat();
    fields.f5 = in.anyFloat();
    const bool known = mode >= 0 && mode <= 4;
    FUZZ_REQUIRE(command(mode, fields).size() == (known ? 8 : 0));
    // Past its range a field saturates: the frame is the one of the range's end.
    float *values[] = {&fields.f1, &fields.f2, &fields.f3, &fields.f4, &fields.f5};
    Fields clamped = fields;
    float *clampedValues[] = {&clamped.f1, &clamped.f2, &clamped.f3, &clamped.f4, &clamped.f5};
    for (int i = 0; i < 5; ++i) {
        if (const auto r = fieldRange(mode, i); r && !std::isnan(*values[i]))
            *clampedValues[i] = std::clamp(*values[i], r->min, r->max);
    }
    FUZZ_REQUIRE(command(mode, clamped) == command(mode, fields));
    const uint8_t nodeId = in.byte();
    const uint id = commandId(mode, nodeId);
    FUZZ_REQUIRE(known ? (id | nodeId) == id && id <= 0x2FF : id == 0);
    FUZZ_REQUIRE(offsetValue(fields.f1, fields.f2) <= 4095);
    const int16_t position = positionValue(fields.f3);
    FUZZ_REQUIRE(position >= -32767 && position <= 32767);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const uint canId = in.be16() & 0x7FF;
    const uint8_t nodeId = in.byte() & 0x7F;
    const float kt = in.anyFloat();
    const QByteArray frame = in.bytes(in.byte() % 12);
    checkFeedback(canId, nodeId, frame, kt);
    checkCommand(in);
    return 0;
}
