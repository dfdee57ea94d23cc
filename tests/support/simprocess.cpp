#include "simprocess.h"

#include <QDeadlineTimer>

SimProcess::~SimProcess() {
    stop();
}

bool SimProcess::start(const QStringList &args, int timeoutMs) {
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(AXELON_MOTORSIM_PATH), args);
    if (!process.waitForStarted(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        seen += process.readAllStandardOutput();
        if (seen.startsWith("ready") || seen.contains("\nready"))
            return true;
        if (process.state() != QProcess::Running)
            return false;
    }
    return false;
}

void SimProcess::stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// QProcess moves output from the pipe only when its notifier is served, and
// the event loop may serve a reply frame first. The simulator prints each line
// before it answers, so what the pipe holds now is everything up to the last
// answer seen: take it all.
QString SimProcess::output() {
    while (process.waitForReadyRead(0)) {
    }
    seen += process.readAllStandardOutput();
    return QString::fromUtf8(seen);
}
