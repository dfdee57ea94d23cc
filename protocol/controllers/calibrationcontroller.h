// Runs the production calibration (see CalibrationCore) over a CanLink.
//
//   CalibrationController calib(link);
//   connect(&calib, &CalibrationController::finished, ...); // outcome, status text
//   calib.start(devId);          // or start(devId, label): a running run is stopped first
//   calib.cancel();              // ends a run with CalibrationOutcome::Stopped
//
// While a run is on, every reply is told as statusChanged, stepChanged,
// detailChanged, itemsChanged and logLine, in that order, with the texts the
// calibration page shows; each run ends with exactly one finished(), and
// nothing is sent after it. The run takes the link's frames from its start
// to its end, after every consumer connected before it. `devId` is read
// anew for every frame, so a window may move the selection during a run.
#pragma once

#include "calibrationcore.h"
#include "corerunner.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class CanLink;

class CalibrationController : public QObject {
    Q_OBJECT

public:
    explicit CalibrationController(CanLink *link, QObject *parent = nullptr);

    // The selected motor; start() sets it, a window may write it directly.
    uint8_t devId = 1;

    // Without writeCommand nothing goes out and the watchdog ends the run
    // (a window whose motor is not reachable).
    void start(uint8_t devId, const CalibrationLabel &label = {}, bool writeCommand = true);
    // The start command again, while a run is on.
    void sendStartCommand();
    void cancel();
    // One received frame for the run; a run takes the link's frames itself.
    void handleFrame(uint canId, const QByteArray &data);

    bool isRunning() const { return core.isRunning(); }
    const CalibCodec::Run &state() const { return core.state(); }

signals:
    void statusChanged(QString text);
    void stepChanged(QString text);
    void detailChanged(QString text);
    void itemsChanged(CalibCodec::ItemBoard items);
    void logLine(QString text);
    // The start command, once the link has been given it (written or not).
    void frameSent(uint canId, QByteArray data);
    void finished(CalibrationOutcome outcome, QString status);

private:
    void run(const CalibrationCore::Actions &actions);
    void report(const CalibrationEvent &event);

    QPointer<CanLink> link;
    CalibrationCore core;
    CoreRunner<CalibrationEvent> runner;
};
