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

// The frame's bits, most significant first, packed into bytes as they are
// put, so the CRC and the stuffing are taken a byte at a time.
struct Bits {
    uint8_t byte[(kMaxStuffableBits + 7) / 8] = {};
    int bytes = 0;
    uint32_t pending = 0; // bits not yet a whole byte, in the low `pendingBits`
    int pendingBits = 0;

    void put(uint32_t value, int width) {
        pending = (pending << width) | (value & ((1u << width) - 1));
        pendingBits += width;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            byte[bytes++] = uint8_t(pending >> pendingBits);
        }
        pending &= (1u << pendingBits) - 1;
    }
    int size() const { return bytes * 8 + pendingBits; }
};

uint16_t crcStep(uint16_t crc, bool bit) {
    const bool next = bit != bool((crc >> 14) & 1u);
    crc = uint16_t((crc << 1) & 0x7FFF);
    return next ? uint16_t(crc ^ kCrcPolynomial) : crc;
}

// A stuffing state: the last bit sent and how many equal bits end with it
// (0 before the start of frame, after the idle bus's recessive bits). After
// five equal bits the sender inserts their complement, which starts the
// next run.
struct StuffState {
    uint8_t last = 1;
    uint8_t run = 0;
};

StuffState stuffStep(StuffState s, bool bit, int &stuffed) {
    if (bit == bool(s.last)) {
        ++s.run;
    } else {
        s.last = bit;
        s.run = 1;
    }
    if (s.run == 5) {
        ++stuffed;
        s.last = !s.last;
        s.run = 1;
    }
    return s;
}

// Per byte: the CRC's next value, and for each stuffing state the state
// after the byte and the stuff bits it took.
struct Tables {
    uint16_t crc[256];
    uint8_t next[10][256];
    uint8_t stuffed[10][256];

    Tables() {
        for (int b = 0; b < 256; ++b) {
            uint16_t c = uint16_t(b << 7);
            for (int i = 0; i < 8; ++i)
                c = (c & 0x4000) ? uint16_t(((c << 1) ^ kCrcPolynomial) & 0x7FFF)
                                 : uint16_t((c << 1) & 0x7FFF);
            crc[b] = c;
            for (int state = 0; state < 10; ++state) {
                StuffState s{uint8_t(state / 5), uint8_t(state % 5)};
                int count = 0;
                for (int i = 7; i >= 0; --i)
                    s = stuffStep(s, (b >> i) & 1, count);
                next[state][b] = uint8_t(s.last * 5 + s.run);
                stuffed[state][b] = uint8_t(count);
            }
        }
    }
};

const Tables &tables() {
    static const Tables t;
    return t;
}

uint16_t crc15(const Bits &bits) {
    const Tables &t = tables();
    uint16_t crc = 0;
    for (int i = 0; i < bits.bytes; ++i)
        crc = uint16_t(((crc << 8) ^ t.crc[((crc >> 7) ^ bits.byte[i]) & 0xFF]) & 0x7FFF);
    for (int i = bits.pendingBits - 1; i >= 0; --i)
        crc = crcStep(crc, (bits.pending >> i) & 1u);
    return crc;
}

int stuffBits(const Bits &bits) {
    const Tables &t = tables();
    int state = 1 * 5 + 0; // idle: recessive, no run
    int stuffed = 0;
    for (int i = 0; i < bits.bytes; ++i) {
        stuffed += t.stuffed[state][bits.byte[i]];
        state = t.next[state][bits.byte[i]];
    }
    StuffState s{uint8_t(state / 5), uint8_t(state % 5)};
    for (int i = bits.pendingBits - 1; i >= 0; --i)
        s = stuffStep(s, (bits.pending >> i) & 1u, stuffed);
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
    return bits.size() + stuffBits(bits) + kTrailerBits;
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
