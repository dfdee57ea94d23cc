/*
 * Keeps the state of one calibration run and turns commands, replies and watchdog ticks into
 * ordered events for the operator. A run ends on the motor's verdict, on silence or on request,
 * and each of these goes through stop(), which clears run.running. The entry points check that
 * flag or the run's own tests first, so a run that has ended is not finished a second time.
 */
#include "calibrationcore.h"
#include "canprotocol.h"

namespace {

using Event = CalibrationEvent;
using Action = CalibrationCore::Action;

// `items` and `outcome` keep their defaults here; the kind tells the receiver which fields count.
Action says(Event::Kind kind, const QString &text) {
    Event e;
    e.kind = kind;
    e.text = text;
    return Action::report(e);
}

Action shows(const CalibCodec::ItemBoard &items) {
    Event e;
    e.kind = Event::Items;
    e.items = items;
    return Action::report(e);
}

Action finished(CalibrationOutcome outcome, const QString &status) {
    Event e;
    e.kind = Event::Finished;
    e.outcome = outcome;
    e.text = status;
    return Action::report(e);
}

} // namespace

CalibrationCore::Actions CalibrationCore::start(const CalibrationLabel &label, uint8_t devId,
                                                bool writeCommand, qint64 nowMs) {
    // The old run's closing events lead the list, so its Finished is heard before the new run's
    // first event.
    Actions out = cancel();
    run.start(label.productCode, label.month, label.day, label.count, nowMs);
    out << shows(run.items); // a new run starts from nothing
    // This has to follow run.start(), because sendCommand() yields nothing while no run is on.
    if (writeCommand)
        out << sendCommand(devId);
    // The serial is printed as eight hex digits padded with zeros, so 0x1A2B reads 00001a2b.
    out << Action::startTimer(OnlyTimer::Reply, kWatchdogMs, true)
        << says(Event::Status, QStringLiteral("标定中..."))
        << says(Event::LogLine, QStringLiteral("[电机校准] 启动生产标定: 产品代码=%1, SN=%2")
                                    .arg(run.productCode)
                                    .arg(run.serial, 8, 16, QLatin1Char('0')));
    return out;
}

CalibrationCore::Actions CalibrationCore::sendCommand(uint8_t devId) const {
    if (!run.running)
        return {};
    return {Action::send(CanProtocol::requestId(devId), CalibCodec::startCommand())};
}

CalibrationCore::Actions CalibrationCore::frame(uint canId, const QByteArray &data, uint8_t devId,
                                                qint64 nowMs) {
    if (!run.accepts(canId, data, CanProtocol::replyId(devId)))
        return {}; // not a sign of life either
    run.lastReplyMs = nowMs;
    const CalibCodec::Progress p = CalibCodec::decodeProgress(data);
    // The board takes in the reply before it is shown, and before end() can interrupt it, so the
    // last reply still counts.
    run.items.apply(data);
    Actions out{says(Event::Status, p.stateText), says(Event::Step, p.itemText),
                says(Event::Detail, p.detailText), shows(run.items),
                says(Event::LogLine, QStringLiteral("[电机校准] 状态=%1, 当前项=%2, %3")
                                         .arg(p.stateText, p.itemText, p.detailText))};
    if (p.state == CalibCodec::kStateSuccess)
        out << end(CalibrationOutcome::Success, QStringLiteral("标定成功"),
                   QStringLiteral("[电机校准] 生产标定成功完成!"));
    else if (p.state == CalibCodec::kStateFailure)
        out << end(CalibrationOutcome::Failure, QStringLiteral("标定失败"),
                   QStringLiteral("[电机校准] 生产标定失败!"));
    return out;
}

CalibrationCore::Actions CalibrationCore::expired(OnlyTimer, qint64 nowMs) {
    // Most ticks end here. With the last reply at 0 ms, a tick at 3000 ms still passes and the
    // next, near 3100 ms, ends the run.
    if (!run.silentTooLong(nowMs))
        return {};
    Actions out = stop();
    out << says(Event::Status, QStringLiteral("电机断联"))
        << says(Event::Detail, QStringLiteral("持续3秒未接收到电机回包"))
        << says(Event::LogLine, QStringLiteral("[电机校准] 错误: 电机断联，持续3秒未接收到回包"))
        << finished(CalibrationOutcome::NoReply, QStringLiteral("电机断联"));
    return out;
}

CalibrationCore::Actions CalibrationCore::cancel() {
    if (!run.running)
        return {};
    Actions out = stop();
    out << finished(CalibrationOutcome::Stopped, QStringLiteral("已停止"));
    return out;
}

// Callers append their own events after these, so on success the status line goes to stopped first
// and then to the success text, which is the one that stays.
CalibrationCore::Actions CalibrationCore::stop() {
    run.running = false;
    run.items.interrupt();
    return {shows(run.items), Action::stopTimer(OnlyTimer::Reply),
            says(Event::Status, QStringLiteral("已停止")),
            says(Event::LogLine, QStringLiteral("[电机校准] 生产标定已停止"))};
}

CalibrationCore::Actions CalibrationCore::end(CalibrationOutcome outcome, const QString &status,
                                              const QString &line) {
    Actions out = stop();
    out << says(Event::Status, status) << says(Event::LogLine, line) << finished(outcome, status);
    return out;
}
