// Motor reply decoders: any bytes in, never a value from a reply that is not
// a long enough success.
#include "motorcodec.h"

#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

template <typename T>
void onlyWhenValid(const std::optional<T> &value, const QByteArray &reply, int length) {
    if (value)
        require(MotorCodec::isSuccess(reply) && reply.size() >= length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    onlyWhenValid(MotorCodec::versionText(reply), reply, 8);
    onlyWhenValid(MotorCodec::lePair(reply), reply, 6);
    onlyWhenValid(MotorCodec::byte2(reply), reply, 3);
    onlyWhenValid(MotorCodec::scaledBe32(reply, 10000.0f), reply, 6);
    onlyWhenValid(MotorCodec::currentPid(reply), reply, 8);
    require(MotorCodec::functionCode(reply) == (size >= 2 ? data[1] : 0));
    MotorCodec::statusText(reply);
    return 0;
}
