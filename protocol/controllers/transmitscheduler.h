// The transmit list's rows on a CanLink (see TransmitCore): each row's frame
// once per start, or every period on a repeating precise timer until it is
// stopped, removed, refused by the adapter or the link closes.
//
//   TransmitScheduler tx(link);
//   connect(&tx, &TransmitScheduler::sent, ...);  // row, count, the frame
//   tx.start(7, {0x601, false, bytes, 10});       // row 7 every 10 ms
//   tx.stop(7);
#pragma once

#include "corerunner.h"
#include "transmitcore.h"

#include <QObject>

class CanLink;

class TransmitScheduler : public QObject {
    Q_OBJECT

public:
    explicit TransmitScheduler(CanLink *link, QObject *parent = nullptr);

    void start(int row, const TransmitRow &frame);
    void stop(int row);
    void remove(int row);
    void stopAll();

    bool isRunning(int row) const { return core.isRunning(row); }
    quint64 count(int row) const { return core.count(row); }

signals:
    // One of the row's frames was written; `count` of them so far.
    void sent(int row, quint64 count, TransmitRow frame);
    // A periodic row stopped on request or because the link closed.
    void stopped(int row);
    // The adapter refused the row's frame; the row no longer runs.
    void refused(int row);

private:
    void report(const TransmitEvent &event);

    TransmitCore core;
    CoreRunner<TransmitEvent, TransmitTimer> runner;
};
