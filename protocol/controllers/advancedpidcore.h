// The advanced PID transaction without a clock or a bus: requests, received
// frames and the reply timer's expiry go in, an ordered list of actions comes
// out, which the QObject shell (AdvancedPIDController) carries out.
//
// One task runs at a time, further requests wait in arrival order. A task
// sends frames 1, 2 and 3, each acknowledged before the next; a timeout in
// any stage restarts it from frame 1, and the third timeout without an
// acknowledgement in between ends it.
#pragma once

#include "canprotocol.h"
#include "coreaction.h"
#include "pidloop.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <variant>

// Scoped: the enumerators' plain names are common words.
enum class AdvancedPIDStage {
    Idle = 0,
    Params1 = 1,
    Params2 = 2,
    Params3 = 3,
    Done = 4,
    Failed = 5
};

struct PIDTask {
    PIDLoop loop = PIDLoop::Velocity;
    CanProtocol::AdvancedPIDParams params; // to write; all zero for a read
    bool isWrite = false;
    int retryCount = 0;
};

struct AdvancedPIDStageEntered {
    AdvancedPIDStage stage = AdvancedPIDStage::Idle;
    QString description;
};
// A task ended.
struct AdvancedPIDFinished {
    PIDTask task;
    bool success = false;
    CanProtocol::AdvancedPIDParams params;
    QString message;
};
// The result before this one has been delivered: now call next().
struct AdvancedPIDNext {};

using AdvancedPIDEvent =
    std::variant<AdvancedPIDStageEntered, AdvancedPIDFinished, AdvancedPIDNext>;

class AdvancedPIDCore {
public:
    static constexpr int kReplyTimeoutMs = 1000;

    using Action = CoreAction<AdvancedPIDEvent>;
    using Actions = CoreActions<AdvancedPIDEvent>;

    // `devId` is the selected motor at the moment of each call.
    Actions request(const PIDTask &task, uint8_t devId);
    Actions frame(uint canId, const QByteArray &data, uint8_t devId);
    // The reply timer ran out.
    Actions expired(OnlyTimer timer, uint8_t devId);
    // After a finished task: the next queued task begins, or the core idles.
    // The step is separate so that nothing runs on while the result is being
    // shown (a box may run a nested event loop); meanwhile the stage stays
    // Done or Failed, replies are ignored and requests wait in the queue.
    Actions next(uint8_t devId);

    AdvancedPIDStage stage() const { return current; }
    const PIDTask &runningTask() const { return running; }
    const CanProtocol::AdvancedPIDParams &receivedParams() const { return received; }
    int pendingCount() const { return int(pending.size()); }

private:
    void begin(const PIDTask &task, uint8_t devId, Actions &out);
    void sendFrame(int frame, uint8_t devId, Actions &out);
    void finish(bool success, const QString &message, Actions &out);
    void enter(AdvancedPIDStage stage, const QString &description, Actions &out);

    AdvancedPIDStage current = AdvancedPIDStage::Idle;
    PIDTask running;
    CanProtocol::AdvancedPIDParams received;
    QList<PIDTask> pending;
};

Q_DECLARE_METATYPE(AdvancedPIDStage)
