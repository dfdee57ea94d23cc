// How much of the bus the frames take: each frame's length in bits on the
// wire, stuff bits counted from its own bits (CRC included), and the share
// of a second's bits at the bit rate. Pure functions.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace BusLoad {

// Bits from start of frame to the end of the interframe space. A remote
// frame sends no data; `dlc` is the length code it carries.
int frameBits(uint32_t canId, bool extended, bool remote, int dlc, const QByteArray &data);
// Bit/s of a PCAN bit-rate code; 0 for a code unknown here.
uint32_t bitsPerSecond(uint16_t bitrateCode);
// Percent of the bus that `bits` took over `elapsedMs`; 0 without a time or rate.
double percent(qint64 bits, qint64 elapsedMs, uint32_t bitsPerSecond);

} // namespace BusLoad
