// Reads a trace file on a thread of its own, so that a file of millions of
// frames does not freeze the window: load() returns at once and loaded()
// follows (queued to the loader's thread) with result() ready. Neither
// cancel() nor the loader's end waits for the reading thread.
#pragma once

#include "detachedtask.h"
#include "tracefile.h"

#include <QObject>
#include <QString>

class TraceLoader : public QObject {
    Q_OBJECT

public:
    explicit TraceLoader(QObject *parent = nullptr);

    // False while a file is still being read.
    bool load(const QString &path, int maxFrames);
    // Ends the current reading; no loaded() comes for it.
    void cancel() { task.cancel(); }
    bool isLoading() const { return task.isRunning(); }
    QString path() const { return loadingPath; }
    TraceFile::ReadResult result() const { return done; }

signals:
    void loaded();

private:
    DetachedTask task{this};
    TraceFile::ReadResult done;
    QString loadingPath;
};
