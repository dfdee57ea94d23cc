// vbus-test-peer started as a process of its own on the test's bus.
#pragma once

#include <QProcess>
#include <QStringList>

class PeerProcess {
public:
    ~PeerProcess();

    // Starts the peer and waits for its "ready" line (it has joined the bus).
    bool start(const QStringList &args, int timeoutMs = 5000);
    // Closes its standard input and waits for it to end.
    bool finish(int timeoutMs = 5000);

    QProcess process;
};
