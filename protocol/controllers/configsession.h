// Backup and restore of one motor's configuration (see MotorConfig) over the
// motor's own controllers: the command queue of MotorController, the advanced
// PID transactions of AdvancedPIDController, and the link for the frames the
// window writes itself (sliding mode, variable-structure PID). The steps live
// in ConfigSessionCore; this shell carries out its actions.
//
// The owner routes received frames to the controllers as usual (the
// window's frame hub; a headless program its own): the session only listens
// on the link for the answers' raw bytes. It points both controllers' devId
// at the motor it works on. One read or restore at a time.
//
// The controllers report what passes through them as always; an owner that
// shows their results in boxes holds those while a read or restore runs, so
// the session's outcome is the one result the user sees.
#pragma once

#include "configsessioncore.h"
#include "corerunner.h"
#include "motorconfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

class CanLink;
class MotorController;
class AdvancedPIDController;

class ConfigSession : public QObject {
    Q_OBJECT

public:
    using Outcome = ConfigOutcome;

    ConfigSession(CanLink *link, MotorController *motor, AdvancedPIDController *pid,
                  QObject *parent = nullptr);

    // Without an open channel, or while a read or restore runs, each is
    // answered at once (NoReply, with the reason) and nothing is sent.
    void read(uint8_t devId);
    // Differences first; then, unless `dryRun` or nothing differs, writes
    // the differing groups, saves them and reads the writable groups back.
    void restore(uint8_t devId, const MotorConfig &file, bool dryRun);

    bool isBusy() const { return core.isBusy(); }
    // Why the last read failed: NoReply or MotorFailed (Done after a success).
    Outcome lastReadOutcome() const { return readOutcome; }

signals:
    void readDone(bool ok, MotorConfig config, QString error);
    void differences(QList<ConfigDiff> diffs);
    void restoreDone(ConfigSession::Outcome outcome, QStringList mismatched, QString message);

private:
    using Runner = CoreRunner<ConfigSessionEvent, ConfigTimer>;

    bool linkReady(bool forRestore);
    void aim(uint8_t devId);
    void report(const ConfigSessionEvent &e);
    void pidFinished(int loop, bool isWrite, bool success,
                     const CanProtocol::AdvancedPIDParams &params, const QString &message);

    QPointer<CanLink> link;
    QPointer<MotorController> motor;
    QPointer<AdvancedPIDController> pid;
    ConfigSessionCore core;
    Runner runner;
    uint8_t devId = 0;
    Outcome readOutcome = Outcome::Done;
};

Q_DECLARE_METATYPE(ConfigSession::Outcome)
