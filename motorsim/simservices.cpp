/*
 * Plays the motor for one service request at a time. A request is told apart by byte 0 (read or
 * write) and byte 1 (code); a write that carries settings updates the stored ones, which later
 * come back in read replies or through the getters. The reply frames are returned with their
 * delays, and sending them on time is left to the caller. Production calibration yields its whole
 * timed sequence at once, shaped by the faults set beforehand.
 */
#include "simservices.h"

#include "wirebytes.h"

namespace motorsim {

namespace {
constexpr quint8 kRead = 0x00;
constexpr quint8 kWrite = 0x01;
constexpr quint8 kSuccess = 0x02;

constexpr quint8 kZeroCalibration = 0x32;
constexpr quint8 kProductionCalibration = 0x34;
constexpr quint8 kGearAging = 0x35;
constexpr quint8 kSweepConfig = 0x50;
constexpr quint8 kSweepStart = 0x51;
constexpr quint8 kFirstFilter = 0x80;
// Sets the number of filters and also closes the range of filter codes: 0x80 to 0x84 address the
// five filters.
constexpr quint8 kFilterCount = 0x85;
constexpr quint8 kSlidingMode = 0xAA;
constexpr quint8 kVariablePid = 0xBC;

// Calibration states and the items the motor reports.
constexpr quint8 kAccepted = 2, kRunning = 3, kDone = 4, kFailed = 5;
constexpr quint8 kWaiting = 0, kHardware = 2, kPhaseOrder = 3, kAngle = 5, kExtended = 6,
                 kIdentification = 9;

// The tail overwrites as many zero bytes as it brings, up to six, so the length stays 8: a
// one-byte tail fills byte 2 and leaves bytes 3 to 7 zero.
QByteArray frame(quint8 b0, quint8 b1, const QByteArray &tail = QByteArray()) {
    QByteArray d(8, '\0');
    d[0] = char(b0);
    d[1] = char(b1);
    d.replace(2, qMin<qsizetype>(tail.size(), 6), tail.left(6));
    return d;
}

// The item goes to byte 2, the detail to bytes 3 to 7.
QByteArray progress(quint8 state, quint8 item, const QByteArray &detail = QByteArray(5, '\0')) {
    return frame(state, kProductionCalibration, QByteArray(1, char(item)) + detail);
}

// Three 12-bit currents packed into five bytes.
QByteArray currents(quint16 ia, quint16 ib, quint16 ic) {
    // 2048, 2050 and 2046 (0x800, 0x802, 0x7FE) become 80 08 02 7F E0; the low half of the last
    // byte stays zero.
    QByteArray d(5, '\0');
    d[0] = char(ia >> 4);
    d[1] = char(((ia & 0x0F) << 4) | (ib >> 8));
    d[2] = char(ib);
    d[3] = char(ic >> 4);
    d[4] = char((ic & 0x0F) << 4);
    return d;
}

// Big-endian, starting at byte `at`, which can be 2 at most: 0x012345 at 2 gives 00 00 01 23 45.
QByteArray angle24(quint32 value, int at) {
    QByteArray d(5, '\0');
    d[at] = char(value >> 16);
    d[at + 1] = char(value >> 8);
    d[at + 2] = char(value);
    return d;
}
} // namespace

std::optional<QList<TimedReply>> SimServices::answer(const QByteArray &request) {
    if (request.size() != 8)
        return std::nullopt;
    const quint8 type = byteAt(request, 0);
    const quint8 code = byteAt(request, 1);
    if (type == kWrite) {
        switch (code) {
        case kProductionCalibration:
            return calibrationSequence();
        case kZeroCalibration: // echoes the limits
            return QList<TimedReply>{{0, frame(kSuccess, code, request.mid(2, 6))}};
        case kGearAging:
            return QList<TimedReply>{{0, frame(kSuccess, code)}};
        case kSweepConfig:
        case kSweepStart:
            // The sweep replies carry the write type back, not the success code.
            return QList<TimedReply>{{0, frame(kWrite, code)}};
        case kFilterCount:
            filterNum = byteAt(request, 2);
            return QList<TimedReply>{{0, frame(kSuccess, code)}};
        }
        // Code 0x82 stores request bytes 2 to 7 in filters[2]; the upper bound keeps the index
        // inside the array of five.
        if (code >= kFirstFilter && code < kFilterCount) {
            filters[size_t(code - kFirstFilter)] = request.mid(2, 6);
            return QList<TimedReply>{{0, frame(kSuccess, code)}};
        }
    }
    if (code == kSlidingMode && (type == kRead || type == kWrite))
        return QList<TimedReply>{{0, slidingMode(request)}};
    if (code == kVariablePid && (type == kRead || type == kWrite))
        return QList<TimedReply>{{0, variablePid(request)}};
    return std::nullopt;
}

QList<TimedReply> SimServices::calibrationSequence() const {
    QByteArray faultBytes(5, '\0');
    faultBytes[0] = char(faults.b3);
    faultBytes[1] = char(faults.b4);
    // A fault in either byte ends the run at the hardware check, with two frames at 0 and 300 ms.
    // Otherwise there are seven, the last at 1800 ms.
    const bool hardwareFails = faults.b3 != 0 || faults.b4 != 0;
    QList<QByteArray> steps{progress(kAccepted, kWaiting),
                            progress(hardwareFails ? kFailed : kRunning, kHardware, faultBytes)};
    if (!hardwareFails) {
        steps << progress(kRunning, kPhaseOrder, currents(2048, 2050, 2046))
              << progress(kRunning, kAngle, angle24(4128, 0))
              << progress(kRunning, kExtended, angle24(0x012345, 2))
              << progress(kRunning, kIdentification, currents(1200, 1190, 1210))
              << progress(faults.failAtEnd ? kFailed : kDone, kIdentification,
                          currents(1200, 1190, 1210));
    }
    QList<TimedReply> out;
    for (int i = 0; i < steps.size(); ++i)
        out.append({i * kCalibrationStepMs, steps.at(i)});
    return out;
}

QByteArray SimServices::slidingMode(const QByteArray &request) {
    if (byteAt(request, 0) == kRead) {
        QByteArray reply = frame(kSuccess, kSlidingMode);
        writeBe16(reply, 2, smAmp);
        writeBe16(reply, 4, smBw);
        return reply;
    }
    smAmp = readBe16(request, 2);
    smBw = readBe16(request, 4);
    // The write is confirmed by a short frame, which tells it from a read reply.
    return frame(kSuccess, kSlidingMode, QByteArray(1, 0x03)).left(3);
}

// A read reply carries the word in bytes 2 to 5; a write reply leaves them zero.
QByteArray SimServices::variablePid(const QByteArray &request) {
    QByteArray reply = frame(kSuccess, kVariablePid);
    if (byteAt(request, 0) == kRead)
        writeBe32(reply, 2, varPid);
    else
        varPid = readBe32(request, 2);
    return reply;
}

} // namespace motorsim
