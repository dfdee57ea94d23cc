/*
 * Ties what the window reports to the CAN frames that caused it, and aborts at the first value or
 * state they do not account for. A delivery opens with a snapshot of queue and identifiers; each
 * frame read then moves a counter, which makes that frame the one in hand. Signal handlers of the
 * controllers decode it again and compare, while longer exchanges (advanced PID reads, upgrades,
 * scans) are remembered across frames and written groups. The close of the delivery checks its
 * last frame and compares with the snapshot. Between deliveries a separate state check compares
 * timers, queue, selection and scan list with one another, with no frame involved.
 */
#include "receiveinvariants.h"

#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "canmanager.h"
#include "canprotocol.h"
#include "functioncode.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "realtimeloop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

namespace Fn = CanProtocol::Fn;

// The message goes out before the abort, since the abort ends the process and is what the fuzzer
// records as a crash.
[[noreturn]] void broken(const char *what, const char *detail) {
    std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail);
    std::abort();
}

// An ordinary function and not assert(), so the checks also run in builds that define NDEBUG.
void require(bool condition, const char *what, const char *detail) {
    if (!condition)
        broken(what, detail);
}

// QByteArray holds char, which may be signed: without the cast a byte 0xC0 would read as -64 and
// match no function code. The index must lie inside the array, so callers test the length first.
uint8_t at(const QByteArray &d, int i) {
    return uint8_t(d.at(i));
}

// Low byte first: 34 12 gives 0x1234. Only the paired limits checked below use this order.
uint16_t le16(const QByteArray &d, int i) {
    return uint16_t(at(d, i) | at(d, i + 1) << 8);
}

// High byte first: 12 34 gives 0x1234.
uint16_t be16(const QByteArray &d, int i) {
    return uint16_t(at(d, i) << 8 | at(d, i + 1));
}

// The high half is widened before the shift, as a 16-bit value would be promoted to a signed int
// and could overflow it. 00 01 86 A0 gives 100000.
uint32_t be32(const QByteArray &d, int i) {
    return uint32_t(be16(d, i)) << 16 | be16(d, i + 2);
}

// The tolerance is absolute (1e-6) up to a magnitude of 1 and relative above it, so 4000 may be
// off by 0.004. This absorbs float rounding in a scaled value. A NaN compares false and therefore
// fails the check.
bool near(float a, double b) {
    return std::fabs(double(a) - b) <= 1e-6 * std::max(1.0, std::fabs(b));
}

// A limit in units of 2π/512 rad/s.
double limitValue(uint16_t units) {
    // Rounded to float first, because the signals carry floats. 512 units give about 6.2832 and 0
    // gives 0.
    return double(float(units * 0.01227184630308513));
}

// Exactly one direct child is demanded: with a second timer it would be unclear which one the
// state checks speak of. Timers of nested objects are not counted.
QTimer *onlyTimer(QObject *owner) {
    const QList<QTimer *> timers = owner->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    require(timers.size() == 1, "rig", "a controller with one timer");
    return timers.first();
}

} // namespace

// The handlers capture this and are connected without a context object, so they stay connected
// until the sender goes. This object must therefore outlive the last signal of the rig's window.
ReceiveInvariants::ReceiveInvariants(ReceiveRig &r)
    : rig(r) {
    // Connected after every consumer the window made, so it runs once they
    // are done with a frame (the calibration's handler, connected when a
    // run starts, comes later still; nothing it emits is watched here).
    // Every frame of a delivery is read once, of whatever type, before any
    // consumer sees it: from here to the next read it is the frame in hand.
    QObject::connect(rig.probe().canManager(), &CanManager::frameRead, [this] {
        // Frames read outside a delivery have no entry in the delivered list and must not move the
        // counter.
        if (!delivering)
            return;
        // Must run before the counter moves, because it judges the previous frame, which is still
        // the one in hand. At the first frame there is none, and only the remembered clock is
        // refreshed.
        checkCalibrationSource();
        ++handled;
        // Needs the new frame in hand, and runs before the window can list the motor, so the
        // answer is on record first.
        seenScanReply();
    });
    QObject::connect(
        rig.probe().canManager(), &CanManager::frameWritten,
        [this](uint canId, bool, const QByteArray &data) { noteWritten(canId, data); });
    watchMotorController();
    watchAdvancedPid();
    watchBootloader();
    watchRealtime();
    watchVersionAndStatus();
    rig.setObserver(this);
}

// Unregisters from the rig, which would otherwise keep a pointer to a destroyed observer.
ReceiveInvariants::~ReceiveInvariants() {
    rig.setObserver(nullptr);
}

// The counter is the number of frames read, so the frame in hand sits one below it: after two
// reads it is delivery[1]. Null outside a delivery and before its first read. The pointer goes
// into the stored list and holds only until the next delivery replaces it.
const RigFrame *ReceiveInvariants::current() const {
    if (!delivering || handled == 0 || handled > delivery.size())
        return nullptr;
    return &delivery[handled - 1];
}

// Never returns null: a value emitted by a timer expiry or a request, with no frame in hand,
// aborts here. Callers may therefore use the result, and current() after it, without a test.
const RigFrame *ReceiveInvariants::motorFrame(const char *signal) const {
    const RigFrame *f = current();
    require(f, signal, "a value outside any received frame");
    require(f->type == 0, signal, "a value from a 29-bit or remote frame");
    return f;
}

// The length test comes before the status and function bytes are read, so minLength must be at
// least 2. The identifier is that of the motor selected when the signal fires, not when it was
// connected.
void ReceiveInvariants::requireReply(const char *signal, uint8_t func, int minLength) const {
    const RigFrame *f = motorFrame(signal);
    const uint8_t devId = rig.probe().motorController()->devId;
    require(f->id == CanProtocol::replyId(devId), signal, "a value from another identifier");
    require(f->data.size() >= minLength, signal, "a value from a frame too short for it");
    require(at(f->data, 0) == 0x02, signal, "a value from a frame without success status");
    require(at(f->data, 1) == func, signal, "a value from another function code");
}

// For signals that say only that something succeeded: the function code is not compared. The reply
// identifier is passed in because the motor and advanced PID controllers each hold their own
// devId.
void ReceiveInvariants::requireSuccessFrom(const char *signal, uint replyId) const {
    const RigFrame *f = motorFrame(signal);
    require(f->id == replyId, signal, "a success from another identifier");
    require(f->data.size() >= 2 && at(f->data, 0) == 0x02, signal,
            "a success from a frame without success status");
}

void ReceiveInvariants::watchMotorController() {
    MotorController *mc = rig.probe().motorController();
    // Builds the handler for a value sent as a 32-bit big-endian integer in bytes 2 to 5, hence
    // the minimum length of 6. Bytes 00 01 86 A0 with divisor 10000 must arrive as 10.0.
    // requireReply has to come first, as it proves that current() is not null.
    const auto scaled = [this](const char *signal, uint8_t func, float divisor) {
        return [this, signal, func, divisor](float value) {
            requireReply(signal, func, 6);
            require(near(value, double(float(be32(current()->data, 2)) / divisor)), signal,
                    "a value the frame does not hold");
        };
    };
    QObject::connect(mc, &MotorController::gearRatioReceived,
                     scaled("gearRatioReceived", Fn::GearRatio, 10000.0f));
    QObject::connect(mc, &MotorController::inductanceReceived,
                     scaled("inductanceReceived", Fn::Inductance, 10000.0f));
    // The divisor here is a hundred times the others': the same 100000 on the wire stands for 0.1.
    QObject::connect(mc, &MotorController::ktReceived, scaled("ktReceived", Fn::Kt, 1000000.0f));
    QObject::connect(mc, &MotorController::resistanceReceived,
                     scaled("resistanceReceived", Fn::Resistance, 10000.0f));
    QObject::connect(mc, &MotorController::maxVelocityReceived,
                     scaled("maxVelocityReceived", Fn::MaxVelocity, 10000.0f));
    // A failure may come without a frame, so only its value is checked: it has to be 0, so that no
    // stale number travels with it.
    QObject::connect(mc, &MotorController::maxVelocitySet, [scaled](bool ok, float value) {
        if (ok)
            scaled("maxVelocitySet", Fn::MaxVelocity, 10000.0f)(value);
        else
            require(value == 0.0f, "maxVelocitySet", "a failure with a value");
    });
    QObject::connect(mc, &MotorController::polePairsReceived, [this](uint8_t pole) {
        requireReply("polePairsReceived", Fn::PolePairs, 3);
        require(pole == at(current()->data, 2), "polePairsReceived", "a value not in the frame");
    });
    // Checks two 16-bit values, little-endian in bytes 2-3 and 4-5, unlike the big-endian fields
    // elsewhere. The unit function turns the raw integer into the signal's scale: bytes 00 02 are
    // 512, which stays 512 with raw and becomes about 6.2832 with limitValue.
    const auto pair = [this](const char *signal, uint8_t func, bool ok, double a, double b,
                             const auto &unit) {
        if (!ok) {
            require(a == 0 && b == 0, signal, "a failure with a value");
            return;
        }
        requireReply(signal, func, 6);
        const QByteArray &d = current()->data;
        require(near(float(a), unit(le16(d, 2))) && near(float(b), unit(le16(d, 4))), signal,
                "a value the frame does not hold");
    };
    const auto raw = [](uint16_t v) { return double(v); };
    // The received signals carry no success flag, so true is passed and a matching frame is always
    // demanded.
    QObject::connect(
        mc, &MotorController::torqueLimit12bitReceived, [pair, raw](ushort vs, ushort clvs) {
            pair("torqueLimit12bitReceived", Fn::TorqueLimit12bit, true, vs, clvs, raw);
        });
    QObject::connect(mc, &MotorController::torqueLimit12bitSet,
                     [pair, raw](bool ok, ushort vs, ushort clvs) {
                         pair("torqueLimit12bitSet", Fn::TorqueLimit12bit, ok, vs, clvs, raw);
                     });
    QObject::connect(mc, &MotorController::speedAccelLimitReceived, [pair](float vel, float acc) {
        pair("speedAccelLimitReceived", Fn::SpeedAccelLimit, true, vel, acc, limitValue);
    });
    QObject::connect(mc, &MotorController::speedAccelLimitSet,
                     [pair](bool ok, float vel, float acc) {
                         pair("speedAccelLimitSet", Fn::SpeedAccelLimit, ok, vel, acc, limitValue);
                     });
    QObject::connect(mc, &MotorController::currentPIDReceived,
                     [this](float kp, float ki, float kd) {
                         requireReply("currentPIDReceived", Fn::CurrentPid, 8);
                         const QByteArray &d = current()->data;
                         // Exact comparison is right here: a 16-bit integer divided by a power of
                         // two is represented in a float without rounding. Bytes 00 C8 give 200,
                         // so kp must be 12.5.
                         require(kp == be16(d, 2) / 16.0f && ki == be16(d, 4) / 4.0f &&
                                     kd == be16(d, 6) / 1024.0f,
                                 "currentPIDReceived", "a value the frame does not hold");
                     });
    // Results that carry only a success flag: a success needs a success frame.
    const auto flag = [this, mc](const char *signal) {
        return [this, mc, signal](bool ok) {
            // A failure passes unchecked, since it can be reported with no reply in hand.
            if (ok)
                requireSuccessFrom(signal, CanProtocol::replyId(mc->devId));
        };
    };
    QObject::connect(mc, &MotorController::motorEnabled, flag("motorEnabled"));
    QObject::connect(mc, &MotorController::motorDisabled, flag("motorDisabled"));
    QObject::connect(mc, &MotorController::controlModeSet, flag("controlModeSet"));
    QObject::connect(mc, &MotorController::pidParamsSet, flag("pidParamsSet"));
    QObject::connect(mc, &MotorController::limitsSet, flag("limitsSet"));
    QObject::connect(mc, &MotorController::limitsSaved, flag("limitsSaved"));
    QObject::connect(mc, &MotorController::torqueLimitSaved, flag("torqueLimitSaved"));
    QObject::connect(mc, &MotorController::pidSaved,
                     [flag](bool ok, int) { flag("pidSaved")(ok); });
}

// A read's result is emitted with only its third reply in hand, so the first two are kept as the
// stage advances and compared at the end.
void ReceiveInvariants::watchAdvancedPid() {
    AdvancedPIDController *apc = rig.probe().advancedPidController();
    // The frames that moved a read on: frame 1's reply sends frame 2, frame
    // 2's sends frame 3; a transaction (or a retry) starting anew forgets them.
    QObject::connect(apc, &AdvancedPIDController::stageChanged, [this](AdvancedPIDStage stage) {
        // Null when a request or a timer changed the stage. Clearing the replies then, or at stage
        // Params1, leaves frames without data, so a result built on an abandoned attempt fails the
        // length test in checkPidRead.
        const RigFrame *f = current();
        if (stage == AdvancedPIDStage::Params1 || !f)
            pidReplies[0] = pidReplies[1] = RigFrame();
        else if (stage == AdvancedPIDStage::Params2)
            pidReplies[0] = *f;
        else if (stage == AdvancedPIDStage::Params3)
            pidReplies[1] = *f;
    });
    const auto received = [this, apc](const char *signal, uint8_t firstCode) {
        return [this, apc, signal, firstCode](bool ok, const CanProtocol::AdvancedPIDParams &p) {
            if (!ok)
                return;
            // Also guards the next call, which dereferences the frame in hand.
            requireSuccessFrom(signal, CanProtocol::replyId(apc->devId));
            checkPidRead(signal, firstCode, p);
        };
    };
    // Each read uses three consecutive function codes starting at the one given: 0xB8, 0xB9 and
    // 0xBA here.
    QObject::connect(apc, &AdvancedPIDController::velocityPIDReceived,
                     received("velocityPIDReceived", 0xB8));
    QObject::connect(apc, &AdvancedPIDController::positionPIDReceived,
                     received("positionPIDReceived", 0xC0));
    QObject::connect(apc, &AdvancedPIDController::unitPositionPIDReceived,
                     received("unitPositionPIDReceived", 0xC8));
    // A write has no values to compare, so a reported success needs only a success frame from the
    // motor.
    const auto set = [this, apc](const char *signal) {
        return [this, apc, signal](bool ok) {
            if (ok)
                requireSuccessFrom(signal, CanProtocol::replyId(apc->devId));
        };
    };
    QObject::connect(apc, &AdvancedPIDController::velocityPIDSet, set("velocityPIDSet"));
    QObject::connect(apc, &AdvancedPIDController::positionPIDSet, set("positionPIDSet"));
    QObject::connect(apc, &AdvancedPIDController::unitPositionPIDSet, set("unitPositionPIDSet"));
}

// Every read value against the frames it came from, field by field, decoded
// here from the frame layout (frame 1: Kp×16, Ki×4, Kd×1024; frame 2: the
// three filter integers; frame 3: Out_fc, two 12-bit limits, the mode).
void ReceiveInvariants::checkPidRead(const char *signal, uint8_t firstCode,
                                     const CanProtocol::AdvancedPIDParams &p) const {
    const uint replyId = CanProtocol::replyId(rig.probe().advancedPidController()->devId);
    // In reading order: the two remembered replies, then the frame in hand. The caller must have
    // made sure that there is one.
    const RigFrame frames[3] = {pidReplies[0], pidReplies[1], *current()};
    for (int n = 0; n < 3; ++n) {
        const RigFrame &f = frames[n];
        // The length is tested before any byte is read, which also makes the field decoding below
        // valid. For a read starting at 0xC0 the second frame must carry 0xC1; a remembered frame
        // that was cleared fails here.
        require(f.type == 0 && f.id == replyId && f.data.size() >= 8 && at(f.data, 0) == 0x02 &&
                    at(f.data, 1) == firstCode + n,
                signal, "parameters from a frame that is no reply to that read");
    }
    const QByteArray &d1 = frames[0].data;
    const QByteArray &d2 = frames[1].data;
    const QByteArray &d3 = frames[2].data;
    require(p.Kp == be16(d1, 2) / 16.0f && p.Ki == be16(d1, 4) / 4.0f &&
                p.Kd == be16(d1, 6) / 1024.0f,
            signal, "gains frame 1 does not hold");
    require(p.Kd_fc == be16(d2, 2) && p.Kd_fp == be16(d2, 4) && p.Kd_fz == be16(d2, 6), signal,
            "filter values frame 2 does not hold");
    // The two 12-bit limits share byte 5: its high nibble ends KiLmt and its low nibble begins
    // OutLmt. Bytes 12 34 56 give 0x123 and 0x456.
    require(p.Out_fc == be16(d3, 2) && p.KiLmt == (at(d3, 4) << 4 | at(d3, 5) >> 4) &&
                p.OutLmt == ((at(d3, 5) & 0x0F) << 8 | at(d3, 6)) && p.PidMode == at(d3, 7),
            signal, "limits frame 3 does not hold");
}

void ReceiveInvariants::watchVersionAndStatus() {
    MotorController *mc = rig.probe().motorController();
    QObject::connect(mc, &MotorController::versionReceived, [this](const QString &version) {
        // A full 8-byte frame is demanded although only bytes 2 to 5 enter the text: 01 02 03 04
        // gives V1.2.3.4.
        requireReply("versionReceived", Fn::Version, 8);
        const QByteArray &d = current()->data;
        require(version == QStringLiteral("V%1.%2.%3.%4")
                               .arg(at(d, 2))
                               .arg(at(d, 3))
                               .arg(at(d, 4))
                               .arg(at(d, 5)),
                "versionReceived", "a version the frame does not hold");
    });
    QObject::connect(mc, &MotorController::firmwareStatusReceived, [this](uint8_t value) {
        requireReply("firmwareStatusReceived", Fn::FirmwareStatus, 3);
        require(value == at(current()->data, 2), "firmwareStatusReceived",
                "a status the frame does not hold");
    });
}

void ReceiveInvariants::watchBootloader() {
    BootloaderController *bl = rig.probe().bootloaderController();
    QObject::connect(bl, &BootloaderController::upgradeProgress, [](int percentage) {
        require(percentage >= 0 && percentage <= 100, "upgradeProgress", "outside 0..100 %");
    });
    QObject::connect(bl, &BootloaderController::phaseChanged, [this, bl](UpgradePhase phase) {
        // CheckConnection marks the start of an upgrade. The other phases must leave the record
        // alone, or groups already sent would be forgotten.
        if (phase != UpgradePhase::CheckConnection)
            return;
        // Kept from the start, so later checks refer to the motor the upgrade began with even if
        // the controller's devId changes.
        upgradeTarget = bl->devId;
        groupsSent.fill(false, qsizetype(bl->groupCount()));
    });
    QObject::connect(bl, &BootloaderController::upgradeCompleted, [this](bool ok) {
        if (!ok)
            return;
        const RigFrame *f = motorFrame("upgradeCompleted");
        // Accepts the bare 0x780 as well as the target's own identifier, which is 0x781 for motor
        // 1.
        require(f->id == 0x780 || f->id == (0x780u | upgradeTarget), "upgradeCompleted",
                "a success from another motor than the one upgraded");
        // Byte 3 tells the application from the loader: the fuzzer's scripted motor answers 0x3A
        // before the transfer and 0x5A after the restart. Success on the former would mean that
        // the new firmware never started.
        require(f->data.size() >= 8 && at(f->data, 0) == 0x02 && at(f->data, 1) == Fn::DeviceId &&
                    at(f->data, 3) == 0x5A,
                "upgradeCompleted", "a success without the application's answer");
        // The test for an empty list is needed because an empty list contains no false, so an
        // upgrade without groups would otherwise pass.
        require(!groupsSent.isEmpty() && !groupsSent.contains(false), "upgradeCompleted",
                "a success before every group was sent");
    });
}

// Ticks off each firmware group written to the motor being upgraded. The length is tested before
// the function byte is read, as frames of every kind written by the window come through here.
void ReceiveInvariants::noteWritten(uint canId, const QByteArray &data) {
    if (canId != (0x380u | upgradeTarget) || data.size() != 8 || at(data, 1) != Fn::FirmwareData)
        return;
    // The group number is split around the function code: byte 0 holds bits 16 and up, bytes 2 and
    // 3 the low 16 bits. Byte 0 = 01 with 00 05 in bytes 2 and 3 is group 65541.
    const qsizetype group = qsizetype(at(data, 0)) << 16 | be16(data, 2);
    // The bound keeps a number beyond the image from indexing past the list, which is empty until
    // the first upgrade starts.
    if (group < groupsSent.size())
        groupsSent[group] = true;
}

// A scan lists only motors whose standard data frame answered it.
void ReceiveInvariants::seenScanReply() {
    const RigFrame *f = current();
    // The motor is known by byte 2 of its answer, not by the frame's identifier; repeated answers
    // collapse in the set.
    if (rig.probe().scanning() && f->type == 0 && f->data.size() >= 3 && at(f->data, 0) == 0x02 &&
        at(f->data, 1) == Fn::DeviceId)
        scanAnswers.insert(at(f->data, 2));
}

// Works one way only: a listed motor must have answered, but an answer that is not listed yet
// passes. Answers are dropped once no scan runs, so an old one cannot vouch for a motor in the
// next scan.
void ReceiveInvariants::checkScan() {
    MainWindowProbe &probe = rig.probe();
    if (!probe.scanning()) {
        scanAnswers.clear();
        return;
    }
    if (const QSet<uint8_t> *ids = probe.scannedIds())
        require(scanAnswers.contains(*ids), "scan", "a motor listed that never answered");
}

// The calibration took the frame before this one (its reply clock moved):
// that frame must be the selected motor's standard data frame.
void ReceiveInvariants::checkCalibrationSource() {
    const int64_t last = rig.probe().calibRun().lastReplyMs;
    const RigFrame *f = current();
    // Without a frame in hand a moved clock is accepted, as at the first read of a delivery.
    if (f && last != calibReplyMs)
        require(f->type == 0 && f->id == CanProtocol::replyId(rig.probe().devId()), "calibration",
                "progress from a frame that is not the selected motor's");
    // Updated even when nothing was checked, so that each move of the clock is attributed once and
    // not to a later frame as well.
    calibReplyMs = last;
}

// The accepted identifiers are written out here and not taken from RealtimeFrames, so the check
// does not rest on the code it tests. For node 1 they are 0x401, 0x481, 0x501, 0x581 and 0x601. OR
// and sum differ for large nodes: 0x480 | 0x85 is 0x485, while the sum would be 0x505.
void ReceiveInvariants::watchRealtime() {
    MotorControlPage *page = rig.probe().motorControlPage();
    QObject::connect(page, &MotorControlPage::realtimeDataUpdated, [this, page] {
        const RigFrame *f = motorFrame("realtimeDataUpdated");
        const uint node = page->currentNodeId();
        const uint id = f->id;
        const bool feedbackId = id == 0x400 + node || id == (0x480 | node) ||
                                id == (0x500 | node) || id == (0x580 | node) ||
                                id == (0x600 | node);
        require(feedbackId, "realtimeDataUpdated", "feedback from another identifier");
        require(f->data.size() >= 8, "realtimeDataUpdated", "feedback from a short frame");
    });
}

// Must be called before the frames reach the window: everything stored here is the state that
// afterDelivery and the handlers compare against.
void ReceiveInvariants::beforeDelivery(const QList<RigFrame> &frames) {
    delivery = frames;
    handled = 0;
    delivering = true;
    // Taken afresh so that a calibration started since the last delivery is not mistaken for
    // progress caused by its first frame.
    calibReplyMs = rig.probe().calibRun().lastReplyMs;
    MotorController *mc = rig.probe().motorController();
    queueBefore = mc->queuedFrames().size();
    devIdBefore = mc->devId;
    pendingIdBefore = mc->pendingDeviceId();
}

void ReceiveInvariants::afterDelivery() {
    // The last frame has no later read to trigger this check, so it is made here, and before
    // delivering is cleared, after which current() would return null.
    checkCalibrationSource();
    delivering = false;
    // Frames after the one that lost the motor stay unread.
    require(handled == delivery.size() || !rig.probe().canConnected(), "receive path",
            "a frame no consumer saw");
    MotorController *mc = rig.probe().motorController();
    // The queue may shrink as replies let frames go, but not grow: from 5 waiting frames, 4 is
    // fine and 6 aborts.
    require(mc->queuedFrames().size() <= queueBefore, "paced queue",
            "received frames added to the queue");
    // The selection may move only to the identifier that was already pending when the delivery
    // began; 0 means that no change was pending.
    if (mc->devId != devIdBefore)
        require(pendingIdBefore != 0 && mc->devId == pendingIdBefore, "selection",
                "moved without a confirmed identifier change");
}

// Meant for moments of rest, after a delivery, an event or a scenario has been handled completely.
// Halfway through a handler these conditions may not hold yet.
void ReceiveInvariants::checkState() {
    MotorController *mc = rig.probe().motorController();
    require(mc->queuedFrames().isEmpty() || mc->isSending(), "paced queue",
            "frames wait but none is on the bus");
    BootloaderController *bl = rig.probe().bootloaderController();
    // Equality is allowed: it is the state after the last group, and also 0 of 0 before any image
    // is loaded.
    require(bl->currentGroup() <= bl->groupCount(), "bootloader", "group beyond the image");
    checkTimers();
    checkSelection();
    checkScan();
}

// Most checks go one way: a timer may not run once its work has ended, since its expiry would act
// on a finished transaction. That a timer is stopped during active work is not held against it.
void ReceiveInvariants::checkTimers() const {
    MainWindowProbe &probe = rig.probe();
    AdvancedPIDController *apc = probe.advancedPidController();
    const AdvancedPIDStage stage = apc->stage();
    if (stage == AdvancedPIDStage::Idle || stage == AdvancedPIDStage::Done ||
        stage == AdvancedPIDStage::Failed)
        require(!onlyTimer(apc)->isActive(), "advanced PID", "timer running in a final stage");
    BootloaderController *bl = probe.bootloaderController();
    const UpgradePhase phase = bl->phase();
    if (phase == UpgradePhase::Idle || phase == UpgradePhase::Completed ||
        phase == UpgradePhase::Failed)
        require(!onlyTimer(bl)->isActive(), "bootloader", "timer running in a final phase");
    MotorController *mc = probe.motorController();
    const auto *pacing =
        mc->findChild<QTimer *>(QStringLiteral("pacingTimer"), Qt::FindDirectChildrenOnly);
    const auto *replies =
        mc->findChild<QTimer *>(QStringLiteral("replyTimer"), Qt::FindDirectChildrenOnly);
    // Both timers are looked up by object name, so a renamed timer is reported here before the
    // pointers are used.
    require(pacing && replies, "rig", "the motor controller's pacing and reply timers");
    if (mc->queuedFrames().isEmpty() && !mc->isSending())
        require(!pacing->isActive(), "paced queue", "timer running while idle");
    // Checked both ways: a running timer with nothing awaited is as wrong as an awaited reply that
    // no timer would ever give up on.
    require(replies->isActive() == !mc->awaitedReplies().isEmpty(), "reply watch",
            "its timer and the awaited replies disagree");
    // The calibration timer may be null, so it is tested before use.
    if (!probe.calibRun().running && probe.calibTimer())
        require(!probe.calibTimer()->isActive(), "calibration", "watchdog running after the run");
    require(probe.motorControlPage()->isRealtimeActive() == probe.realtimeLoop()->isRunning(),
            "real-time control", "the page shows another state than the loop's");
    const RealtimeLoop *loop = probe.realtimeLoop();
    if (!loop->isRunning())
        require(!loop->isTimerActive(RealtimeTimer::Tick) &&
                    !loop->isTimerActive(RealtimeTimer::Watchdog),
                "real-time control", "timer running after the run");
    if (!probe.scanning())
        require(!probe.scanTimer()->isActive(), "scan", "timer running after the scan");
}

// The window and its three controllers each hold a copy of the selected identifier. Were one to
// lag behind, it would address one motor while the window shows another, and the reply checks
// above would expect the wrong identifier.
void ReceiveInvariants::checkSelection() const {
    MainWindowProbe &probe = rig.probe();
    const uint8_t id = probe.devId();
    require(probe.motorController()->devId == id && probe.advancedPidController()->devId == id &&
                probe.bootloaderController()->devId == id,
            "selection", "the window and its controllers disagree");
}
