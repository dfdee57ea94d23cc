// One frame of a bus trace: what the CAN link read or wrote, and when.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct TraceFrame {
    qint64 timeUs = 0; // microseconds since 1970-01-01 UTC
    uint canId = 0;
    bool extended = false;
    bool remote = false;
    bool rx = true; // false: written by this program
    QByteArray data;

    bool operator==(const TraceFrame &o) const {
        return timeUs == o.timeUs && canId == o.canId && extended == o.extended &&
               remote == o.remote && rx == o.rx && data == o.data;
    }
};
