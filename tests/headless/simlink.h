// A CanLink to motors simulated in this process: every frame written goes
// to the simulator, and its answers arrive later from the event loop, in
// order and after the delay the motor asks for, as from a bus. Model time
// follows the wall clock, so restarts and other timed motor behaviour run.
#pragma once

#include "canlink.h"
#include "motorsim.h"

#include <QElapsedTimer>
#include <QList>

class SimLink : public CanLink {
    Q_OBJECT

public:
    explicit SimLink(const QList<quint8> &ids, QObject *parent = nullptr);

    bool sendFrame(uint canId, bool extended, const QByteArray &data) override;
    bool isConnected() const override { return true; }

    motorsim::MotorSim sim;

private:
    void deliver(const motorsim::SimFrame &frame);

    QElapsedTimer clock;
    qint64 modelNs = 0;
};
