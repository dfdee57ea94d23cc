// record FILE [--seconds S]: every frame read from the bus into a trace file,
// until the time is up or the user interrupts.
#pragma once

#include "adapterclock.h"
#include "clitask.h"

class StopSignal;
class TraceRecorder;

class RecordTask : public CliTask {
    Q_OBJECT

public:
    RecordTask(const CliArgs &args, CliOutput &output, QObject *parent = nullptr);

    bool check() override;
    void run(CanLink *link) override;

private:
    void stop();
    void onFinished(const QString &path, qint64 frames, qint64 bytes, qint64 dropped);
    void onFailed(const QString &path, qint64 frames, const QString &reason);
    void showProgress();

    TraceRecorder *recorder;
    AdapterClock clock;
    StopSignal *stopSignal;
    bool failed = false;
};
