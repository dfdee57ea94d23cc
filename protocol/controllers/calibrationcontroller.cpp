/*
 * Connects the calibration core to the link's frames, its timer and the wall clock, and passes its
 * events on as signals. Each input goes to the core, and the actions it returns go through run(),
 * which also drops the frame connection once the core has stopped.
 */
#include "calibrationcontroller.h"
#include "canlink.h"
#include "logcategories.h"
#include "wallclock.h"

CalibrationController::CalibrationController(CanLink *link, QObject *parent)
    : QObject(parent)
    , link(link)
    , runner(
          this, link, lcCalibration,
          {[this](OnlyTimer t) { run(core.expired(t, wallClockMs())); },
           [this](const CalibrationEvent &e) { report(e); },
           [this](const CalibrationCore::Action &a, bool) { emit frameSent(a.canId, a.data); }}) {}

void CalibrationController::start(uint8_t id, const CalibrationLabel &label, bool writeCommand) {
    cancel(); // the frames are taken again after every consumer connected since
    devId = id;
    // With the link gone the run still starts, but no frames reach it from there and the watchdog
    // ends it.
    if (link)
        connect(link, &CanLink::frameReceived, this, &CalibrationController::handleFrame,
                Qt::UniqueConnection);
    run(core.start(label, devId, writeCommand, wallClockMs()));
}

void CalibrationController::sendStartCommand() {
    run(core.sendCommand(devId));
}

void CalibrationController::cancel() {
    run(core.cancel());
}

void CalibrationController::handleFrame(uint canId, const QByteArray &data) {
    run(core.frame(canId, data, devId, wallClockMs()));
}

// The core has already changed state when its actions arrive here, so isRunning() tells how things
// stand after them. Disconnecting after runner.run() instead could cut off a new run started from
// a finished() slot.
void CalibrationController::run(const CalibrationCore::Actions &actions) {
    // Let go of the frames as the run ends, before anyone hears of it.
    if (link && !core.isRunning())
        disconnect(link, &CanLink::frameReceived, this, &CalibrationController::handleFrame);
    runner.run(actions);
}

void CalibrationController::report(const CalibrationEvent &e) {
    switch (e.kind) {
    case CalibrationEvent::Status:
        emit statusChanged(e.text);
        break;
    case CalibrationEvent::Step:
        emit stepChanged(e.text);
        break;
    case CalibrationEvent::Detail:
        emit detailChanged(e.text);
        break;
    case CalibrationEvent::Items:
        emit itemsChanged(e.items);
        break;
    case CalibrationEvent::LogLine:
        emit logLine(e.text);
        break;
    case CalibrationEvent::Finished:
        emit finished(e.outcome, e.text);
        break;
    }
}
