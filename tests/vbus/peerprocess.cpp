/*
 * Runs the peer program as a child process: start blocks until its first output line arrives and
 * must read "ready", finish closes its input and accepts only a normal exit with code 0, and the
 * destructor kills a child still running.
 */
#include "peerprocess.h"

PeerProcess::~PeerProcess() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool PeerProcess::start(const QStringList &args, int timeoutMs) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(VBUS_PEER_PATH), args);
    if (!process.waitForStarted(timeoutMs))
        return false;
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(timeoutMs))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}

bool PeerProcess::finish(int timeoutMs) {
    process.closeWriteChannel();
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
