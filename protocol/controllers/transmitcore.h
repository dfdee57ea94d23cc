// The transmit list's schedule: rows of frames, each sent once on request or
// every `periodMs` while it runs, each started and stopped on its own. A
// periodic row is one repeating timer, so its period does not drift with the
// time each send takes. A row's timer is named by its row, and so is each of
// its Sends (in the action's `timer`), so the write's outcome comes back to
// the row that asked for it. A write the adapter refuses stops the row.
#pragma once

#include "coreaction.h"

#include <QByteArray>

#include <map>

// A row's timer: the row's key as a timer name.
enum class TransmitTimer : int {};

struct TransmitRow {
    uint canId = 0;
    bool extended = false; // 29-bit identifier
    QByteArray data;       // 0 to 8 bytes
    int periodMs = 0;      // 0: once per start
};

struct TransmitEvent {
    enum Kind {
        Sent,    // one of the row's frames was written; `count` written so far
        Stopped, // a periodic row stopped on request (or with the link)
        Refused, // the adapter refused the row's frame; a periodic row stopped
    };
    Kind kind = Sent;
    int row = 0;
    quint64 count = 0;
    TransmitRow frame;
};

class TransmitCore {
public:
    using Action = CoreAction<TransmitEvent, TransmitTimer>;
    using Actions = CoreActions<TransmitEvent, TransmitTimer>;

    static TransmitTimer timerOf(int row) { return TransmitTimer(row); }
    static int rowOf(TransmitTimer timer) { return int(timer); }

    // Sends the row's frame now; a periodic row then every periodMs until
    // stopped. Starting a running row restarts it with the frame given.
    Actions start(int row, const TransmitRow &frame);
    Actions stop(int row);
    // Stops the row and forgets it, its count too.
    Actions remove(int row);
    Actions stopAll();
    Actions expired(TransmitTimer timer);
    // The outcome of a Send the core asked for (the action's `timer` names the row).
    Actions written(TransmitTimer timer, bool accepted);

    bool isRunning(int row) const;
    quint64 count(int row) const;

private:
    struct State {
        TransmitRow frame;
        bool running = false;  // periodic and started
        bool inFlight = false; // a write not yet answered
        quint64 count = 0;
    };

    Actions sendOf(int row, State &state);
    Actions stopped(int row, State &state, TransmitEvent::Kind why);
    TransmitEvent event(TransmitEvent::Kind kind, int row, const State &state) const;

    std::map<int, State> rows; // in row order, so stopAll reports in order
};
