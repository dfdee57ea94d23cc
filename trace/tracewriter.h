// Turns frames into the lines of one trace format. Pure: no file, no clock.
// A trace starts with header(first frame's time) and goes on with one line()
// per frame, each ending in "\n", so any prefix of whole lines is a valid file.
#pragma once

#include "traceformat.h"
#include "traceframe.h"

#include <QByteArray>

class TraceWriter {
public:
    explicit TraceWriter(TraceFormat format);

    QByteArray header(qint64 startUs);
    QByteArray line(const TraceFrame &frame);

private:
    QByteArray candumpLine(const TraceFrame &frame) const;
    QByteArray trcLine(const TraceFrame &frame);
    QByteArray csvLine(const TraceFrame &frame) const;

    TraceFormat format;
    qint64 startUs = 0;
    quint64 number = 0; // of the last .trc message
};
