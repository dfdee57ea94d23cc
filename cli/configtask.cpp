/*
 * Runs a config command as a chain of session signals. A dump ends after its read; a clone keeps
 * what it read in `document` and goes on as a restore. restoreNext() takes one target, and
 * onRestoreDone() records its outcome and calls restoreNext() again until `targets` is empty, when
 * done() reports `worst` and `results`. One motor is worked on at a time, and `current` names it
 * for the handlers.
 */
#include "configtask.h"

#include "advancedpidcontroller.h"
#include "canlink.h"
#include "clioutput.h"
#include "configfile.h"
#include "exitcode.h"
#include "motorcontroller.h"
#include "userfile.h"

#include <cstdio>

int ConfigTask::exitCodeFor(ConfigOutcome outcome) {
    switch (outcome) {
    case ConfigOutcome::Done:
        return ExitDone;
    case ConfigOutcome::NoReply:
        return ExitNoReply;
    case ConfigOutcome::MotorFailed:
        return ExitMotorFailed;
    case ConfigOutcome::VerifyFailed:
        return ExitVerifyFailed;
    // BadFile shares the return after the switch. With no default label, a compiler can warn when
    // an outcome is added without a case.
    case ConfigOutcome::BadFile:
        break;
    }
    return ExitUsage;
}

// The document to restore is read whole, and a dump's file checked, before
// the channel opens.
bool ConfigTask::check() {
    QString why;
    if (args.command == CliCommand::ConfigRestore) {
        // An empty `why` is the only sign of success below, and restoreNext() later dereferences
        // `document`, so a failed read has to give a reason.
        document = ConfigFile::read(args.file, &why);
    } else if (args.command == CliCommand::ConfigDump && !args.output.isEmpty() &&
               !UserFile::mayReplace(args.output, why)) {
        why = QStringLiteral("无法写入 %1：%2").arg(args.output, why);
    }
    if (why.isEmpty())
        return true;
    out.error(why);
    return false;
}

void ConfigTask::run(CanLink *link) {
    auto *motor = new MotorController(link, this);
    auto *pid = new AdvancedPIDController(link, this);
    // The frame hub of this program: the controllers hear their motor's answers.
    connect(link, &CanLink::frameReceived, motor, &MotorController::parseResponse);
    // Both controllers are connected before the session sends its first request, so no answer
    // arrives unheard.
    connect(link, &CanLink::frameReceived, pid, &AdvancedPIDController::handleResponse);
    session = new ConfigSession(link, motor, pid, this);
    connect(session, &ConfigSession::readDone, this, &ConfigTask::onReadDone);
    connect(session, &ConfigSession::differences, this, &ConfigTask::onDifferences);
    connect(session, &ConfigSession::restoreDone, this, &ConfigTask::onRestoreDone);
    switch (args.command) {
    case CliCommand::ConfigDump:
        // first() needs a non-empty list: the arguments must have supplied an identifier by now.
        session->read(args.ids.first());
        break;
    case CliCommand::ConfigClone:
        session->read(args.from);
        break;
    // Only restore gets here; its document was read in check(), so no motor has to be read first.
    default:
        targets = args.ids;
        restoreNext();
        break;
    }
}

void ConfigTask::onReadDone(bool ok, const MotorConfig &config, const QString &error) {
    if (!ok) {
        out.error(QStringLiteral("读取电机配置失败：%1").arg(error));
        const ConfigOutcome why = session->lastReadOutcome();
        // A failed read whose last outcome is still Done is reported as NoReply, or the command
        // would fail with exit code 0.
        done(exitCodeFor(why == ConfigOutcome::Done ? ConfigOutcome::NoReply : why));
        return;
    }
    if (args.command == CliCommand::ConfigDump) {
        dumped(config);
        return;
    }
    // From here a clone is a restore of the source's configuration onto each identifier in `ids`.
    document = config;
    targets = args.ids;
    restoreNext();
}

void ConfigTask::dumped(const MotorConfig &config) {
    if (args.output.isEmpty()) {
        // With --json standard output holds one object per line, so the document's text is left
        // out and the configuration travels in the result event.
        if (!out.isJson()) {
            const QByteArray text = config.toText();
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        }
        done(ExitDone, {{QStringLiteral("config"), config.toJson()}});
        return;
    }
    QString why;
    if (!ConfigFile::write(args.output, config, &why)) {
        out.error(why);
        done(ExitUsage);
        return;
    }
    out.text(QStringLiteral("电机 %1 的配置已备份到 %2")
                 .arg(CliParse::idText(config.node), args.output));
    done(ExitDone, {{QStringLiteral("file"), args.output}});
}

void ConfigTask::restoreNext() {
    if (targets.isEmpty()) {
        done(worst, {{QStringLiteral("motors"), results}});
        return;
    }
    // Set before restore() starts, because both handlers below label their output with it.
    current = targets.takeFirst();
    session->restore(current, *document, args.dryRun);
}

QString ConfigTask::prefixed(const QString &text) const {
    // A clone may have several targets, so its lines name the motor, "0X05 " for 5; the other
    // commands leave the text as it is.
    return args.command == CliCommand::ConfigClone
               ? CliParse::idText(current) + QLatin1Char(' ') + text
               : text;
}

// group.field: the motor's value → the file's value.
void ConfigTask::onDifferences(const QList<ConfigDiff> &diffs) {
    for (const ConfigDiff &d : diffs) {
        // Both calls are made each time and CliOutput lets one through: text() is silent with
        // --json, event() without it.
        out.text(prefixed(
            QStringLiteral("%1.%2: %3 → %4").arg(d.group, d.field, d.motorValue, d.fileValue)));
        out.event(QStringLiteral("difference"), {{QStringLiteral("id"), int(current)},
                                                 {QStringLiteral("group"), d.group},
                                                 {QStringLiteral("field"), d.field},
                                                 {QStringLiteral("motor"), d.motorValue},
                                                 {QStringLiteral("file"), d.fileValue}});
    }
}

// The texts the window's boxes show for the same ends.
void ConfigTask::onRestoreDone(ConfigOutcome outcome, const QStringList &mismatched,
                               const QString &message) {
    const int code = exitCodeFor(outcome);
    if (outcome == ConfigOutcome::Done) {
        out.text(prefixed(message));
    } else if (outcome == ConfigOutcome::VerifyFailed) {
        out.error(prefixed(QStringLiteral("配置已写入，但回读与文件不符")));
        for (const QString &field : mismatched)
            out.error(prefixed(field));
    } else {
        out.error(prefixed(QStringLiteral("恢复配置失败：%1").arg(message)));
    }
    // A failure does not stop the remaining motors, and a later success does not hide it: codes 3,
    // 0 and 5 end as 5.
    worst = worseExit(worst, code);
    results.append(
        QJsonObject{{QStringLiteral("id"), int(current)},
                    {QStringLiteral("exit"), code},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("mismatched"), QJsonArray::fromStringList(mismatched)}});
    // Comes last because with no target left it calls done() at once, which needs this motor's
    // entry and code already recorded.
    restoreNext();
}
