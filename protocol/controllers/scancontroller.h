// Finds the motors on the bus by the device-identifier scan (see ScanCore)
// over a CanLink: the GUI's "🔍" and a command line's `scan` alike.
//
//   ScanController scan(link);
//   connect(&scan, &ScanController::finished, ...);   // QList<uint8_t> ids
//   scan.start();            // or start(ms); again while scanning restarts it
//
// It takes the link's received frames itself from construction on, so where
// it is made sets its place among the link's other consumers.
#pragma once

#include "corerunner.h"
#include "scancore.h"

#include <QList>
#include <QObject>

#include <cstdint>

class CanLink;

class ScanController : public QObject {
    Q_OBJECT

public:
    explicit ScanController(CanLink *link, QObject *parent = nullptr);

    void start(int timeoutMs = ScanCore::kWindowMs);
    bool isScanning() const { return core.isScanning(); }
    // What the running or the last scan found, ascending.
    QList<uint8_t> found() const { return core.found(); }

signals:
    // Ascending, each once; empty when no motor answered.
    void finished(QList<uint8_t> ids);

private:
    ScanCore core;
    CoreRunner<ScanFinished> runner;
};
