/*
 * The reading lambda returns a second one that stores the result before it emits loaded(), so
 * slots calling result() get the new frames.
 */
#include "traceloader.h"

TraceLoader::TraceLoader(QObject *parent)
    : QObject(parent) {}

bool TraceLoader::load(const QString &path, int maxFrames) {
    const bool started = task.start([this, path, maxFrames](const DetachedTask::GoOn &goOn) {
        TraceFile::ReadResult read = TraceFile::read(path, maxFrames, goOn);
        return std::function<void()>([this, read = std::move(read)] {
            done = read;
            emit loaded();
        });
    });
    if (started)
        loadingPath = path;
    return started;
}
