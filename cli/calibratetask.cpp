/*
 * Calibrates several motors at once over one link, with a controller for each. A motor's index in
 * the list, its slot, ties the controller's signals to that motor's stored state and progress
 * line. Each finish records an exit code, and the one that completes the set reports the worst
 * code together with a result per motor.
 */
#include "calibratetask.h"

#include "calibrationcontroller.h"
#include "canlink.h"
#include "clioutput.h"
#include "exitcode.h"

#include <QJsonArray>

int CalibrateTask::exitCodeFor(CalibrationOutcome outcome) {
    switch (outcome) {
    case CalibrationOutcome::Success:
        return ExitDone;
    case CalibrationOutcome::NoReply:
        return ExitNoReply;
    // These cases share the final return, so a stopped run counts as a motor failure and not as
    // done.
    case CalibrationOutcome::Failure:
    case CalibrationOutcome::Stopped:
        break;
    }
    return ExitMotorFailed;
}

void CalibrateTask::run(CanLink *link) {
    for (uint8_t id : args.ids) {
        Motor m;
        m.id = id;
        m.controller = new CalibrationController(link, this);
        motors.append(m);
    }
    // The lambdas keep the slot and not a pointer to the entry, which a growing list could move.
    for (int slot = 0; slot < motors.size(); ++slot) {
        CalibrationController *c = motors[slot].controller;
        connect(c, &CalibrationController::statusChanged, this, [this, slot](const QString &t) {
            motors[slot].status = t;
            showProgress(slot);
        });
        connect(c, &CalibrationController::stepChanged, this, [this, slot](const QString &t) {
            motors[slot].step = t;
            showProgress(slot);
        });
        connect(c, &CalibrationController::logLine, this,
                [this, slot](const QString &t) { onLine(slot, t); });
        connect(c, &CalibrationController::finished, this,
                [this, slot](CalibrationOutcome o, const QString &s) { onFinished(slot, o, s); });
    }
    // Starting comes last: prefixed() and onFinished() look at the whole list, and a signal
    // emitted during start() must find it complete and connected.
    for (Motor &m : motors)
        m.controller->start(m.id);
}

QString CalibrateTask::prefixed(const Motor &m, const QString &text) const {
    return motors.size() == 1 ? text : CliParse::idText(m.id) + QLatin1Char(' ') + text;
}

// The calibration log's lines, each state once as it comes.
void CalibrateTask::onLine(int slot, const QString &line) {
    Motor &m = motors[slot];
    // Only the previous line is compared: A, A, B, A prints A, B, A.
    if (line == m.lastLine)
        return;
    m.lastLine = line;
    out.text(prefixed(m, line));
    out.event(QStringLiteral("state"), {{QStringLiteral("id"), int(m.id)},
                                        {QStringLiteral("status"), m.status},
                                        {QStringLiteral("item"), m.step},
                                        {QStringLiteral("line"), line}});
}

void CalibrateTask::showProgress(int slot) {
    const Motor &m = motors[slot];
    out.progress(slot, QStringLiteral("%1  %2  %3").arg(CliParse::idText(m.id), m.status, m.step),
                 true);
}

void CalibrateTask::onFinished(int slot, CalibrationOutcome outcome, const QString &status) {
    Motor &m = motors[slot];
    // A repeated finish is dropped here, or done() could run twice.
    if (m.ended)
        return;
    m.ended = true;
    m.exitCode = exitCodeFor(outcome);
    m.status = status;
    showProgress(slot);
    if (m.exitCode == ExitDone)
        out.text(prefixed(m, status));
    else
        out.error(prefixed(m, status));
    int worst = ExitDone;
    QJsonArray results;
    // With two motors, the first to finish meets the other's unset flag and returns; the second
    // gets through and reports both.
    for (const Motor &each : std::as_const(motors)) {
        if (!each.ended)
            return;
        worst = worseExit(worst, each.exitCode);
        results.append(QJsonObject{{QStringLiteral("id"), int(each.id)},
                                   {QStringLiteral("exit"), each.exitCode},
                                   {QStringLiteral("status"), each.status}});
    }
    done(worst, {{QStringLiteral("motors"), results}});
}
