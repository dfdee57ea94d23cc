// The upgrade's phase logic driven by any sequence of replies, timeouts and
// waits running out (stale expiries among them), with a well-behaved motor's answers mixed in so
// that every phase is reached, on images from a few bytes up to and past the 2^24 groups the index
// can address (those sparse: a mapping that is never allocated, so long runs of acknowledged groups
// reach the index's upper byte).
//
// Invariants, each against a model kept here from the replies alone:
// - every data frame carries a group of the image the motor may take (none
//   beyond the groups it acknowledged in order) and that group's bytes, the
//   bytes past the file's end 0xFF;
// - the transfer is closed only when every group was acknowledged in order;
// - progress stays within 0..100 and reaches 100, like the success, only on
//   the application's answer to verification after a confirmed finish;
// - an image past the limit is refused without a frame;
// - a run finishes once, and a finished run leaves neither its reply timer
//   nor a wait running and ignores whatever arrives later;
// - an expiry of a wait that does not run sends nothing.
//
// Input: device id, be16 image (bit 15: sparse, 2^26 + the low byte as a
// signed offset; else that many bytes mod 1024), then steps.
#include "bootloadercore.h"
#include "functioncode.h"
#include "fuzzinput.h"
#include "motorcodec.h"

#include <sys/mman.h>

namespace {

namespace Fn = CanProtocol::Fn;

constexpr qint64 kLimitBytes = qint64(BootloaderFrames::kMaxGroups) * 4;
constexpr qint64 kSparseBytes = kLimitBytes + 128;

// File bytes, different for groups 256 and 65536 apart: all of a small
// image; of a sparse one its first and last 64 KiB and those around group
// 65536, zero elsewhere.
char patternAt(qint64 i) {
    return char(i * 7 + 3 + (i >> 8) * 13 + (i >> 16) * 29);
}

const char *sparseFile() {
    static char *file = [] {
        void *p = mmap(nullptr, size_t(kSparseBytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        FUZZ_REQUIRE(p != MAP_FAILED);
        char *bytes = static_cast<char *>(p);
        for (const qint64 from : {qint64(0), qint64(0x40000) - 0x8000, kLimitBytes - 0x10000})
            for (qint64 i = from; i < from + 0x10000 + 128; ++i)
                bytes[i] = patternAt(i);
        return bytes;
    }();
    return file;
}

uint8_t at(const QByteArray &d, int i) {
    return i < d.size() ? uint8_t(d[i]) : 0;
}

// The controller's side (its two timers, last frame) and the model.
struct Shell {
    BootloaderCore core;
    QByteArray file;
    quint64 groups = 0; // (size + 3) / 4, here
    uint8_t devId = 1;
    bool timerActive = false;
    bool waiting = false; // the restart wait runs
    int finishes = 0;
    int sends = 0;
    bool succeeded = false;
    QByteArray lastSent;
    // What the motor's replies say: it holds groups 0..held-1.
    quint64 held = 0;
    qint64 outstanding = -1;
    bool finishConfirmed = false;
    bool appAnswered = false; // the reply in hand is the application's answer

    void reply(uint canId, const QByteArray &data);
    void judge(uint canId, const QByteArray &data);
    void apply(const BootloaderCore::Actions &actions);
    void report(const BootloaderEvent &event);
    void checkFrame(uint canId, const QByteArray &data);
};

void Shell::reply(uint canId, const QByteArray &data) {
    judge(canId, data);
    apply(core.frame(canId, data, timerActive));
    appAnswered = false;
}

void Shell::judge(uint canId, const QByteArray &data) {
    if (canId != 0x780 && canId != (0x780u | devId))
        return;
    const UpgradePhase phase = core.phase();
    if (phase == UpgradePhase::TransferData && timerActive && outstanding >= 0 &&
        data.size() >= 8 && at(data, 1) == Fn::FirmwareData) {
        const quint64 expected = quint64(at(data, 4)) << 16 | at(data, 5) << 8 | at(data, 6);
        if (at(data, 0) == 0x02) {
            held += quint64(outstanding) == held;
        } else if (expected <= held) {
            held = expected; // the motor lost what came after
        } else if (expected == held + 1 && quint64(outstanding) == held) {
            held = expected; // it has the group on the wire already
        }
    }
    if (phase == UpgradePhase::FinishTransfer && data.size() >= 2 && at(data, 0) == 0x02 &&
        at(data, 1) == Fn::FinishTransfer)
        finishConfirmed = true;
    appAnswered = phase == UpgradePhase::VerifyUpgrade && data.size() >= 8 && at(data, 0) == 0x02 &&
                  at(data, 1) == Fn::DeviceId && at(data, 3) == 0x5A;
}

void Shell::apply(const BootloaderCore::Actions &actions) {
    for (const BootloaderAction &a : actions) {
        const bool reply = a.timer == BootloaderTimer::Reply;
        switch (a.kind) {
        case BootloaderAction::Send:
            checkFrame(a.canId, a.data);
            lastSent = a.data;
            ++sends;
            break;
        case BootloaderAction::StartTimer:
            FUZZ_REQUIRE(!a.repeating);
            FUZZ_REQUIRE(a.ms == (reply ? BootloaderCore::kReplyTimeoutMs
                                        : BootloaderCore::kRestartDelayMs));
            (reply ? timerActive : waiting) = true;
            break;
        case BootloaderAction::StopTimer:
            (reply ? timerActive : waiting) = false;
            break;
        case BootloaderAction::Emit:
            report(a.event);
            break;
        case BootloaderAction::Log:
            break;
        }
    }
    FUZZ_REQUIRE(finishes <= 1);
    FUZZ_REQUIRE(core.currentGroup() <= core.groupCount());
    const UpgradePhase phase = core.phase();
    FUZZ_REQUIRE((phase == UpgradePhase::Completed) == succeeded);
    if (phase == UpgradePhase::Completed || phase == UpgradePhase::Failed) {
        FUZZ_REQUIRE(finishes == 1 && !timerActive && !waiting);
        FUZZ_REQUIRE(core.expired(BootloaderTimer::Restart).isEmpty());
    }
}

void Shell::report(const BootloaderEvent &event) {
    if (const auto *p = std::get_if<UpgradeProgress>(&event)) {
        FUZZ_REQUIRE(p->percentage >= 0 && p->percentage <= 100);
        if (p->percentage == 100)
            FUZZ_REQUIRE(appAnswered && finishConfirmed && held == groups);
    } else if (const auto *f = std::get_if<UpgradeFinished>(&event)) {
        ++finishes;
        if (f->success) {
            FUZZ_REQUIRE(appAnswered && finishConfirmed && held == groups);
            succeeded = true;
        }
    }
}

void Shell::checkFrame(uint canId, const QByteArray &data) {
    FUZZ_REQUIRE(data.size() == 8);
    FUZZ_REQUIRE(canId == (0x380u | devId) || canId == BootloaderFrames::kVerifyId);
    if (canId == BootloaderFrames::kVerifyId)
        return;
    if (at(data, 0) == 0x01 && at(data, 1) == Fn::FinishTransfer) {
        FUZZ_REQUIRE(held == groups); // every group acknowledged, in order
        finishConfirmed = false;
    }
    if (at(data, 1) != Fn::FirmwareData)
        return;
    const quint64 group = quint64(at(data, 0)) << 16 | at(data, 2) << 8 | at(data, 3);
    FUZZ_REQUIRE(group < groups && group <= held);
    outstanding = qint64(group);
    for (int i = 0; i < 4; ++i) {
        const qint64 offset = qint64(group) * 4 + i;
        const char expected = offset < file.size() ? file[offset] : char(0xFF);
        FUZZ_REQUIRE(data[7 - i] == expected);
    }
}

// What a motor that follows the protocol answers to `sent`.
QByteArray goodAnswer(const QByteArray &sent, uint8_t runningImage) {
    QByteArray reply(8, '\0');
    reply[0] = char(MotorCodec::kStatusSuccess);
    reply[1] = sent.size() >= 2 ? sent[1] : '\0';
    reply[3] = char(runningImage);
    return reply;
}

QByteArray anyReply(FuzzInput &in) {
    static const uint8_t codes[] = {Fn::DeviceId,     Fn::JumpToBootloader, Fn::PrepareUpgrade,
                                    Fn::FirmwareData, Fn::FinishTransfer,   Fn::JumpToApp};
    QByteArray reply = in.bytes(in.byte() % 10);
    if (reply.size() >= 2 && (reply[0] & 0x80)) {
        reply[0] = char(reply[0] & 0x40 ? MotorCodec::kStatusSuccess : MotorCodec::kStatusFailure);
        reply[1] = char(codes[uint8_t(reply[1]) % 6]);
    }
    return reply;
}

uint anyReplyId(FuzzInput &in, uint8_t devId) {
    switch (in.byte() % 4) {
    case 0:
        return 0x780;
    case 1:
        return in.be16() & 0x7FF;
    default:
        return 0x780u | devId;
    }
}

void goodReply(Shell &s, FuzzInput &in) {
    const uint8_t image =
        in.byte() & 1 ? BootloaderFrames::kRunningApp : BootloaderFrames::kRunningLoader;
    s.reply(0x780u | s.devId, goodAnswer(s.lastSent, image));
}

void step(Shell &s, FuzzInput &in) {
    switch (in.byte() % 9) {
    case 0:
    case 1:
        s.reply(anyReplyId(in, s.devId), anyReply(in));
        break;
    case 2:
    case 3:
    case 4:
        goodReply(s, in);
        break;
    case 5:
        if (s.timerActive) {
            s.timerActive = false; // single shot: it has fired
            s.apply(s.core.expired(BootloaderTimer::Reply));
        }
        break;
    case 6:
        if ((in.byte() & 1) && s.waiting) {
            s.waiting = false; // the wait is over
            s.apply(s.core.expired(BootloaderTimer::Restart));
        } else if (!s.waiting) {
            // A stale expiry, already on its way when the wait was stopped.
            const int before = s.sends;
            s.apply(s.core.expired(BootloaderTimer::Restart));
            FUZZ_REQUIRE(s.sends == before);
        }
        break;
    case 7:
        if (in.byte() == 0)
            s.apply(s.core.cancel());
        break;
    default: {
        // A long run of acknowledged groups, up to 2^16: to group 65536.
        const quint32 count = 1u << (in.byte() % 17);
        for (quint32 i = 0; i < count && s.core.phase() == UpgradePhase::TransferData; ++i)
            s.reply(0x780u | s.devId, goodAnswer(s.lastSent, 0));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    Shell s;
    s.devId = in.byte() & 0x7F;
    const uint16_t image = in.be16();
    if (image & 0x8000) {
        s.file = QByteArray::fromRawData(sparseFile(), kLimitBytes + int8_t(image & 0xFF));
    } else {
        s.file = QByteArray(image % 1024, '\0');
        for (qsizetype i = 0; i < s.file.size(); ++i)
            s.file[i] = patternAt(i);
    }
    s.groups = (quint64(s.file.size()) + 3) / 4;
    const QByteArray file = s.file;
    s.apply(s.core.start(QStringLiteral("fuzz.bin"), s.devId, [&file] { return file; }));
    const bool loadable = !file.isEmpty() && s.groups <= BootloaderFrames::kMaxGroups;
    FUZZ_REQUIRE(s.core.isRunning() == loadable);
    FUZZ_REQUIRE(loadable || (s.finishes == 1 && s.lastSent.isEmpty()));
    while (!in.empty())
        step(s, in);
    return 0;
}
