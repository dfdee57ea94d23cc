// The phase logic of a firmware upgrade, without a bus or a clock: events in
// (start, reply, timeout, delay over, cancel), actions out (send a frame, arm
// or stop the 100 ms response timer, start a 4 s delay, report progress,
// finish, announce a phase, log). BootloaderController runs it.
#pragma once

#include "bootloaderframes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct BootloaderAction {
    enum Kind {
        Send,         // canId, data
        ArmTimer,     // value = ms
        StopTimer,    //
        Delay,        // value = ms; deliver token to delayOver() when it is over
        Progress,     // value = percentage, text = message
        Finish,       // success, text = message
        PhaseChanged, // phase, text = description
        Disconnected, //
        Log,          // text = the debug line
    };
    explicit BootloaderAction(Kind k = Log)
        : kind(k) {}

    Kind kind;
    uint canId = 0;
    QByteArray data;
    int value = 0;
    quint64 token = 0;
    bool success = false;
    UpgradePhase phase = UpgradePhase::Idle;
    QString text;
};

class BootloaderCore {
public:
    using Actions = QList<BootloaderAction>;
    // The whole file, or nothing when it cannot be opened.
    using FileReader = std::function<std::optional<QByteArray>()>;

    static constexpr int kReplyTimeoutMs = 100;
    static constexpr int kRestartDelayMs = 4000;
    static constexpr int kRestartQueries = 2; // repeats of the verification query
    static constexpr int kCommandRetries = 2;
    static constexpr int kGroupRetries = 10;

    Actions start(const QString &path, uint8_t devId, const FileReader &read);
    // `timerActive`: whether the response timer runs at this moment.
    Actions reply(uint canId, const QByteArray &data, bool timerActive);
    Actions timeout();
    Actions delayOver(quint64 token);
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
    void sendRequestNow();
    void send(uint canId, const QByteArray &data);
    void armTimer();
    void stopTimer();
    void schedule(Pending what);
    void progressTo(int percentage, const QString &message);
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
    quint64 token = 0;
    Actions out;
};
