/*
 * Maps a function code to one of three parameter sets and to frame 2 or 3, then packs or unpacks
 * that frame's payload. SimMotor::answer() asks here first; an empty result sends the request on
 * to its own tables. The put and take helpers mirror each other byte for byte, so a change of
 * layout has to be made in both.
 */
#include "simadvancedpid.h"

#include "simmotor.h"
#include "wirebytes.h"

namespace motorsim {

namespace {
constexpr quint8 kRead = 0x00;
constexpr quint8 kWrite = 0x01;
constexpr quint8 kFirstCode = 0xB8; // frame 1 of the velocity loop
constexpr int kLoopStride = 8;
constexpr quint16 kTwelveBits = 0x0FFF;

void putFilters(QByteArray &r, const AdvancedPidSet &s) {
    writeBe16(r, 2, s.kdFc);
    writeBe16(r, 4, s.kdFp);
    writeBe16(r, 6, s.kdFz);
}

void putOutput(QByteArray &r, const AdvancedPidSet &s) {
    writeBe16(r, 2, s.outFc);
    r[4] = char(s.kiLmt >> 4);
    // Two 12-bit limits share three bytes: the defaults 10 (0x00A) and 20 (0x014) travel as 00 A0
    // 14.
    r[5] = char(((s.kiLmt & 0x0F) << 4) | (s.outLmt >> 8));
    r[6] = char(s.outLmt & 0xFF);
    r[7] = char(s.pidMode);
}

void takeFilters(AdvancedPidSet &s, const QByteArray &q) {
    s.kdFc = readBe16(q, 2);
    s.kdFp = readBe16(q, 4);
    s.kdFz = readBe16(q, 6);
}

void takeOutput(AdvancedPidSet &s, const QByteArray &q) {
    s.outFc = readBe16(q, 2);
    s.kiLmt = quint16((byteAt(q, 4) << 4) | (byteAt(q, 5) >> 4)) & kTwelveBits;
    s.outLmt = quint16(((byteAt(q, 5) & 0x0F) << 8) | byteAt(q, 6)) & kTwelveBits;
    s.pidMode = byteAt(q, 7);
}
} // namespace

std::optional<QByteArray> SimAdvancedPid::answer(const QByteArray &request) {
    const quint8 type = byteAt(request, 0);
    const quint8 code = byteAt(request, 1);
    // Code 0xC2 gives offset 10, so loop 1 and frame 3. Frame 1 is turned away below because its
    // gains live in SimMotor.
    const int offset = code - kFirstCode;
    const int loop = offset / kLoopStride;
    const int frame = offset % kLoopStride + 1;
    if (offset < 0 || loop > 2 || (frame != 2 && frame != 3))
        return std::nullopt;
    AdvancedPidSet &s = sets[size_t(loop)];
    QByteArray r = SimMotor::reply(SimMotor::kStatusSuccess, code);
    if (type == kWrite) {
        frame == 2 ? takeFilters(s, request) : takeOutput(s, request);
        return r;
    }
    if (type != kRead)
        return SimMotor::reply(SimMotor::kStatusFailure, code);
    frame == 2 ? putFilters(r, s) : putOutput(r, s);
    return r;
}

} // namespace motorsim
