// Advanced PID frames: a read reply shorter than 8 bytes stores nothing; a
// full one stores the values its bytes carry, so writing them back gives the
// same bytes; every request of a valid loop and frame is one 8-byte frame
// with its function code, whatever the parameters hold.
#include "advancedpidcodec.h"
#include "fuzzinput.h"
#include "motorcodec.h"

namespace {

using CanProtocol::AdvancedPIDParams;

// Bit for bit, so that a NaN left alone counts as unchanged.
bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool unchanged(const AdvancedPIDParams &a, const AdvancedPIDParams &b) {
    return same(a.Kp, b.Kp) && same(a.Ki, b.Ki) && same(a.Kd, b.Kd) && same(a.Kd_fc, b.Kd_fc) &&
           same(a.Kd_fp, b.Kd_fp) && same(a.Kd_fz, b.Kd_fz) && same(a.Out_fc, b.Out_fc) &&
           a.KiLmt == b.KiLmt && a.OutLmt == b.OutLmt && a.PidMode == b.PidMode;
}

AdvancedPIDParams anyParams(FuzzInput &in) {
    AdvancedPIDParams p;
    p.Kp = in.anyFloat();
    p.Ki = in.anyFloat();
    p.Kd = in.anyFloat();
    p.Kd_fc = in.anyFloat();
    p.Kd_fp = in.anyFloat();
    p.Kd_fz = in.anyFloat();
    p.Out_fc = in.anyFloat();
    p.KiLmt = in.be16();
    p.OutLmt = in.be16();
    p.PidMode = in.byte();
    return p;
}

void checkRequest(int loop, int frame, const AdvancedPIDParams &params, bool write) {
    const QByteArray request = AdvancedPIDCodec::request(loop, frame, params, write);
    const std::optional<uint8_t> code = AdvancedPIDCodec::functionCode(loop, frame);
    FUZZ_REQUIRE(code.has_value() == (loop >= 0 && loop <= 2 && frame >= 1 && frame <= 3));
    if (!code) {
        FUZZ_REQUIRE(request.isEmpty());
        return;
    }
    FUZZ_REQUIRE(request.size() == 8 && MotorCodec::byteAt(request, 1) == *code);
    FUZZ_REQUIRE(MotorCodec::byteAt(request, 0) ==
                 (write ? MotorCodec::kWrite : MotorCodec::kRead));
}

void checkReply(int frame, const QByteArray &reply, const AdvancedPIDParams &before) {
    AdvancedPIDParams decoded = before;
    AdvancedPIDCodec::decodeReply(frame, reply, decoded);
    if (reply.size() < 8 || frame < 1 || frame > 3) {
        FUZZ_REQUIRE(unchanged(decoded, before));
        return;
    }
    // The loop only picks the function code; any valid one re-encodes alike.
    const QByteArray back = AdvancedPIDCodec::request(0, frame, decoded, true);
    FUZZ_REQUIRE(back.mid(2, 6) == reply.mid(2, 6));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const int loop = int(int8_t(in.byte()));
    const int frame = int(int8_t(in.byte()));
    const bool write = in.byte() & 1;
    const AdvancedPIDParams params = anyParams(in);
    checkRequest(loop, frame, params, write);
    checkReply(frame, in.bytes(in.byte() % 12), params);
    return 0;
}
