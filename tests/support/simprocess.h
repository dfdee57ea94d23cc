// axelon-motor-sim started as a real process on the test's bus.
#pragma once

#include <QProcess>
#include <QStringList>

class SimProcess {
public:
    ~SimProcess();

    // Starts the simulator with `args` and waits until it has joined its bus
    // (it prints a line starting with "ready" on standard output).
    bool start(const QStringList &args, int timeoutMs = 5000);
    void stop();

    // Everything the simulator printed so far (with --log: the frame log),
    // including what still waits in the pipe.
    QString output();

    QProcess process;

private:
    QByteArray seen;
};
