// axelon-cli run as a process to its end: exit code and both outputs.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct CliRun {
    int exitCode = -1; // -1: it did not end in time, or crashed
    QString out;
    QString err;

    // The --json lines of standard output.
    QList<QJsonObject> events() const;
    // The last "result" event; empty when there is none.
    QJsonObject result() const;

    static CliRun run(const QStringList &arguments, int timeoutMs = 60000);
};
