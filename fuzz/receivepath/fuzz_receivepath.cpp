// The whole receive path under hostile frames. One main window on a private
// virtual bus serves the run, brought back to rest before each input (see
// ReceiveRig); the input picks the state its controllers are driven into
// first (a command queue full of reads or writes, an advanced PID
// transaction in each stage, an upgrade in each phase, a production
// calibration, real-time control, a scan, or all at once), then reads as
// frames and events:
//
//   byte 0     scenario
//   byte 1     bit 0: the simulated motors answer what the window writes
//              after every delivery, so transactions go on under the noise
//   then       records: selector, form, [raw identifier], data bytes
//     selector 0x00..0x7F  identifier from kIds (the ones that matter)
//              0x80..0xDF  raw identifier, after the form: standard
//                          (sel & 7) << 8 | one byte; 29-bit
//                          (sel & 0x1F) << 24 | three bytes
//              0xE0..0xFF  an event (kEvents): deliver what is pending,
//                          a timer expires, a request, boxes closed
//     form     bits 0..3 the length (mod 9); bits 4, 5 the message type:
//              29-bit, remote (both: a 29-bit remote frame)
//
// Frames enter through a node of this process and the stand-in library,
// and the window's own drain hands them to every consumer: the real chain,
// at the cost of a thread hop per delivery (some 40-60 inputs a second
// under the sanitizers, against 2 with a new window per input).
// ReceiveInvariants aborts on a broken invariant.
//
// AXELON_RECEIVEPATH_SEEDS=dir writes one seed per scenario (the frames the
// simulated motors answer in that state) to dir and exits.
#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "functioncode.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "pcanbasic.h"
#include "realtimeloop.h"
#include "receiveinvariants.h"
#include "receiverig.h"
#include "reentranttimer.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

namespace Fn = CanProtocol::Fn;

const uint kIds[] = {0x781, 0x782, 0x780, 0x7FF, 0x181, 0x182, 0x401, 0x481,
                     0x501, 0x581, 0x601, 0x402, 0x3FF, 0x381, 0x081, 0x000};
constexpr int kIdCount = int(sizeof kIds / sizeof kIds[0]);
constexpr uint8_t kRawSelector = 0x80;
constexpr uint8_t kEventSelector = 0xE0;
constexpr uint8_t kExtendedForm = 0x10;
constexpr uint8_t kRemoteForm = 0x20;
constexpr int kBatchLimit = 64;

// ---- scenarios --------------------------------------------------------------

QByteArray reply8(uint8_t status, uint8_t code, const QByteArray &rest = QByteArray()) {
    QByteArray d(8, '\0');
    d[0] = char(status);
    d[1] = char(code);
    d.replace(2, rest.size(), rest);
    return d.left(8);
}

// The bootloader's answers in phase order, as a motor sends them.
QList<RigFrame> loaderAnswers(int groups) {
    const uint id = CanProtocol::replyId(ReceiveRig::kSelected);
    QList<RigFrame> answers{
        {id, reply8(0x02, Fn::DeviceId, QByteArray::fromHex("013a"))},
        {id, reply8(0x02, Fn::JumpToBootloader)},
        {id, reply8(0x02, Fn::PrepareUpgrade)},
    };
    for (int g = 0; g < groups; ++g)
        answers.append({id, reply8(0x02, Fn::FirmwareData)});
    answers.append({id, reply8(0x02, Fn::FinishTransfer)});
    answers.append({id, reply8(0x02, Fn::JumpToApp)});
    answers.append({id, reply8(0x02, Fn::DeviceId, QByteArray::fromHex("015a"))}); // restarted
    return answers;
}

void upgradeTo(ReceiveRig &rig, UpgradePhase phase, int groupsDone = 0) {
    BootloaderController *bl = rig.probe().bootloaderController();
    bl->startUpgrade(rig.imagePath(), ReceiveRig::kSelected);
    const QList<RigFrame> answers = loaderAnswers(int(bl->groupCount()));
    for (const RigFrame &a : answers) {
        if (bl->phase() == phase && int(bl->currentGroup()) >= groupsDone)
            break;
        rig.deliver({a});
    }
    rig.takeWritten();
}

void advancedPidTo(ReceiveRig &rig, AdvancedPIDStage stage, bool write) {
    AdvancedPIDController *apc = rig.probe().advancedPidController();
    if (write) {
        CanProtocol::AdvancedPIDParams p;
        p.Kp = 12.5f;
        p.Out_fc = 300;
        apc->writeVelocityPID(p);
    } else {
        apc->readPositionPID();
    }
    rig.answerUntil([&] { return apc->stage() == stage; });
}

void queueWrites(ReceiveRig &rig) {
    MotorController *mc = rig.probe().motorController();
    mc->setMaxVelocity(12.0f);
    mc->setSpeedAccelLimit(10.0f, 100.0f, true);
    mc->setTorqueLimit12bit(1000, 2000);
    mc->setCurrentPID(1.0f, 2.0f, 0.0f);
    mc->savePIDToFlash(ControlLoop::Speed);
    mc->setControlMode(CanProtocol::PositionTripleLoop);
    mc->enableMotor();
    mc->setNewDeviceId(ReceiveRig::kOther + 3);
    mc->queryCurrentPID();
}

void startCalibration(ReceiveRig &rig) {
    rig.window().startMotorCalibration(0x12, 6, 15, 42);
}

void startRealtime(ReceiveRig &rig) {
    rig.probe().motorControlPage()->enableRealtimeControl();
}

void startScan(ReceiveRig &rig) {
    rig.window().onScanDeviceId();
}

const std::function<void(ReceiveRig &)> kScenarios[] = {
    [](ReceiveRig &) {},
    [](ReceiveRig &rig) { rig.window().queryAllMotorParams(); },
    queueWrites,
    [](ReceiveRig &rig) { advancedPidTo(rig, AdvancedPIDStage::Params1, false); },
    [](ReceiveRig &rig) { advancedPidTo(rig, AdvancedPIDStage::Params2, false); },
    [](ReceiveRig &rig) { advancedPidTo(rig, AdvancedPIDStage::Params3, false); },
    [](ReceiveRig &rig) { advancedPidTo(rig, AdvancedPIDStage::Params1, true); },
    [](ReceiveRig &rig) { advancedPidTo(rig, AdvancedPIDStage::Params2, true); },
    [](ReceiveRig &rig) { advancedPidTo(rig, AdvancedPIDStage::Params3, true); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::CheckConnection); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::JumpToBootloader); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::PrepareUpgrade); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::TransferData); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::TransferData, 2); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::FinishTransfer); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::JumpToApp); },
    [](ReceiveRig &rig) { upgradeTo(rig, UpgradePhase::VerifyUpgrade); },
    startCalibration,
    startRealtime,
    startScan,
    // A busy tool: everything at once.
    [](ReceiveRig &rig) {
        upgradeTo(rig, UpgradePhase::TransferData, 1);
        advancedPidTo(rig, AdvancedPIDStage::Params2, false);
        rig.window().queryAllMotorParams();
        startCalibration(rig);
        startRealtime(rig);
        startScan(rig);
        rig.takeWritten();
    },
};
constexpr int kScenarioCount = int(sizeof kScenarios / sizeof kScenarios[0]);

// ---- events -----------------------------------------------------------------

QTimer *onlyTimer(QObject *owner) {
    return owner->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

// The real-time command tick (50 ms) or the feedback watchdog (1001 ms).
QTimer *realtimeTimer(ReceiveRig &rig, int intervalMs) {
    for (ReentrantTimer *t : rig.probe().realtimeLoop()->findChildren<ReentrantTimer *>())
        if (t->interval() == intervalMs)
            return t;
    return nullptr;
}

const std::function<void(ReceiveRig &)> kEvents[] = {
    [](ReceiveRig &) {}, // only delivers what is pending
    [](ReceiveRig &rig) { ReceiveRig::expire(onlyTimer(rig.probe().advancedPidController())); },
    [](ReceiveRig &rig) { ReceiveRig::expire(onlyTimer(rig.probe().bootloaderController())); },
    [](ReceiveRig &rig) {
        ReceiveRig::expire(rig.probe().motorController()->findChild<QTimer *>(
            QStringLiteral("pacingTimer"), Qt::FindDirectChildrenOnly));
    },
    [](ReceiveRig &rig) { ReceiveRig::expire(rig.probe().scanTimer()); },
    [](ReceiveRig &rig) { ReceiveRig::expire(realtimeTimer(rig, RealtimeLoopCore::kTickMs)); },
    [](ReceiveRig &rig) {
        ReceiveRig::expire(realtimeTimer(rig, RealtimeLoopCore::kFeedbackLimitMs));
    },
    [](ReceiveRig &rig) { ReceiveRig::expire(rig.probe().calibTimer()); },
    [](ReceiveRig &rig) { rig.answerOnce(); },
    [](ReceiveRig &) { MessageBoxes::closeAll(); },
    [](ReceiveRig &rig) { rig.window().queryAllMotorParams(); },
    [](ReceiveRig &rig) { rig.probe().advancedPidController()->readUnitPositionPID(); },
    [](ReceiveRig &rig) { rig.probe().bootloaderController()->cancelUpgrade(); },
    [](ReceiveRig &rig) { rig.window().stopMotorCalibration(); },
    startScan,
    [](ReceiveRig &rig) { rig.probe().motorControlPage()->disableRealtimeControl(); },
};
constexpr int kEventCount = int(sizeof kEvents / sizeof kEvents[0]);

// ---- input ------------------------------------------------------------------

class Input {
public:
    Input(const uint8_t *data, size_t size)
        : p(data)
        , end(data + size) {}
    bool atEnd() const { return p == end; }
    uint8_t byte() { return p == end ? 0 : *p++; }

private:
    const uint8_t *p;
    const uint8_t *end;
};

void run(const uint8_t *data, size_t size) {
    Input in(data, size);
    const int scenario = in.byte() % kScenarioCount;
    const bool motorsAnswer = in.byte() & 1;
    // One window and its watch for the whole run (see ReceiveRig).
    static ReceiveRig &rig = *new ReceiveRig;
    static ReceiveInvariants &invariants = *new ReceiveInvariants(rig);
    rig.reset();
    invariants.checkState();
    kScenarios[scenario](rig);
    invariants.checkState();
    QList<RigFrame> batch;
    const auto flush = [&] {
        rig.deliver(batch);
        batch.clear();
        invariants.checkState();
        if (motorsAnswer) {
            rig.answerOnce();
            invariants.checkState();
        }
    };
    while (!in.atEnd()) {
        const uint8_t sel = in.byte();
        if (sel >= kEventSelector) {
            flush();
            kEvents[(sel - kEventSelector) % kEventCount](rig);
            invariants.checkState();
            continue;
        }
        RigFrame f;
        const uint8_t form = in.byte();
        f.type = uint8_t((form & kExtendedForm ? PCAN_MESSAGE_EXTENDED : 0) |
                         (form & kRemoteForm ? PCAN_MESSAGE_RTR : 0));
        if (sel < kRawSelector)
            f.id = kIds[sel % kIdCount];
        else if (f.type & PCAN_MESSAGE_EXTENDED)
            f.id =
                uint(sel & 0x1F) << 24 | uint(in.byte()) << 16 | uint(in.byte()) << 8 | in.byte();
        else
            f.id = uint((sel & 0x07) << 8 | in.byte());
        const int length = (form & 0x0F) % 9;
        for (int i = 0; i < length; ++i)
            f.data.append(char(in.byte()));
        batch.append(f);
        if (batch.size() >= kBatchLimit)
            flush();
    }
    flush();
}

// ---- seeds ------------------------------------------------------------------

// The simulated motors send standard data frames only.
QByteArray encode(const RigFrame &f) {
    QByteArray out;
    const uint *hit = std::find(std::begin(kIds), std::end(kIds), f.id);
    if (hit != std::end(kIds)) {
        out.append(char(hit - std::begin(kIds)));
        out.append(char(f.data.size()));
    } else {
        out.append(char(kRawSelector | ((f.id >> 8) & 0x07)));
        out.append(char(f.data.size()));
        out.append(char(f.id & 0xFF));
    }
    return out + f.data;
}

// What the simulated motors answer in each state, a few rounds deep.
void writeSeeds(const QString &dir) {
    QDir().mkpath(dir);
    ReceiveRig rig;
    for (int s = 0; s < kScenarioCount; ++s) {
        rig.reset();
        kScenarios[s](rig);
        rig.startRecording();
        ReceiveRig::expire(realtimeTimer(rig, RealtimeLoopCore::kTickMs));
        rig.answerUntil([] { return false; }, 4);
        QList<RigFrame> frames = rig.takeRecorded();
        // The simulator's loader needs the 4 s restart delays; its answers
        // are the ones the upgrade scenarios drive with.
        const UpgradePhase phase = rig.probe().bootloaderController()->phase();
        if (phase != UpgradePhase::Idle && phase != UpgradePhase::Failed)
            frames += loaderAnswers(int(rig.probe().bootloaderController()->groupCount()));
        QByteArray seed;
        seed.append(char(s));
        seed.append(char(0));
        for (const RigFrame &f : std::as_const(frames))
            seed += encode(f);
        QFile file(QStringLiteral("%1/scenario-%2").arg(dir).arg(s, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
            std::abort();
    }
}

void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &text) {
    // The controllers' debug lines describe every frame, and the offscreen
    // platform regrets every box it opens: too many to print.
    if (type == QtDebugMsg || type == QtInfoMsg ||
        text.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

// Libraries whose blocks the leak checker cannot follow, each built once
// per run: fontconfig's font cache (the first text layout builds it) and
// the private objects of the real-time chart's QChart (the window lives as
// long as the run).
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Charts.so\n";
}

// libFuzzer's check after single inputs does not fit one window for the
// whole run: its frame logs grow with every input, so nearly every input
// would set off a full leak scan. The scan at exit still runs.
void noPerInputLeakCheck(int *argc, char ***argv) {
    static std::vector<char *> args;
    static char flag[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag); // before the corpus arguments
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    noPerInputLeakCheck(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietDebug);
    static int appArgc = 1;
    static char name[] = "fuzz_receivepath";
    static char *appArgv[] = {name, nullptr};
    // Never destroyed, like the window: libFuzzer leaves by exit(), and
    // tearing Qt down under a live window crashes.
    new QApplication(appArgc, appArgv);
    MessageBoxes::setNonBlocking(true);
    const QString seeds = qEnvironmentVariable("AXELON_RECEIVEPATH_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size);
    return 0;
}
