/*
 * Runs the command-line program as a child process and turns its output into data. run fills a
 * CliRun; events then parses its standard output line by line, and result picks from those events.
 */
#include "clirun.h"

#include <QJsonDocument>
#include <QProcess>

QList<QJsonObject> CliRun::events() const {
    QList<QJsonObject> list;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        list.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return list;
}

QJsonObject CliRun::result() const {
    QJsonObject last;
    for (const QJsonObject &e : events())
        if (e.value(QStringLiteral("event")) == QStringLiteral("result"))
            last = e;
    return last;
}

CliRun CliRun::run(const QStringList &arguments, int timeoutMs) {
    QProcess process;
    process.start(QStringLiteral(AXELON_CLI_PATH), arguments);
    CliRun r;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end; what it wrote before can still be read below, and
        // exitCode stays -1.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        r.exitCode = process.exitCode();
    }
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}
