/*
 * Ends the progress block, reports the result, then emits finished(), so whoever quits on it finds
 * the output complete.
 */
#include "clitask.h"

#include "clioutput.h"

void CliTask::done(int exitCode, QJsonObject fields) {
    out.endProgress();
    fields.insert(QStringLiteral("command"), commandName(args.command));
    fields.insert(QStringLiteral("exit"), exitCode);
    out.event(QStringLiteral("result"), fields);
    emit finished(exitCode);
}
