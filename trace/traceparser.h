// Reads the lines of one trace format back into frames. Pure: no file.
// Lines come in file order; header lines set what later lines mean (the .trc
// start time and columns), so one parser reads one file.
#pragma once

#include "traceformat.h"
#include "traceframe.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class TraceParser {
public:
    enum class Result { Frame, Skipped, Error };

    explicit TraceParser(TraceFormat format);

    // Frame: `frame` holds the line's frame. Skipped: a header, comment, empty
    // line or a record that is no data frame (an error or status record).
    // Error: `error` says what the line should have looked like.
    Result parse(const QByteArray &line, TraceFrame &frame, QString &error);

private:
    Result parseCandump(const QByteArray &line, TraceFrame &frame, QString &error) const;
    Result parseTrc(const QByteArray &line, TraceFrame &frame, QString &error);
    Result parseTrcHeader(const QByteArray &line, QString &error);
    Result parseTrcV1(const QList<QByteArray> &cols, TraceFrame &frame, QString &error) const;
    Result parseCsv(const QByteArray &line, TraceFrame &frame, QString &error);

    TraceFormat format;
    qint64 trcStartUs = 0;
    QHash<char, int> trcColumns; // column letter -> index on a 2.x line
    bool csvHeaderSeen = false;
};

// "1702000000.123456" (or "12.5", "1e-05") scaled by 10^digits, rounded: a
// decimal read exactly, without the rounding of a double; at most 18 - digits
// digits before the point.
bool parseScaledDecimal(const QByteArray &text, int digits, qint64 &out);
