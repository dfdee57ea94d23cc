#include "traceloader.h"

TraceLoader::TraceLoader(QObject *parent)
    : QObject(parent) {}

TraceLoader::~TraceLoader() {
    cancel = true;
    finishThread();
}

bool TraceLoader::load(const QString &path, int maxFrames) {
    if (loading)
        return false;
    finishThread();
    loading = true;
    cancel = false;
    loadingPath = path;
    worker = std::thread([this, path, maxFrames] {
        TraceFile::ReadResult read = TraceFile::read(path, maxFrames, &cancel);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = std::move(read);
        }
        loading = false;
        if (!cancel)
            emit loaded();
    });
    return true;
}

TraceFile::ReadResult TraceLoader::result() const {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
}

void TraceLoader::finishThread() {
    if (worker.joinable())
        worker.join();
}
