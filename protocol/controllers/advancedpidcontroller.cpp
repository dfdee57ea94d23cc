/*
 * Reads and writes the PID parameters of three loops over CAN, with the protocol decisions left to
 * a core object. Each public request becomes a PIDTask for the core; incoming frames and the reply
 * timeout are handed to it as well, and the runner is given what the core returns. Events come
 * back through report, which turns them into signals or asks the core for its next step. devId is
 * passed along with each call into the core.
 */
#include "advancedpidcontroller.h"
#include "logcategories.h"

#include "canlink.h"

using CanProtocol::AdvancedPIDParams;

AdvancedPIDController::AdvancedPIDController(CanLink *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , runner(this, link, lcAdvancedPid,
             {[this](OnlyTimer) { onTimeout(); },
              [this](const AdvancedPIDEvent &event) { report(event); },
              // An unwritten frame is left to the timeout, like a lost one.
              [this](const AdvancedPIDCore::Action &sent, bool) {
                  // The lambda captures this alone, so the member needs this->; a bare link would
                  // name the constructor's parameter. No frameSent is emitted when the link is
                  // null.
                  if (this->link)
                      emit frameSent(sent.canId, sent.data);
              }}) {
    runner.timer(OnlyTimer::Reply)->setObjectName(QStringLiteral("replyTimer"));
}

void AdvancedPIDController::writeVelocityPID(const AdvancedPIDParams &params) {
    request(PIDLoop::Velocity, params, true);
}

void AdvancedPIDController::writePositionPID(const AdvancedPIDParams &params) {
    request(PIDLoop::Position, params, true);
}

void AdvancedPIDController::writeUnitPositionPID(const AdvancedPIDParams &params) {
    request(PIDLoop::UnitPosition, params, true);
}

void AdvancedPIDController::readVelocityPID() {
    // A read has no parameters to send, so the task gets default ones; the values read arrive
    // later in the finished event's params.
    request(PIDLoop::Velocity, {}, false);
}

void AdvancedPIDController::readPositionPID() {
    request(PIDLoop::Position, {}, false);
}

void AdvancedPIDController::readUnitPositionPID() {
    request(PIDLoop::UnitPosition, {}, false);
}

void AdvancedPIDController::request(PIDLoop loop, const AdvancedPIDParams &params, bool write) {
    PIDTask task;
    task.loop = loop;
    task.params = params;
    task.isWrite = write;
    // Reads and writes share this path, and isWrite is what later decides in reportResult which
    // family of signals is emitted.
    runner.run(core.request(task, devId));
}

void AdvancedPIDController::handleResponse(uint canId, const QByteArray &data) {
    runner.run(core.frame(canId, data, devId));
}

void AdvancedPIDController::onTimeout() {
    runner.run(core.expired(OnlyTimer::Reply, devId));
}

void AdvancedPIDController::report(const AdvancedPIDEvent &event) {
    if (const auto *entered = std::get_if<AdvancedPIDStageEntered>(&event))
        emit stageChanged(entered->stage, entered->description);
    else if (const auto *finished = std::get_if<AdvancedPIDFinished>(&event))
        reportResult(*finished);
    else
        runner.run(core.next(devId));
}

void AdvancedPIDController::reportResult(const AdvancedPIDFinished &finished) {
    const bool ok = finished.success;
    const QString &message = finished.message;
    // The task travels with the result, so the matching signal is chosen from the finished task
    // and not from whatever was requested last. Received signals carry params on failure too, so
    // receivers should look at ok first.
    if (finished.task.isWrite) {
        // Without a default label, compilers that check enum switches can point out a PIDLoop
        // value added later; unhandled, it would end without a signal.
        switch (finished.task.loop) {
        case PIDLoop::Velocity:
            emit velocityPIDSet(ok, message);
            return;
        case PIDLoop::Position:
            emit positionPIDSet(ok, message);
            return;
        case PIDLoop::UnitPosition:
            emit unitPositionPIDSet(ok, message);
            return;
        }
    } else {
        switch (finished.task.loop) {
        case PIDLoop::Velocity:
            emit velocityPIDReceived(ok, finished.params, message);
            return;
        case PIDLoop::Position:
            emit positionPIDReceived(ok, finished.params, message);
            return;
        case PIDLoop::UnitPosition:
            emit unitPositionPIDReceived(ok, finished.params, message);
            return;
        }
    }
}
