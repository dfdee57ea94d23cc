// Reading a motor's configuration and restoring one, without a clock or a
// bus. One exchange at a time, each answered before the next: the frames of
// the command queue go out through MotorController (the shell enqueues them),
// the sliding-mode and variable-structure PID frames straight on the link,
// the advanced loops as tasks of AdvancedPIDController, whose own timeouts
// and retries hold for them. The other exchanges have a reply timer here.
//
// Restore: read every writable group, report the differences; unless it is
// a dry run or nothing differs, write the groups that differ (raw words),
// save what the motor can save, read every writable group back and compare
// it with the file.
#pragma once

#include "canprotocol.h"
#include "coreaction.h"
#include "motorconfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

enum class ConfigTimer { Reply };

// BadFile: the document cannot be written as it stands (a group with fields
// missing or a word past its place); nothing was sent.
enum class ConfigOutcome { Done, NoReply, MotorFailed, VerifyFailed, BadFile };

struct ConfigSessionEvent {
    enum Kind {
        Enqueue,     // data: a frame for the selected motor's command queue
        ReadPid,     // loop: read the advanced set
        WritePid,    // loop, params: write the advanced set
        Differences, // diffs
        ReadDone,    // ok, config or message
        RestoreDone, // outcome, mismatched, message
    };
    Kind kind = Enqueue;
    QByteArray data;
    int loop = 0;
    CanProtocol::AdvancedPIDParams params;
    QList<ConfigDiff> diffs;
    bool ok = false;
    MotorConfig config;
    ConfigOutcome outcome = ConfigOutcome::Done;
    QStringList mismatched;
    QString message;
};

class ConfigSessionCore {
public:
    using Action = CoreAction<ConfigSessionEvent, ConfigTimer>;
    using Actions = CoreActions<ConfigSessionEvent, ConfigTimer>;

    // From handing a frame over to its answer; the queue may hold a frame
    // of someone else's (150 ms each) before it.
    static constexpr int kReplyTimeoutMs = 1500;

    Actions read(uint8_t devId);
    Actions restore(uint8_t devId, const MotorConfig &file, bool dryRun);
    // A standard data frame received from the bus.
    Actions frame(uint canId, const QByteArray &data);
    // A task of the advanced PID controller ended (whoever asked for it).
    Actions pidFinished(int loop, bool isWrite, bool success,
                        const CanProtocol::AdvancedPIDParams &params, const QString &message);
    Actions expired(ConfigTimer timer);

    bool isBusy() const { return phase != Phase::Idle; }

private:
    enum class Phase { Idle, Reading, ReadingMotor, Writing, ReadingBack };

    struct Step {
        enum Via { Queue, Direct, PidRead, PidWrite };
        Via via = Queue;
        QString group;
        int first = 0; // first field the answer fills
        uint8_t func = 0;
        QByteArray frame;
        bool isRead = true;
        bool isSave = false;
        int loop = 0;
        CanProtocol::AdvancedPIDParams params;
    };

    // A dump reads the groups for the record too; a restore compares and
    // verifies the writable ones only.
    static QList<Step> readPlan(bool withRecord);
    QList<Step> writePlan(const QList<ConfigDiff> &diffs) const;
    void begin(Phase next, const QList<Step> &plan, Actions &out);
    void issue(Actions &out);
    void stepDone(Actions &out);
    void planDone(Actions &out);
    void fail(ConfigOutcome outcome, const QString &why, Actions &out);
    void finish(ConfigOutcome outcome, const QStringList &mismatched, const QString &message,
                Actions &out);
    QString stepText() const;

    Phase phase = Phase::Idle;
    uint8_t devId = 0;
    bool dryRun = false;
    MotorConfig file;
    MotorConfig readBack; // what the current read plan fills
    QList<Step> steps;
    int at = 0;
};
