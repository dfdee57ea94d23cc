// Whole trace files: reading the newest frames of one, writing frames to one.
#pragma once

#include "traceframe.h"

#include <QList>
#include <QString>

namespace TraceFile {

struct ReadResult {
    QList<TraceFrame> frames; // the newest `maxFrames`, oldest first
    qint64 total = 0;         // data frames in the file
    QString error;            // empty on success: "第 N 行：…"
};

// Reads every line (so a fault anywhere is named) and keeps the newest
// `maxFrames` frames. The format follows the extension.
ReadResult read(const QString &path, int maxFrames);

// Writes a whole file; false with `error` naming the file when it fails.
bool write(const QString &path, const QList<TraceFrame> &frames, QString &error);

} // namespace TraceFile
