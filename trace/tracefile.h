// Whole trace files: reading the newest frames of one, writing frames to one.
#pragma once

#include "traceframe.h"

#include <QList>
#include <QString>

#include <functional>

namespace TraceFile {

// The largest file read: some fifteen million frames, half an hour of a
// full bus, read in a minute or less on the loader's thread.
constexpr qint64 kMaxFileBytes = qint64(1024) << 20;
// No line of any of the formats comes near this; a longer one is no trace.
constexpr int kMaxLineBytes = 4096;

struct ReadResult {
    QList<TraceFrame> frames; // the newest `maxFrames`, oldest first
    qint64 total = 0;         // data frames in the file
    QString error;            // empty on success: "第 N 行：…"
};

// Asked between lines whether to go on; false ends the reading early with an
// empty result.
using GoOn = std::function<bool()>;

// Reads every line (so a fault anywhere is named) and keeps the newest
// `maxFrames` frames. The format follows the extension. Only a regular file
// of at most kMaxFileBytes is read, in lines of at most kMaxLineBytes, and
// no further than its size when opened; one that changes meanwhile is
// reported as changed.
ReadResult read(const QString &path, int maxFrames, const GoOn &goOn = {});

// Writes a whole file; false with `error` naming the file when it fails.
bool write(const QString &path, const QList<TraceFrame> &frames, QString &error);

} // namespace TraceFile
