// The production calibration run: the start command to the selected motor,
// its progress replies decoded into a state, a current item and a detail,
// the end on the motor's success or failure, and the silence watchdog (a
// 100 ms tick that ends the run after more than 3 s without a reply). What
// the operator reads comes out as events, in the order the page shows them.
#pragma once

#include "calibrationcodec.h"
#include "coreaction.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

enum class CalibrationOutcome {
    Success, // the motor reported 4
    Failure, // the motor reported 5
    NoReply, // silent for more than 3 s
    Stopped, // cancelled, or replaced by a new run
};

struct CalibrationEvent {
    enum Kind {
        Status,   // text: the status line
        Step,     // text: the current item
        Detail,   // text: the item's detail
        Items,    // items: how far each item has come
        LogLine,  // text: one line of the calibration log
        Finished, // outcome, text: the status the run ended with
    };
    Kind kind = Status;
    QString text;
    CalibCodec::ItemBoard items;
    CalibrationOutcome outcome = CalibrationOutcome::Stopped;
};

// What the operator entered: recorded for the run and shown in its start
// line; the start command carries none of it.
struct CalibrationLabel {
    uint8_t productCode = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint16_t count = 0;
};

class CalibrationCore {
public:
    using Action = CoreAction<CalibrationEvent>;
    using Actions = CoreActions<CalibrationEvent>;

    static constexpr int kWatchdogMs = 100;

    // A running run is stopped first. Without writeCommand the run starts
    // but nothing goes out (the channel is not usable); the watchdog ends it.
    Actions start(const CalibrationLabel &label, uint8_t devId, bool writeCommand, qint64 nowMs);
    // The start command to devId, while a run is on.
    Actions sendCommand(uint8_t devId) const;
    // Any received standard data frame; devId is the motor selected now.
    Actions frame(uint canId, const QByteArray &data, uint8_t devId, qint64 nowMs);
    Actions expired(OnlyTimer timer, qint64 nowMs);
    Actions cancel();

    bool isRunning() const { return run.running; }
    const CalibCodec::Run &state() const { return run; }

private:
    // Ends the run without an outcome: the caller says how it ended.
    Actions stop();
    Actions end(CalibrationOutcome outcome, const QString &status, const QString &line);

    CalibCodec::Run run;
};
