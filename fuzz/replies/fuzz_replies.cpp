// Motor reply decoders: any bytes in; a value exactly when the reply is a long
// enough success, and then the value the bytes carry (it encodes back to them).
// The request encoders around them always give one 8-byte frame.
#include "fuzzinput.h"
#include "motorcodec.h"

namespace {

template <typename T>
bool decodes(const std::optional<T> &value, const QByteArray &reply, int length) {
    const bool valid = MotorCodec::isSuccess(reply) && reply.size() >= length;
    FUZZ_REQUIRE(value.has_value() == valid);
    return valid;
}

void checkDecoders(const QByteArray &reply) {
    using namespace MotorCodec;
    if (decodes(versionText(reply), reply, 8))
        FUZZ_REQUIRE(*versionText(reply) == QStringLiteral("V%1.%2.%3.%4")
                                                .arg(byteAt(reply, 2))
                                                .arg(byteAt(reply, 3))
                                                .arg(byteAt(reply, 4))
                                                .arg(byteAt(reply, 5)));
    if (decodes(lePair(reply), reply, 6))
        FUZZ_REQUIRE(le16(lePair(reply)->first) + le16(lePair(reply)->second) == reply.mid(2, 4));
    if (decodes(byte2(reply), reply, 3))
        FUZZ_REQUIRE(*byte2(reply) == byteAt(reply, 2));
    if (decodes(scaledBe32(reply, 1.0f), reply, 6))
        FUZZ_REQUIRE(double(*scaledBe32(reply, 1.0f)) ==
                     double(float(uint32_t(readBe16(reply, 2)) << 16 | readBe16(reply, 4))));
    if (decodes(currentPid(reply), reply, 8)) {
        const PidGains g = *currentPid(reply);
        FUZZ_REQUIRE(pidPayload(g.kp, g.ki, g.kd) == reply.mid(2, 6));
    }
    FUZZ_REQUIRE(functionCode(reply) == (reply.size() >= 2 ? byteAt(reply, 1) : 0));
    FUZZ_REQUIRE(!statusText(reply).isEmpty());
}

void checkEncoders(FuzzInput &in) {
    using namespace MotorCodec;
    const uint8_t type = in.byte(), func = in.byte();
    const QByteArray payload = in.bytes(in.byte() % 10);
    const QByteArray frame = request(type, func, payload);
    const QByteArray expected = QByteArray(1, char(type)) + char(func) + payload.left(6);
    FUZZ_REQUIRE(frame == expected.leftJustified(8, '\0'));
    // Read one by one: the order of a call's arguments is the compiler's.
    const float kp = in.anyFloat(), ki = in.anyFloat(), kd = in.anyFloat();
    FUZZ_REQUIRE(pidPayload(kp, ki, kd).size() == 6);
    const float limit = in.anyFloat();
    const uint16_t units = limitUnits(double(limit));
    FUZZ_REQUIRE(limitUnits(double(limitFromUnits(units))) == units);
    maxVelocityValue(in.anyFloat()); // saturates: UBSan watches the conversion
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDecoders(reply);
    FuzzInput in(data, size);
    checkEncoders(in);
    return 0;
}
