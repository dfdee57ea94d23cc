// Configuration documents a user hands over: any text is either refused with
// a reason, or taken as a well-formed document whose every word fits its
// place, that writes back to a text which reads back to the same document.
#include "fuzzinput.h"
#include "motorconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<MotorConfig> config = MotorConfig::fromJson(text, &error);
    if (!config) {
        FUZZ_REQUIRE(!error.isEmpty());
        return 0;
    }
    FUZZ_REQUIRE(config->wellFormed(nullptr));
    for (const QString &group : MotorConfig::writableGroupNames())
        FUZZ_REQUIRE(config->group(group) != nullptr);
    QString again;
    const std::optional<MotorConfig> back = MotorConfig::fromJson(config->toText(), &again);
    FUZZ_REQUIRE(back.has_value());
    FUZZ_REQUIRE(back->toJson() == config->toJson());
    FUZZ_REQUIRE(MotorConfig::diff(*config, *back).isEmpty());
    return 0;
}
