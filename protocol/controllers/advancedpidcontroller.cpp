#include "advancedpidcontroller.h"
#include "logcategories.h"

#include "canlink.h"

#include <QDebug>
#include <QTimer>

using CanProtocol::AdvancedPIDParams;

AdvancedPIDController::AdvancedPIDController(CanLink *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , responseTimer(new QTimer(this)) {
    responseTimer->setSingleShot(true);
    responseTimer->setInterval(AdvancedPIDCore::kReplyTimeoutMs);
    // A coarse timer may fire up to 5 % early and cut a reply short.
    responseTimer->setTimerType(Qt::PreciseTimer);
    connect(responseTimer, &QTimer::timeout, this, &AdvancedPIDController::onTimeout);
}

void AdvancedPIDController::writeVelocityPID(const AdvancedPIDParams &params) {
    request(0, params, true);
}

void AdvancedPIDController::writePositionPID(const AdvancedPIDParams &params) {
    request(1, params, true);
}

void AdvancedPIDController::writeUnitPositionPID(const AdvancedPIDParams &params) {
    request(2, params, true);
}

void AdvancedPIDController::readVelocityPID() {
    request(0, {}, false);
}

void AdvancedPIDController::readPositionPID() {
    request(1, {}, false);
}

void AdvancedPIDController::readUnitPositionPID() {
    request(2, {}, false);
}

void AdvancedPIDController::request(int loop, const AdvancedPIDParams &params, bool write) {
    PIDTask task;
    task.loop = loop;
    task.params = params;
    task.isWrite = write;
    run(core.request(task, devId));
}

void AdvancedPIDController::handleResponse(uint canId, const QByteArray &data) {
    run(core.handleResponse(canId, data, devId));
}

void AdvancedPIDController::onTimeout() {
    run(core.timeout(devId));
}

void AdvancedPIDController::run(const AdvancedPIDCore::Actions &actions) {
    using A = AdvancedPIDCore::Action;
    for (const A &a : actions) {
        switch (a.kind) {
        case A::Log:
            qCDebug(lcAdvancedPid).noquote() << a.text;
            break;
        case A::Stage:
            emit stageChanged(a.stage, a.text);
            break;
        case A::StartTimer:
            responseTimer->start();
            break;
        case A::StopTimer:
            responseTimer->stop();
            break;
        case A::Send:
            // An unwritten frame is left to the timeout, like a lost one.
            if (link) {
                link->sendFrame(a.canId, false, a.data);
                emit frameSent(a.canId, a.data);
            }
            break;
        case A::Finish:
            report(a);
            break;
        case A::Next:
            run(core.next(devId));
            break;
        }
    }
}

void AdvancedPIDController::report(const AdvancedPIDCore::Action &finished) {
    const bool ok = finished.success;
    const QString &message = finished.text;
    if (finished.task.isWrite) {
        switch (finished.task.loop) {
        case 0:
            emit velocityPIDSet(ok, message);
            return;
        case 1:
            emit positionPIDSet(ok, message);
            return;
        default:
            emit unitPositionPIDSet(ok, message);
            return;
        }
    }
    switch (finished.task.loop) {
    case 0:
        emit velocityPIDReceived(ok, finished.params, message);
        return;
    case 1:
        emit positionPIDReceived(ok, finished.params, message);
        return;
    default:
        emit unitPositionPIDReceived(ok, finished.params, message);
        return;
    }
}
