// The upgrade's phase logic driven by any sequence of replies, timeouts and
// delays, with a well-behaved motor's answers mixed in so that every phase is
// reached. Invariants: the current group stays within the image, every data
// frame carries a group of the image and that group's bytes, progress stays
// within 0-100, a run finishes once, and a finished run leaves neither its
// response timer nor a delay running and ignores whatever arrives later.
#include "bootloadercore.h"
#include "functioncode.h"
#include "fuzzinput.h"
#include "motorcodec.h"

namespace {

namespace Fn = CanProtocol::Fn;
using BootloaderFrames::kGroupBytes;

// The controller's side: which timer and delay run, what was last sent.
struct Shell {
    BootloaderCore core;
    QByteArray image;
    uint8_t devId = 1;
    bool timerActive = false;
    quint64 delayToken = 0; // 0: no delay running
    int finishes = 0;
    QByteArray lastSent;

    void apply(const BootloaderCore::Actions &actions);
    void checkFrame(uint canId, const QByteArray &data) const;
};

void Shell::apply(const BootloaderCore::Actions &actions) {
    for (const BootloaderAction &a : actions) {
        switch (a.kind) {
        case BootloaderAction::Send:
            checkFrame(a.canId, a.data);
            lastSent = a.data;
            break;
        case BootloaderAction::ArmTimer:
            timerActive = true;
            break;
        case BootloaderAction::StopTimer:
            timerActive = false;
            break;
        case BootloaderAction::Delay:
            delayToken = a.token;
            break;
        case BootloaderAction::Progress:
            FUZZ_REQUIRE(a.value >= 0 && a.value <= 100);
            break;
        case BootloaderAction::Finish:
            ++finishes;
            break;
        default:
            break;
        }
    }
    FUZZ_REQUIRE(finishes <= 1);
    FUZZ_REQUIRE(core.currentGroup() <= core.groupCount());
    const UpgradePhase phase = core.phase();
    if (phase == UpgradePhase::Completed || phase == UpgradePhase::Failed) {
        FUZZ_REQUIRE(finishes == 1 && !timerActive);
        FUZZ_REQUIRE(core.delayOver(delayToken).isEmpty());
        delayToken = 0;
    }
}

void Shell::checkFrame(uint canId, const QByteArray &data) const {
    FUZZ_REQUIRE(data.size() == 8);
    FUZZ_REQUIRE(canId == (0x380u | devId) || canId == BootloaderFrames::kVerifyId);
    if (MotorCodec::byteAt(data, 1) != Fn::FirmwareData || canId == BootloaderFrames::kVerifyId)
        return;
    const uint32_t group =
        uint32_t(MotorCodec::byteAt(data, 0)) << 16 | MotorCodec::readBe16(data, 2);
    FUZZ_REQUIRE(group < core.groupCount());
    for (int i = 0; i < kGroupBytes; ++i)
        FUZZ_REQUIRE(data[7 - i] == image[qsizetype(group) * kGroupBytes + i]);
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

void step(Shell &s, FuzzInput &in) {
    switch (in.byte() % 8) {
    case 0:
    case 1:
        s.apply(s.core.reply(anyReplyId(in, s.devId), anyReply(in), s.timerActive));
        break;
    case 2:
    case 3:
    case 4: {
        const uint8_t image =
            in.byte() & 1 ? BootloaderFrames::kRunningApp : BootloaderFrames::kRunningLoader;
        s.apply(s.core.reply(0x780u | s.devId, goodAnswer(s.lastSent, image), s.timerActive));
        break;
    }
    case 5:
        if (s.timerActive) {
            s.timerActive = false; // single shot: it has fired
            s.apply(s.core.timeout());
        }
        break;
    case 6:
        if (in.byte() & 1) {
            const quint64 token = s.delayToken;
            s.delayToken = 0; // the delay is over
            s.apply(s.core.delayOver(token));
        } else {
            s.apply(s.core.delayOver(in.byte())); // a stale delay's token
        }
        break;
    default:
        if (in.byte() == 0)
            s.apply(s.core.cancel());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    Shell s;
    s.devId = in.byte() & 0x7F;
    s.image = QByteArray(in.be16() % 1024, '\0');
    for (qsizetype i = 0; i < s.image.size(); ++i)
        s.image[i] = char(i * 7 + 3);
    const QByteArray file = s.image;
    s.image = BootloaderFrames::padImage(file);
    s.apply(s.core.start(QStringLiteral("fuzz.bin"), s.devId, [&file] { return file; }));
    FUZZ_REQUIRE(s.core.isRunning() == !file.isEmpty());
    while (!in.empty())
        step(s, in);
    return 0;
}
