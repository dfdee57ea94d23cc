/*
 * Upgrades the motors side by side over one link, each with its own controller. run() binds each
 * controller's signals to a slot, the index of its entry in `motors`, where the handlers keep that
 * motor's phase, clock and last shown percent. When a motor completes, its recorded phase and the
 * message give its exit code. The command is done when the last motor has ended, and it exits with
 * the worst of their codes.
 */
#include "flashtask.h"

#include "bootloadercontroller.h"
#include "canlink.h"
#include "clioutput.h"
#include "exitcode.h"
#include "userfile.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>

namespace {

// The largest image whose group indices fit in their 24 bits, as the controller allows.
constexpr qint64 kMaxImageBytes =
    qint64(BootloaderFrames::kMaxGroups) * BootloaderFrames::kGroupBytes;

// Shortest time between two lines of one motor while its percent stays the same.
constexpr qint64 kLineMs = 100;

QJsonObject idField(uint8_t id) {
    return {{QStringLiteral("id"), int(id)}};
}

} // namespace

// The order of the tests matters: a timeout during VerifyUpgrade counts as no reply, not as a
// failed verification. The timeout is recognised by its wording, so rewording the controller's
// messages changes exit codes.
int FlashTask::exitCodeFor(bool success, UpgradePhase failedIn, const QString &message) {
    if (success)
        return ExitDone;
    // The timeouts of every phase ("通信超时", "数据传输超时"): the motor went silent.
    if (message.contains(QStringLiteral("超时")))
        return ExitNoReply;
    if (failedIn == UpgradePhase::VerifyUpgrade)
        return ExitVerifyFailed;
    if (failedIn == UpgradePhase::Idle)
        return ExitUsage; // the image was refused before anything was sent
    return ExitMotorFailed;
}

// The same checks the controller makes, before the channel is opened.
bool FlashTask::check() {
    QFile file;
    qint64 size = 0;
    QString reason;
    // `size` is looked at only once the file has opened; otherwise openForReading() has put its
    // own reason in place. An empty `reason` means the image is accepted.
    if (UserFile::openForReading(file, args.file, kMaxImageBytes, size, reason) && size == 0)
        reason = QStringLiteral("文件为空");
    if (reason.isEmpty())
        return true;
    out.error(QStringLiteral("加载bin文件失败：%1").arg(reason));
    return false;
}

void FlashTask::run(CanLink *link) {
    for (uint8_t id : args.ids) {
        Motor m;
        m.id = id;
        m.controller = new BootloaderController(link, this);
        m.controller->devId = id;
        motors.append(m);
    }
    // The handlers capture the slot number instead of a reference to the entry, since a list may
    // move its elements when it grows or detaches.
    for (int slot = 0; slot < motors.size(); ++slot) {
        BootloaderController *c = motors[slot].controller;
        connect(link, &CanLink::frameReceived, c, &BootloaderController::handleResponse);
        connect(c, &BootloaderController::phaseChanged, this,
                [this, slot](UpgradePhase p, const QString &t) { onPhase(slot, p, t); });
        connect(c, &BootloaderController::upgradeProgress, this,
                [this, slot](int p, const QString &t) { onProgress(slot, p, t); });
        connect(c, &BootloaderController::upgradeCompleted, this,
                [this, slot](bool ok, const QString &t) { onCompleted(slot, ok, t); });
    }
    // Starting waits until every motor is listed and connected. If a controller completed inside
    // startUpgrade(), onCompleted() would otherwise see too few motors and could end the command
    // early.
    for (Motor &m : motors) {
        // The clock runs before the upgrade starts because the handlers read it from the first
        // signal on.
        m.clock.start();
        m.controller->startUpgrade(args.file, m.id);
    }
}

QString FlashTask::messageFor(const Motor &m, const QString &text) const {
    return motors.size() == 1 ? text : CliParse::idText(m.id) + QLatin1Char(' ') + text;
}

// The core announces Completed after its result: that motor's line stays as it ended.
void FlashTask::onPhase(int slot, UpgradePhase phase, const QString &text) {
    Motor &m = motors[slot];
    if (m.ended)
        return;
    m.phase = phase;
    // Rate and time left count from here, so the time spent in earlier phases does not lower them,
    // and groups counted before this point do not raise them.
    if (phase == UpgradePhase::TransferData) {
        m.transferStartMs = m.clock.elapsed();
        m.transferStartGroup = m.controller->currentGroup();
    }
    QJsonObject e = idField(m.id);
    e.insert(QStringLiteral("phase"), int(phase));
    e.insert(QStringLiteral("text"), text);
    e.insert(QStringLiteral("elapsedMs"), double(m.clock.nsecsElapsed()) / 1e6);
    out.event(QStringLiteral("phase"), e);
    out.progress(slot, CliParse::idText(m.id) + QStringLiteral("  ") + text, true);
}

// Percent, groups, rate and the time left while data moves; the
// controller's message otherwise.
// A report comes with every group: the line is made at most ten times a
// second, the event once a percent.
void FlashTask::onProgress(int slot, int percent, const QString &message) {
    Motor &m = motors[slot];
    // A new percent passes at once; an unchanged one waits until kLineMs has gone by since the
    // last line. isValid() lets the first report through, before that timer has ever started.
    if (m.ended ||
        (percent == m.shownPercent && m.sinceLine.isValid() && m.sinceLine.elapsed() < kLineMs))
        return;
    m.sinceLine.start();
    const uint32_t group = m.controller->currentGroup();
    const uint32_t groups = m.controller->groupCount();
    double rate = 0;
    double etaSeconds = -1;
    if (m.phase == UpgradePhase::TransferData && m.transferStartMs >= 0) {
        const qint64 ms = m.clock.elapsed() - m.transferStartMs;
        // Both conditions protect the arithmetic: no division by zero time, no unsigned
        // subtraction below zero, and a `rate` above zero for the division after it.
        if (ms > 0 && group > m.transferStartGroup) {
            // 500 groups in 2000 ms make 250 a second; with 500 of 1000 groups left, that gives 2
            // seconds.
            rate = double(group - m.transferStartGroup) * 1000.0 / double(ms);
            etaSeconds = double(groups - group) / rate;
        }
    }
    const QLocale c = QLocale::c();
    QString line = QStringLiteral("%1  %2%  %3/%4 组")
                       .arg(CliParse::idText(m.id))
                       .arg(percent, 3)
                       .arg(c.toString(group), c.toString(groups));
    if (rate > 0)
        line += QStringLiteral("  %1 组/s  剩余 %2 s")
                    .arg(c.toString(qRound(rate)))
                    .arg(qRound(etaSeconds));
    if (m.phase != UpgradePhase::TransferData)
        line += QStringLiteral("  ") + message;
    out.progress(slot, line);
    // A line refreshed within the same percent stops here, so the event stream does not grow with
    // time.
    if (percent == m.shownPercent)
        return;
    m.shownPercent = percent;
    QJsonObject e = idField(m.id);
    e.insert(QStringLiteral("percent"), percent);
    e.insert(QStringLiteral("group"), qint64(group));
    e.insert(QStringLiteral("groups"), qint64(groups));
    e.insert(QStringLiteral("groupsPerSecond"), qRound(rate));
    // The -1 set above means no estimate yet and goes out as null, since 0 would read as finished.
    e.insert(QStringLiteral("secondsLeft"), etaSeconds < 0 ? QJsonValue() : qRound(etaSeconds));
    e.insert(QStringLiteral("message"), message);
    out.event(QStringLiteral("progress"), e);
}

void FlashTask::onCompleted(int slot, bool success, const QString &message) {
    Motor &m = motors[slot];
    // A second completion is ignored, so a motor is reported once and done() is not called again.
    if (m.ended)
        return;
    // Set before the loop below, which has to count this motor as ended as well.
    m.ended = true;
    m.exitCode = exitCodeFor(success, m.phase, message);
    m.message = message;
    out.progress(slot, CliParse::idText(m.id) + QStringLiteral("  ") + message, true);
    if (success)
        out.text(messageFor(m, message));
    else
        out.error(messageFor(m, message));
    QJsonObject e = idField(m.id);
    e.insert(QStringLiteral("success"), success);
    e.insert(QStringLiteral("exit"), m.exitCode);
    e.insert(QStringLiteral("message"), message);
    e.insert(QStringLiteral("seconds"), double(m.clock.elapsed()) / 1000.0);
    out.event(QStringLiteral("motor"), e);
    int worst = ExitDone;
    QJsonArray results;
    // Each completion scans from the start and returns at the first motor still running, so only
    // the last one to end reaches done(). The results follow the order of `ids`, not of finishing;
    // codes 0, 4 and 3 give 4.
    for (const Motor &each : std::as_const(motors)) {
        if (!each.ended)
            return;
        worst = worseExit(worst, each.exitCode);
        QJsonObject r = idField(each.id);
        r.insert(QStringLiteral("exit"), each.exitCode);
        r.insert(QStringLiteral("message"), each.message);
        results.append(r);
    }
    done(worst, {{QStringLiteral("motors"), results}});
}
