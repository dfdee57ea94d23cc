// The phase logic of a firmware upgrade, without a bus or a clock: events in
// (start, frame, a timer that ran out, cancel), actions out (send a frame,
// start or stop the 100 ms reply timer or the 4 s restart wait, report
// progress, the result, a phase entered or a lost motor, log).
// BootloaderController runs it.
#pragma once

#include "bootloaderframes.h"
#include "coreaction.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

enum class BootloaderTimer {
    Reply,   // a request or data group is outstanding
    Restart, // the wait for the motor to start its other image
};

struct UpgradeProgress {
    int percentage = 0;
    QString message;
};
struct UpgradeFinished {
    bool success = false;
    QString message;
};
struct UpgradePhaseEntered {
    UpgradePhase phase = UpgradePhase::Idle;
    QString description;
};
// A command phase ran out of retries.
struct UpgradeMotorLost {};

using BootloaderEvent =
    std::variant<UpgradeProgress, UpgradeFinished, UpgradePhaseEntered, UpgradeMotorLost>;
using BootloaderAction = CoreAction<BootloaderEvent, BootloaderTimer>;

class BootloaderCore {
public:
    using Actions = CoreActions<BootloaderEvent, BootloaderTimer>;
    // The whole file, or nothing when it cannot be opened.
    using FileReader = std::function<std::optional<QByteArray>()>;

    static constexpr int kReplyTimeoutMs = 100;
    static constexpr int kRestartDelayMs = 4000;
    static constexpr int kRestartQueries = 2; // repeats of the verification query
    static constexpr int kCommandRetries = 2;
    static constexpr int kGroupRetries = 10;

    Actions start(const QString &path, uint8_t devId, const FileReader &read);
    // `replyTimerActive`: whether the reply timer runs at this moment. The
    // shell says, not the core: a box opened by a failed write lets frames in
    // before the shell has started the timer the write is followed by.
    Actions frame(uint canId, const QByteArray &data, bool replyTimerActive);
    // An expiry of a wait that was stopped or dropped does nothing.
    Actions expired(BootloaderTimer timer);
    Actions cancel();
    // The word the jump to the bootloader carries, from the next start on.
    void setGuardWord(uint32_t word) { guardWord = word; }

    UpgradePhase phase() const { return current; }
    bool isRunning() const;
    int progress() const { return percent; }
    uint32_t groupCount() const { return groups; }
    uint32_t currentGroup() const { return group; }
    uint8_t targetDevice() const { return target; }

private:
    enum class Pending { None, Request, RepeatEntry };

    bool load(const QString &path, const FileReader &read);
    void enter(UpgradePhase phase);
    void entryStep();
    void retry();
    void sendGroup();
    void onDataReply(const QByteArray &data, bool timerActive);
    void onVerifyReply(const QByteArray &data);
    void sendRequest();
    Actions timeout();
    Actions waitOver();
    void send(uint canId, const QByteArray &data);
    void armTimer();
    void stopTimer();
    void schedule(Pending what);
    void dropWait();
    void progressTo(int percentage, const QString &message);
    void report(const BootloaderEvent &event);
    void fail(const QString &message);
    void log(const QString &line);
    Actions take();

    UpgradePhase current = UpgradePhase::Idle;
    uint8_t target = 1;
    uint32_t guardWord = BootloaderFrames::kDefaultGuardWord;
    int percent = 0;
    QByteArray image;
    uint32_t groups = 0;
    uint32_t group = 0;
    int retries = 0;
    Pending pending = Pending::None;
    Actions out;
};
