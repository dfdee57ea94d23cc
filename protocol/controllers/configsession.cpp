/*
 * Feeds calls, received frames, PID results and timer expiries into ConfigSessionCore and carries
 * out the actions that come back. The runner hands the core's events to report(), which turns them
 * into controller calls or into this object's signals. Results of the PID controller return
 * through pidFinished(), other answers through the link's frames. read() and restore() first pass
 * linkReady(), then aim(), and only then start the core.
 */
#include "configsession.h"

#include "advancedpidcontroller.h"
#include "canlink.h"
#include "motorcontroller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConfig, "axelon.config", QtInfoMsg)

namespace {
const QString kNoLink = QStringLiteral("请先连接CAN设备！");
const QString kBusy = QStringLiteral("配置读写正在进行，请稍候");
} // namespace

ConfigSession::ConfigSession(CanLink *link, MotorController *motor, AdvancedPIDController *pid,
                             QObject *parent)
    : QObject(parent)
    , link(link)
    , motor(motor)
    , pid(pid)
    , runner(this, link, lcConfig,
             {[this](ConfigTimer t) { runner.run(core.expired(t)); },
              [this](const ConfigSessionEvent &e) { report(e); }, nullptr}) {
    // Seen as read, before the frame's other consumers: a box one of them
    // opens (the window shows every version reply) holds the rest of the
    // frame's delivery in its event loop, and this session's reply timer
    // would run out meanwhile.
    if (link)
        connect(link, &CanLink::frameRead, this, [this](const CanFrame &frame) {
            if (frame.isStandardData())
                runner.run(core.frame(frame.canId, frame.data));
        });
    // Without a PID controller there is nothing to listen to; report() then answers the PID steps
    // itself.
    if (!pid)
        return;
    using P = AdvancedPIDController;
    using Params = CanProtocol::AdvancedPIDParams;
    // The signals do not say which loop they belong to, so each connection binds the number: 0
    // velocity, 1 position, 2 unit position. The core compares it with the loop of its current
    // step.
    const auto written = [this](int loop) {
        return [this, loop](bool ok, const QString &message) {
            pidFinished(loop, true, ok, {}, message);
        };
    };
    const auto received = [this](int loop) {
        return [this, loop](bool ok, const Params &params, const QString &message) {
            pidFinished(loop, false, ok, params, message);
        };
    };
    connect(pid, &P::velocityPIDSet, this, written(0));
    connect(pid, &P::positionPIDSet, this, written(1));
    connect(pid, &P::unitPositionPIDSet, this, written(2));
    connect(pid, &P::velocityPIDReceived, this, received(0));
    connect(pid, &P::positionPIDReceived, this, received(1));
    connect(pid, &P::unitPositionPIDReceived, this, received(2));
}

// Busy is tested before the link, so a second call during a run is told to wait even if the
// channel has closed. The refusal leaves by the same signal as a result, before read() or
// restore() returns, and does not touch the core.
bool ConfigSession::linkReady(bool forRestore) {
    const QString why = core.isBusy()                             ? kBusy
                        : !(link && link->isConnected() && motor) ? kNoLink
                                                                  : QString();
    if (why.isEmpty())
        return true;
    if (forRestore) {
        emit restoreDone(Outcome::NoReply, {}, why);
    } else {
        readOutcome = Outcome::NoReply;
        emit readDone(false, MotorConfig(), why);
    }
    return false;
}

// Relies on linkReady() having found `motor` non-null; `pid` may be null. Must precede the core's
// first action, because report() builds the request id of queued frames from `devId`.
void ConfigSession::aim(uint8_t id) {
    devId = id;
    motor->devId = id;
    if (pid)
        pid->devId = id;
}

void ConfigSession::read(uint8_t id) {
    if (!linkReady(false))
        return;
    aim(id);
    runner.run(core.read(id));
}

void ConfigSession::restore(uint8_t id, const MotorConfig &file, bool dryRun) {
    if (!linkReady(true))
        return;
    aim(id);
    runner.run(core.restore(id, file, dryRun));
}

// Forwards results unfiltered; the core drops those that do not fit its current step.
void ConfigSession::pidFinished(int loop, bool isWrite, bool success,
                                const CanProtocol::AdvancedPIDParams &params,
                                const QString &message) {
    runner.run(core.pidFinished(loop, isWrite, success, params, message));
}

void ConfigSession::report(const ConfigSessionEvent &e) {
    switch (e.kind) {
    case ConfigSessionEvent::Enqueue:
        // If the controller is gone, nothing is queued, and the reply timer started ahead of this
        // event ends the step.
        if (motor)
            motor->enqueueFrame(CanProtocol::requestId(devId), e.data);
        return;
    case ConfigSessionEvent::ReadPid:
    case ConfigSessionEvent::WritePid: {
        // The core starts no timer for PID steps, so without this answer the run would stay busy
        // for good. The failure goes back through the core and ends the run.
        if (!pid) {
            runner.run(core.pidFinished(e.loop, e.kind == ConfigSessionEvent::WritePid, false, {},
                                        QStringLiteral("无高级PID控制器")));
            return;
        }
        using Read = void (AdvancedPIDController::*)();
        using Write = void (AdvancedPIDController::*)(const CanProtocol::AdvancedPIDParams &);
        // Both tables are indexed by the loop number and must keep the order of the numbers bound
        // in the constructor.
        static const Read reads[] = {&AdvancedPIDController::readVelocityPID,
                                     &AdvancedPIDController::readPositionPID,
                                     &AdvancedPIDController::readUnitPositionPID};
        static const Write writes[] = {&AdvancedPIDController::writeVelocityPID,
                                       &AdvancedPIDController::writePositionPID,
                                       &AdvancedPIDController::writeUnitPositionPID};
        if (e.kind == ConfigSessionEvent::ReadPid)
            (pid->*reads[e.loop])();
        else
            (pid->*writes[e.loop])(e.params);
        return;
    }
    case ConfigSessionEvent::Differences:
        emit differences(e.diffs);
        return;
    case ConfigSessionEvent::ReadDone: {
        // Set before the signal, so a slot on readDone already sees the new lastReadOutcome().
        readOutcome = e.ok ? Outcome::Done : e.outcome;
        // Time and tool version are stamped on a copy, for a successful read only; a failed one
        // sends out an empty MotorConfig.
        MotorConfig config = e.config;
        if (e.ok) {
            config.readAt = QDateTime::currentDateTimeUtc();
            config.toolVersion = QStringLiteral("%1 %2").arg(
                QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        }
        emit readDone(e.ok, e.ok ? config : MotorConfig(), e.message);
        return;
    }
    case ConfigSessionEvent::RestoreDone:
        emit restoreDone(e.outcome, e.mismatched, e.message);
        return;
    }
}
