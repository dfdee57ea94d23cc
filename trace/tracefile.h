// Whole trace files: reading the newest frames of one, writing frames to one.
#pragma once

#include "traceframe.h"

#include <QList>
#include <QString>

#include <atomic>

namespace TraceFile {

struct ReadResult {
    QList<TraceFrame> frames; // the newest `maxFrames`, oldest first
    qint64 total = 0;         // data frames in the file
    QString error;            // empty on success: "第 N 行：…"
};

// Reads every line (so a fault anywhere is named) and keeps the newest
// `maxFrames` frames. The format follows the extension. Setting `*cancel`
// ends the reading early with an empty result.
ReadResult read(const QString &path, int maxFrames, const std::atomic<bool> *cancel = nullptr);

// Writes a whole file; false with `error` naming the file when it fails.
bool write(const QString &path, const QList<TraceFrame> &frames, QString &error);

} // namespace TraceFile
