// The service requests the main window writes itself, at once and without
// pacing: 8 data bytes each, 16-bit values most significant byte first.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace ServiceRequests {

QByteArray zeroCalibration(uint16_t uplmt, uint16_t downlmt);
QByteArray gearAging();
QByteArray variablePidRead();
// One 0 bit, 8 bits input lower limit, 8 bits input upper limit, 15 bits
// output upper limit; higher bits of each argument are cut.
uint32_t variablePidWord(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt);
QByteArray variablePidWrite(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt);
// The motor's answer to either: its status and, for a success of 6 bytes or
// more, the three limits of the word in bytes 2-5. None for another frame.
struct VariablePid {
    uint16_t indownlmt = 0;
    uint16_t inuplmt = 0;
    uint16_t outUplmt = 0;
};
struct VariablePidReply {
    bool success = false;
    std::optional<VariablePid> values;
};
std::optional<VariablePidReply> variablePidReply(const QByteArray &data);
QByteArray slidingModeRead();
QByteArray slidingModeWrite(uint16_t amp, uint16_t bw);
// As truncated toward zero (the fourth filter first × 4) to a signed byte,
// saturated at -128 and 127.
uint8_t filterAsByte(int filterIndex, float as);
// None for a filter index outside 0..4.
std::optional<QByteArray> filterConfig(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw,
                                       float as);
QByteArray filterCount(uint8_t num);
QByteArray sweepConfig(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq, uint16_t prbsFreq);
QByteArray sweepStart(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period);

} // namespace ServiceRequests
