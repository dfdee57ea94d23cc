#include "busload.h"

#include "pcanbasic.h"

#include <QtGlobal>

namespace BusLoad {

namespace {

// CRC delimiter, ACK slot and delimiter, end of frame, interframe space:
// fixed form, never stuffed.
constexpr int kTrailerBits = 1 + 2 + 7 + 3;
// Start of frame, extended arbitration and control, length, 8 bytes, CRC.
constexpr int kMaxStuffableBits = 1 + 34 + 4 + 64 + 15;
constexpr uint16_t kCrcPolynomial = 0x4599;

// The bits from start of frame to the end of the data, which the CRC covers.
struct Bits {
    bool bit[kMaxStuffableBits] = {};
    int size = 0;

    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bit[size++] = (value >> i) & 1u;
    }
};

uint16_t crc15(const Bits &bits) {
    uint16_t crc = 0;
    for (int i = 0; i < bits.size; ++i) {
        const bool next = bits.bit[i] != bool((crc >> 14) & 1u);
        crc = uint16_t((crc << 1) & 0x7FFF);
        if (next)
            crc ^= kCrcPolynomial;
    }
    return crc;
}

// After five equal bits the sender inserts their complement, which starts
// the next run.
int stuffBits(const Bits &bits) {
    int stuffed = 0;
    int run = 1;
    bool last = bits.bit[0];
    for (int i = 1; i < bits.size; ++i) {
        if (bits.bit[i] == last) {
            ++run;
        } else {
            last = bits.bit[i];
            run = 1;
        }
        if (run == 5) {
            ++stuffed;
            last = !last;
            run = 1;
        }
    }
    return stuffed;
}

} // namespace

int frameBits(uint32_t canId, bool extended, bool remote, int dlc, const QByteArray &data) {
    Bits bits;
    bits.put(0, 1); // start of frame
    if (extended) {
        bits.put((canId >> 18) & 0x7FF, 11);
        bits.put(1, 1); // substitute remote request
        bits.put(1, 1); // identifier extension
        bits.put(canId & 0x3FFFF, 18);
        bits.put(remote ? 1 : 0, 1);
        bits.put(0, 2); // r1, r0
    } else {
        bits.put(canId & 0x7FF, 11);
        bits.put(remote ? 1 : 0, 1);
        bits.put(0, 2); // identifier extension, r0
    }
    const int length = qBound(0, dlc, 15);
    bits.put(uint32_t(length), 4);
    if (!remote) {
        const int bytes = qMin<int>(qMin(length, 8), int(data.size()));
        for (int i = 0; i < bytes; ++i)
            bits.put(uint8_t(data.at(i)), 8);
    }
    bits.put(crc15(bits), 15);
    return bits.size + stuffBits(bits) + kTrailerBits;
}

uint32_t bitsPerSecond(uint16_t bitrateCode) {
    switch (bitrateCode) {
    case PCAN_BAUD_1M:
        return 1000000;
    case PCAN_BAUD_500K:
        return 500000;
    case PCAN_BAUD_250K:
        return 250000;
    case PCAN_BAUD_125K:
        return 125000;
    default:
        return 0;
    }
}

double percent(qint64 bits, qint64 elapsedMs, uint32_t bitsPerSecond) {
    if (elapsedMs <= 0 || bitsPerSecond == 0)
        return 0.0;
    return 100.0 * double(bits) * 1000.0 / (double(elapsedMs) * double(bitsPerSecond));
}

} // namespace BusLoad
