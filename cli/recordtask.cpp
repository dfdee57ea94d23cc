/*
 * Records bus frames to a file until a timer, a signal or a write error ends it. check() vets the
 * path first; run() then starts the recorder and only afterwards connects the frames and arms the
 * ways to stop. Stopping is asynchronous: stop() only asks the recorder to finish, and
 * onFinished() reports the result.
 */
#include "recordtask.h"

#include "canlink.h"
#include "clioutput.h"
#include "exitcode.h"
#include "stopsignal.h"
#include "traceformat.h"
#include "tracerecorder.h"
#include "userfile.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace {
constexpr int kProgressMs = 500;
} // namespace

RecordTask::RecordTask(const CliArgs &args, CliOutput &output, QObject *parent)
    : CliTask(args, output, parent)
    , recorder(new TraceRecorder(this))
    , stopSignal(new StopSignal(this)) {
    connect(recorder, &TraceRecorder::finished, this, &RecordTask::onFinished);
    connect(recorder, &TraceRecorder::failed, this, &RecordTask::onFailed);
    connect(stopSignal, &StopSignal::received, this, &RecordTask::stop);
}

// An empty reason means success; both failing branches build a text that is never empty. The
// detected format is not kept, since only the path is handed to the recorder.
bool RecordTask::check() {
    TraceFormat format;
    QString reason;
    if (!traceFormatForPath(args.file, format))
        reason = QStringLiteral("文件扩展名应为 .log、.trc 或 .csv：%1").arg(args.file);
    else if (!UserFile::mayReplace(args.file, reason))
        reason = QStringLiteral("%1：%2").arg(args.file, reason);
    if (reason.isEmpty())
        return true;
    out.error(reason);
    return false;
}

void RecordTask::run(CanLink *link) {
    QString error;
    // On failure nothing has been connected or armed yet, so reporting the result and returning is
    // enough.
    if (!recorder->start(args.file, error)) {
        out.error(error);
        done(ExitUsage);
        return;
    }
    // The adapter's status records are no frames of the bus; the others keep
    // the adapter's spacing, however the reads are batched.
    connect(link, &CanLink::frameRead, this, [this](const CanFrame &frame) {
        if (frame.isBusFrame())
            recorder->record(true, frame.canId, frame.extended,
                             frame.kind == CanFrame::Kind::Remote, frame.data,
                             clock.wallTime(frame.timestampUs, TraceRecorder::nowUs()));
    });
    out.event(QStringLiteral("recording"), {{QStringLiteral("file"), args.file}});
    stopSignal->install();
    // Zero or less means no time limit. The timer takes milliseconds, so 2 seconds become 2000.
    if (args.seconds > 0)
        QTimer::singleShot(qint64(args.seconds * 1000), this, &RecordTask::stop);
    auto *progress = new QTimer(this);
    connect(progress, &QTimer::timeout, this, &RecordTask::showProgress);
    progress->start(kProgressMs);
}

void RecordTask::stop() {
    // The time limit and the signal both call this, and the recorder may already have ended by
    // itself after a write error.
    if (recorder->isRecording())
        recorder->stop(); // the writer finishes in the background; finished() follows
}

void RecordTask::showProgress() {
    out.progress(0, QStringLiteral("⏺ ") + TraceRecorder::statusText(recorder->path(),
                                                                       recorder->framesWritten(),
                                                                       recorder->bytesWritten(),
                                                                       recorder->framesDropped()));
}

void RecordTask::onFailed(const QString &path, qint64 frames, const QString &reason) {
    // Only marks the failure; onFinished() turns the flag into the exit code, so done() is not
    // called here.
    failed = true;
    out.error(QStringLiteral("写入 %1 失败：%2\n录制已停止，文件中保存了 %3 帧。")
                  .arg(path, reason)
                  .arg(frames));
}

// finished() comes before failed(): the result waits for the event loop's next turn.
void RecordTask::onFinished(const QString &path, qint64 frames, qint64 bytes, qint64 dropped) {
    // The copying capture is needed: path is a reference that may be gone when the lambda runs. By
    // then onFailed() has had its chance to set the flag, which is why it is read inside the
    // lambda.
    QTimer::singleShot(0, this, [=] {
        out.endProgress();
        out.text(QStringLiteral("已保存 ") +
                 TraceRecorder::statusText(path, frames, bytes, dropped));
        done(failed ? ExitUsage : ExitDone, {{QStringLiteral("file"), path},
                                             {QStringLiteral("frames"), frames},
                                             {QStringLiteral("bytes"), bytes},
                                             {QStringLiteral("dropped"), dropped}});
    });
}
