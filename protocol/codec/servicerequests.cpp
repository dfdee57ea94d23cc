/*
 * Composes the requests for calibration, aging, variable PID, sliding mode, filters and sweeps,
 * and decodes the variable PID answer. Each builder joins its arguments into a payload of at most
 * six bytes and leaves type, function code and zero filling to MotorCodec::request. Because
 * request cuts longer payloads without notice, an added argument must still fit. No state is kept
 * between a request and its reply.
 */
#include "servicerequests.h"

#include "functioncode.h"
#include "motorcodec.h"

namespace ServiceRequests {

namespace {

namespace Fn = CanProtocol::Fn;
using MotorCodec::be16;
using MotorCodec::kRead;
using MotorCodec::kWrite;
using MotorCodec::request;

constexpr int kFilters = 5;
constexpr int kScaledFilter = 3; // the fourth filter carries As × 4

QByteArray bytes(std::initializer_list<uint8_t> values) {
    QByteArray out;
    // Appending one char at a time keeps zero bytes, which a C-string append would take as the
    // end.
    for (uint8_t v : values)
        out.append(char(v));
    return out;
}

} // namespace

QByteArray zeroCalibration(uint16_t uplmt, uint16_t downlmt) {
    // The two zero bytes push the limits to frame bytes 4 to 7, the same places where
    // ShellFrames::decodeServiceReply reads them.
    return request(kWrite, Fn::ZeroCalibration, QByteArray(2, '\0') + be16(uplmt) + be16(downlmt));
}

QByteArray gearAging() {
    return request(kWrite, Fn::GearAging);
}

QByteArray variablePidRead() {
    return request(kRead, Fn::VariablePid);
}

uint32_t variablePidWord(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt) {
    // For 1, 2 and 3 the parts are 0x800000, 0x10000 and 3, so the word is 0x00810003. The masks
    // keep an oversized argument from changing its neighbour's bits.
    return (uint32_t(indownlmt & 0xFF) << 23) | (uint32_t(inuplmt & 0xFF) << 15) |
           (outUplmt & 0x7FFFu);
}

QByteArray variablePidWrite(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt) {
    return request(kWrite, Fn::VariablePid,
                   MotorCodec::be32(variablePidWord(indownlmt, inuplmt, outUplmt)));
}

std::optional<VariablePidReply> variablePidReply(const QByteArray &data) {
    if (MotorCodec::functionCode(data) != Fn::VariablePid)
        return std::nullopt;
    VariablePidReply reply;
    reply.success = MotorCodec::isSuccess(data);
    // A success shorter than 6 bytes leaves values empty, so a caller can tell missing limits from
    // limits that are zero.
    if (reply.success && data.size() >= 6) {
        const uint32_t word = (uint32_t(MotorCodec::byteAt(data, 2)) << 24) |
                              (uint32_t(MotorCodec::byteAt(data, 3)) << 16) |
                              (uint32_t(MotorCodec::byteAt(data, 4)) << 8) |
                              MotorCodec::byteAt(data, 5);
        reply.values = VariablePid{uint16_t((word >> 23) & 0xFF), uint16_t((word >> 15) & 0xFF),
                                   uint16_t(word & 0x7FFF)};
    }
    return reply;
}

QByteArray slidingModeRead() {
    return request(kRead, Fn::SlidingMode);
}

QByteArray slidingModeWrite(uint16_t amp, uint16_t bw) {
    return request(kWrite, Fn::SlidingMode, be16(amp) + be16(bw));
}

uint8_t filterAsByte(int filterIndex, float as) {
    // An As of 10 goes out as 40 for filter index 3 and as 10 for the others; 40 at index 3 would
    // be 160 and is held at 127.
    return MotorCodec::truncatedByte(as, filterIndex == kScaledFilter ? 4.0f : 1.0f);
}

std::optional<QByteArray> filterConfig(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw,
                                       float as) {
    if (filterIndex < 0 || filterIndex >= kFilters)
        return std::nullopt;
    // Filters have consecutive function codes from FilterBase, hence the index check above. Type,
    // two words and As fill the six payload bytes exactly.
    return request(kWrite, uint8_t(Fn::FilterBase + filterIndex),
                   bytes({type}) + be16(fc) + be16(bw) + bytes({filterAsByte(filterIndex, as)}));
}

QByteArray filterCount(uint8_t num) {
    return request(kWrite, Fn::FilterCount, bytes({num}));
}

QByteArray sweepConfig(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq, uint16_t prbsFreq) {
    return request(kWrite, Fn::SweepConfig,
                   bytes({startFreq, freqStep}) + be16(endFreq) + be16(prbsFreq));
}

QByteArray sweepStart(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period) {
    return request(kWrite, Fn::SweepEnable, be16(amp) + bytes({sweepMode, idenMode, period}));
}

} // namespace ServiceRequests
