// What every target shares: a reader that turns libFuzzer's bytes into the
// values a decoder or encoder takes, and a check that ends the run naming
// the invariant that broke (libFuzzer keeps the input as the reproducer).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

[[noreturn]] inline void fuzzFail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, file, line);
    std::abort();
}

#define FUZZ_REQUIRE(condition) ((condition) ? void() : fuzzFail(#condition, __FILE__, __LINE__))

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size)
        : next(data)
        , left(size) {}

    bool empty() const { return left == 0; }

    // Zero once the input is used up, so every input is a complete run.
    uint8_t byte() {
        if (left == 0)
            return 0;
        --left;
        return *next++;
    }
    uint16_t be16() { return uint16_t(byte() << 8 | byte()); }
    uint32_t be32() { return uint32_t(be16()) << 16 | be16(); }
    // Any 32 bits as a float: NaN, infinities and denormals included.
    float anyFloat() {
        const uint32_t bits = be32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Up to `count` bytes.
    QByteArray bytes(size_t count) {
        const size_t n = count < left ? count : left;
        QByteArray out(reinterpret_cast<const char *>(next), qsizetype(n));
        next += n;
        left -= n;
        return out;
    }
    QByteArray rest() { return bytes(left); }

private:
    const uint8_t *next;
    size_t left;
};
