/*
 * Places stamped records by adding the smallest read-minus-stamp difference: stamps 100 and 200
 * read at 1100 and 1150 give offsets 1000, then 950.
 */
#include "adapterclock.h"

qint64 AdapterClock::wallTime(quint64 adapterUs, qint64 readUs) {
    if (adapterUs == 0)
        return readUs;
    const qint64 stamp = qint64(adapterUs);
    const qint64 candidate = readUs - stamp;
    const bool restarted = anchored && stamp + kRestartUs < qint64(lastAdapterUs);
    if (!anchored || candidate < offset || restarted) {
        offset = candidate;
        anchored = true;
    }
    lastAdapterUs = adapterUs;
    return stamp + offset;
}
