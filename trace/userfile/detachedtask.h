// Work on a thread of its own whose end is never waited for: cancel() and
// the destructor tell the thread to stop and let go of it, and what it
// finds is then dropped. For reading a user's file, which may be large or,
// on a stalled disk, slow, without ever holding up the window.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class DetachedTask {
public:
    using GoOn = std::function<bool()>;
    // Runs on the thread; asks goOn() between steps. What it returns runs
    // on the context's thread when it is done, unless cancelled first.
    using Work = std::function<std::function<void()>(const GoOn &goOn)>;

    explicit DetachedTask(QObject *context);
    ~DetachedTask();
    DetachedTask(const DetachedTask &) = delete;
    DetachedTask &operator=(const DetachedTask &) = delete;

    // False while a task runs.
    bool start(Work work);
    void cancel();
    bool isRunning() const { return job != nullptr; }

private:
    struct Job;

    static void deliver(const std::shared_ptr<Job> &job, const std::function<void()> &done);

    QObject *context;
    std::shared_ptr<Job> job; // the task under way, if any
};
