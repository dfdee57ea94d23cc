#include "detachedtask.h"

#include <atomic>
#include <mutex>
#include <thread>

// What a thread shares with its task. The task lets go of it on cancel; the
// thread holds it until it ends.
struct DetachedTask::Job {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    DetachedTask *owner = nullptr; // guarded by mutex; null once let go of
};

DetachedTask::DetachedTask(QObject *context)
    : context(context) {}

DetachedTask::~DetachedTask() {
    cancel();
}

bool DetachedTask::start(Work work) {
    if (job)
        return false;
    job = std::make_shared<Job>();
    job->owner = this;
    std::thread([job = job, work = std::move(work), context = context] {
        const std::function<void()> done = work([&job] { return !job->cancelled.load(); });
        std::lock_guard<std::mutex> lock(job->mutex);
        // Posted while the owner cannot go away (cancel() waits for the lock);
        // a context destroyed before the call runs discards it.
        if (job->owner)
            QMetaObject::invokeMethod(
                context, [job, done] { deliver(job, done); }, Qt::QueuedConnection);
    }).detach();
    return true;
}

void DetachedTask::deliver(const std::shared_ptr<Job> &job, const std::function<void()> &done) {
    DetachedTask *owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        std::swap(owner, job->owner);
    }
    if (!owner)
        return; // cancelled after it was posted
    owner->job.reset();
    done();
}

void DetachedTask::cancel() {
    if (!job)
        return;
    job->cancelled = true;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->owner = nullptr;
    }
    job.reset();
}
