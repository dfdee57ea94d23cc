// Reads and writes the advanced PID parameter sets of the selected motor's
// velocity, position and unit-position loops, three frames per transaction.
// The steps live in AdvancedPIDCore; this shell carries out its actions (the
// reply timer, frames through the CAN link rather than the paced command
// queue, debug lines) and turns its events into signals.
#pragma once

#include "advancedpidcore.h"
#include "canprotocol.h"
#include "corerunner.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class CanLink;

class AdvancedPIDController : public QObject {
    Q_OBJECT

public:
    explicit AdvancedPIDController(CanLink *link, QObject *parent = nullptr);

    // Selected motor; the main window writes it directly.
    uint8_t devId = 1;

    void writeVelocityPID(const CanProtocol::AdvancedPIDParams &params);
    void writePositionPID(const CanProtocol::AdvancedPIDParams &params);
    void writeUnitPositionPID(const CanProtocol::AdvancedPIDParams &params);
    void readVelocityPID();
    void readPositionPID();
    void readUnitPositionPID();

    // Offers one received frame to the running task.
    void handleResponse(uint canId, const QByteArray &data);

    AdvancedPIDStage stage() const { return core.stage(); }
    int pendingCount() const { return core.pendingCount(); }

signals:
    void velocityPIDSet(bool success, QString message);
    void positionPIDSet(bool success, QString message);
    void unitPositionPIDSet(bool success, QString message);
    void velocityPIDReceived(bool success, CanProtocol::AdvancedPIDParams params, QString message);
    void positionPIDReceived(bool success, CanProtocol::AdvancedPIDParams params, QString message);
    void unitPositionPIDReceived(bool success, CanProtocol::AdvancedPIDParams params,
                                 QString message);
    void stageChanged(AdvancedPIDStage stage, QString description);
    void frameSent(uint32_t canId, QByteArray data);

private slots:
    void onTimeout();

private:
    void request(PIDLoop loop, const CanProtocol::AdvancedPIDParams &params, bool write);
    void report(const AdvancedPIDEvent &event);
    void reportResult(const AdvancedPIDFinished &finished);

    QPointer<CanLink> link;
    AdvancedPIDCore core;
    CoreRunner<AdvancedPIDEvent> runner;
};
