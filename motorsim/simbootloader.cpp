/*
 * Plays the firmware transfer as a small state machine driven by requests and by elapsed time. A
 * jump with the right guard word enters the loader, prepare empties the image, accepted groups
 * append four bytes each, and the jump to the application starts a timed restart. answer() sorts
 * the requests for loaderCommand() and dataGroup(), which share the prepared flag, the expected
 * group and the received bytes. The restart ends only through advance(), which is also where the
 * finished image is handed over.
 */
#include "simbootloader.h"

#include "wirebytes.h"

namespace motorsim {

namespace {
constexpr quint8 kQuery = 0x00;
constexpr quint8 kWrite = 0x01;
constexpr quint8 kSuccess = 0x02;
constexpr quint8 kFailure = 0x03;
constexpr quint8 kConnection = 0x10;
constexpr quint8 kJumpToLoader = 0xFF;
constexpr quint8 kPrepare = 0xFE;
constexpr quint8 kData = 0xFD;
constexpr quint8 kFinish = 0xFC;
constexpr quint8 kJumpToApp = 0xFB;
constexpr int kFrameSize = 8;

QByteArray reply(quint8 status, quint8 code) {
    QByteArray r(kFrameSize, '\0');
    r[0] = char(status);
    r[1] = char(code);
    return r;
}

bool carries(const QByteArray &request, quint32 guardWord) {
    for (int i = 0; i < 4; ++i) {
        // The shift runs 24, 16, 8, 0, so 0xA55AC33C has to arrive as A5 5A C3 3C.
        if (byteAt(request, 4 + i) != quint8(guardWord >> (24 - 8 * i)))
            return false;
    }
    return true;
}
} // namespace

bool SimBootloader::handles(const QByteArray &request) const {
    const quint8 code = byteAt(request, 1);
    const bool query = byteAt(request, 0) == kQuery && code == kConnection;
    const bool jump = byteAt(request, 0) == kWrite && code == kJumpToLoader;
    return inLoader || query || jump;
}

QList<QByteArray> SimBootloader::answer(quint8 id, const QByteArray &request) {
    const quint8 type = byteAt(request, 0);
    const quint8 code = byteAt(request, 1);
    if (request.size() != kFrameSize)
        return {};
    if (type == kQuery && code == kConnection) {
        dead = false; // found again after an interrupted transfer
        QByteArray r = reply(kSuccess, kConnection);
        r[2] = char(id);
        r[3] = char(runningImage());
        return {r};
    }
    // Data frames use byte 0 for the top bits of the group number, not for a request type, so they
    // must be taken out before the type check below.
    if (code == kData)
        return inLoader ? dataGroup(request) : QList<QByteArray>{};
    if (type != kWrite)
        return {};
    if (code == kJumpToLoader && !inLoader) {
        if (!carries(request, guardWord))
            return {reply(kFailure, kJumpToLoader)};
        inLoader = true;
        return {reply(kSuccess, kJumpToLoader)};
    }
    if (!inLoader)
        return {};
    return {loaderCommand(code)};
}

QByteArray SimBootloader::loaderCommand(quint8 code) {
    switch (code) {
    case kJumpToLoader:
        return reply(kSuccess, code); // already there
    case kPrepare:
        received.clear(); // erase
        expected = 0;
        prepared = true;
        return reply(kSuccess, code);
    case kFinish:
        return reply(prepared ? kSuccess : kFailure, code);
    case kJumpToApp:
        // Only a jump that follows a prepare counts as a transfer; without one the motor restarts
        // but onApplicationStart is not called. inLoader stays set until advance() ends the
        // restart.
        transferred = prepared;
        prepared = false;
        restartLeft = kRestartSeconds;
        return reply(kSuccess, code);
    default:
        return reply(kFailure, code);
    }
}

QList<QByteArray> SimBootloader::dataGroup(const QByteArray &request) {
    // The 24-bit group number is spread over bytes 0, 2 and 3, around the function code: 01 FD 00
    // 02 is group 65538.
    const quint32 group =
        quint32(byteAt(request, 0)) << 16 | quint32(byteAt(request, 2)) << 8 | byteAt(request, 3);
    // The comparison is >= so that the fault also strikes when the exact group is skipped; died
    // keeps it from striking again after a connection query has cleared dead.
    if (faults.dieAt && group >= *faults.dieAt && !died) {
        died = true;
        dead = true;
    }
    if (dead)
        return {};
    if (!prepared)
        return {groupReply(false)};
    if (faults.resyncAt && group == *faults.resyncAt && !resynced) {
        resynced = true;
        // The image is cut or padded to match the new position: resyncing to group 5 leaves 20
        // bytes, so the next append lands at the right offset.
        expected = faults.resyncTo;
        // Flash past the old end stays erased.
        received.resize(qsizetype(expected) * 4, char(0xFF));
        return {groupReply(false)};
    }
    // A repeated or skipped group changes nothing; the refusal names the group still wanted, from
    // which the sender can resume.
    if (group != expected)
        return {groupReply(false)};
    // Bytes 4..7 carry the group reversed: byte 7 is the first of the file.
    for (int i = 7; i >= 4; --i)
        received.append(char(byteAt(request, i)));
    ++expected;
    return {groupReply(true)};
}

// The next group expected in bytes 4..6, whether accepted or not.
QByteArray SimBootloader::groupReply(bool accepted) const {
    QByteArray r = reply(accepted ? kSuccess : kFailure, kData);
    r[4] = char(expected >> 16);
    r[5] = char(expected >> 8);
    r[6] = char(expected);
    return r;
}

void SimBootloader::advance(double seconds) {
    if (restartLeft <= 0)
        return;
    restartLeft -= seconds;
    // With steps of 0.4 s the one-second restart ends in the third call.
    if (restartLeft > 0)
        return;
    restartLeft = 0;
    inLoader = faults.stayInLoader;
    if (!inLoader && transferred && onApplicationStart)
        onApplicationStart(received);
    transferred = false;
}

} // namespace motorsim
