// Real-time control without a clock or a bus: a command frame of the chosen
// mode every tick, the motor's feedback decoded, and the run ended when the
// motor falls silent or reports a mode mismatch. Its QObject shell
// (RealtimeLoop) carries out the actions.
//
// The feedback watchdog is a single-shot timer restarted by every accepted
// feedback frame: it runs out after kFeedbackLimitMs of silence.
#pragma once

#include "coreaction.h"
#include "realtimeframes.h"

#include <QString>

#include <cstdint>

enum class RealtimeTimer { Tick, Watchdog };

// What the loop reports: a run started or stopped, a feedback frame, or the
// warning that ended a run (after its Stopped).
struct RealtimeEvent {
    enum Kind { Started, Stopped, Feedback, Warning };
    Kind kind = Stopped;
    int mode = 0;                      // Started
    uint8_t nodeId = 0;                // Started
    RealtimeFrames::Feedback feedback; // Feedback
    float setpoint = 0; // Feedback: the sent set point it answers; NaN: none of this run
    QString title;      // Warning
    QString text;       // Warning
};

class RealtimeLoopCore {
public:
    using Action = CoreAction<RealtimeEvent, RealtimeTimer>;
    using Actions = CoreActions<RealtimeEvent, RealtimeTimer>;

    static constexpr int kTickMs = 50;
    static constexpr int kFeedbackLimitMs = 1001; // stop at this silence

    // What the commands carry: the mode, its five fields, and the torque
    // constant the feedback is read with. Taken at the next tick or frame.
    void setInput(int mode, const RealtimeFrames::Fields &fields, float kt);

    // Starts a run for `nodeId` with `mode`, `fields` and `kt`; nothing while one runs.
    Actions start(int mode, uint8_t nodeId, const RealtimeFrames::Fields &fields, float kt);
    Actions stop();
    Actions expired(RealtimeTimer timer);
    Actions frame(uint canId, const QByteArray &data);

    bool isRunning() const { return running; }
    int mode() const { return currentMode; }
    uint8_t nodeId() const { return node; }

private:
    Actions stopWithWarning(const QString &title, const QString &text);
    Actions tick();

    bool running = false;
    int currentMode = 1;
    uint8_t node = 1;
    RealtimeFrames::Fields fields;
    float kt = 1.0f;
    int runMode = -1;       // the mode the run started in; -1 once another was sent
    float sentSetpoint = 0; // by the last tick; NaN: none of the run's quantity
};
