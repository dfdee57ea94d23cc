// Reads a trace file on a thread of its own, so that a file of millions of
// frames does not freeze the window: load() returns at once and loaded()
// follows (queued to the receiver's thread) with result() ready.
#pragma once

#include "tracefile.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class TraceLoader : public QObject {
    Q_OBJECT

public:
    explicit TraceLoader(QObject *parent = nullptr);
    ~TraceLoader() override;

    // False while a file is still being read.
    bool load(const QString &path, int maxFrames);
    bool isLoading() const { return loading.load(); }
    QString path() const { return loadingPath; }
    TraceFile::ReadResult result() const;

signals:
    void loaded();

private:
    void finishThread();

    std::thread worker;
    std::atomic<bool> loading{false};
    std::atomic<bool> cancel{false};
    mutable std::mutex mutex;
    TraceFile::ReadResult done; // guarded by mutex
    QString loadingPath;
};
