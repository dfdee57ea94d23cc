// Puts the adapter's receive times on the wall clock a trace file carries.
//
// An adapter counts microseconds from its own start; the offset to the wall
// clock is learnt from the reads: a record read at wall time T and stamped A
// arrived no later than T, so the offset is at most T - A, and the smallest
// such difference seen (the read that came soonest after the frame) is the
// best estimate. Spacing between stamped frames is then the adapter's,
// however late or batched the reads; no frame is ever placed after the
// moment it was read. A clock that runs backwards (the adapter restarted)
// starts the estimate anew. Pure: the caller gives the wall time.
#pragma once

#include <QtGlobal>

class AdapterClock {
public:
    // A jump back of the adapter's clock by more than this is a restart.
    static constexpr qint64 kRestartUs = 1000000;

    // Wall time (µs since 1970) of a record the adapter stamped `adapterUs`
    // and that was read at wall time `readUs`; `readUs` itself for a record
    // without a stamp (0).
    qint64 wallTime(quint64 adapterUs, qint64 readUs);
    // Forgets the offset, for a newly opened channel.
    void reset() { anchored = false; }

private:
    bool anchored = false;
    qint64 offset = 0;
    quint64 lastAdapterUs = 0;
};
