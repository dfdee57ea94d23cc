/*
 * Keeps the state of one run and answers calls with lists of actions, touching no timer or bus
 * itself. start() opens a run, each tick sends the latest input, and accepted feedback restarts
 * the watchdog. A run ends by stop(), by the watchdog or by a mode mismatch. Outside a run,
 * expiries and frames yield an empty list, so late ones have no effect.
 */
#include "realtimeloopcore.h"

#include <limits>

namespace {

constexpr float kNoSetpoint = std::numeric_limits<float>::quiet_NaN();

// A mode is known if it has a command id; node 0 serves only to ask, and an id of 0 means none.
bool isMode(int mode) {
    return RealtimeFrames::commandId(mode, 0) != 0;
}

RealtimeEvent eventOf(RealtimeEvent::Kind kind) {
    RealtimeEvent e;
    e.kind = kind;
    return e;
}

} // namespace

void RealtimeLoopCore::setInput(int mode, const RealtimeFrames::Fields &values,
                                float torqueConstant) {
    if (isMode(mode)) // an unknown mode keeps the last one: it has no frame
        currentMode = mode;
    fields = values;
    kt = torqueConstant;
}

RealtimeLoopCore::Actions RealtimeLoopCore::start(int mode, uint8_t nodeId,
                                                  const RealtimeFrames::Fields &values,
                                                  float torqueConstant) {
    // Returning before setInput() leaves the input of a run in progress untouched.
    if (running || !isMode(mode))
        return {};
    setInput(mode, values, torqueConstant);
    running = true;
    node = nodeId;
    runMode = mode;
    sentSetpoint = kNoSetpoint; // until the first tick
    RealtimeEvent started = eventOf(RealtimeEvent::Started);
    started.mode = mode;
    started.nodeId = nodeId;
    return {Action::startTimer(RealtimeTimer::Tick, kTickMs, true),
            Action::startTimer(RealtimeTimer::Watchdog, kFeedbackLimitMs), Action::report(started),
            Action::log(QStringLiteral("[MotorControlPage] 实时控制已启动, 模式=%1").arg(mode))};
}

RealtimeLoopCore::Actions RealtimeLoopCore::stop() {
    if (!running)
        return {};
    running = false;
    return {Action::stopTimer(RealtimeTimer::Tick), Action::stopTimer(RealtimeTimer::Watchdog),
            Action::report(eventOf(RealtimeEvent::Stopped)),
            Action::log(QStringLiteral("[MotorControlPage] 实时控制已停止"))};
}

// Stopped first, so that nothing is sent and no second warning comes while
// the first one is shown.
RealtimeLoopCore::Actions RealtimeLoopCore::stopWithWarning(const QString &title,
                                                            const QString &text) {
    // Both callers have checked that a run is on, so this list is not empty and the warning
    // follows a Stopped event.
    Actions out = stop();
    RealtimeEvent warning = eventOf(RealtimeEvent::Warning);
    warning.title = title;
    warning.text = text;
    out << Action::report(warning);
    return out;
}

RealtimeLoopCore::Actions RealtimeLoopCore::expired(RealtimeTimer timer) {
    if (!running)
        return {};
    if (timer == RealtimeTimer::Tick)
        return tick();
    return stopWithWarning(QStringLiteral("电机断联"),
                           QStringLiteral("连续1秒未接收到电机回包，实时控制已中断！"));
}

RealtimeLoopCore::Actions RealtimeLoopCore::tick() {
    // A mode changed during the run sends a set point of another quantity:
    // from then on the run's feedback answers none rather than a wrong one.
    if (currentMode != runMode)
        runMode = -1;
    // The mark stays for the rest of the run: started in mode 1 and ticked once in mode 2, it
    // sends NaN as set point even after a return to mode 1. A change undone between two ticks goes
    // unnoticed.
    sentSetpoint = runMode == currentMode ? fields.f1 : kNoSetpoint;
    return {Action::send(RealtimeFrames::commandId(currentMode, node),
                         RealtimeFrames::command(currentMode, fields))};
}

RealtimeLoopCore::Actions RealtimeLoopCore::frame(uint canId, const QByteArray &data) {
    if (!running)
        return {};
    // Tested before the feedback check, so that a mismatch frame ends the run instead of
    // restarting the watchdog.
    if (RealtimeFrames::isModeMismatch(canId, data))
        return stopWithWarning(QStringLiteral("控制模式不匹配"),
                               QStringLiteral("电机反馈控制模式不匹配，实时控制已中断！"));
    if (!RealtimeFrames::isFeedback(canId, data, node))
        return {};
    RealtimeEvent feedback = eventOf(RealtimeEvent::Feedback);
    feedback.feedback = RealtimeFrames::decodeFeedback(data, kt);
    // The value kept by the last tick, not fields.f1, which setInput() may have changed since
    // without it being sent.
    feedback.setpoint = sentSetpoint;
    return {Action::startTimer(RealtimeTimer::Watchdog, kFeedbackLimitMs),
            Action::report(feedback)};
}
