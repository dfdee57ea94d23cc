/*
 * Feeds each frame the link reads or writes to the log page and the recorder, and carries out the
 * page's record, export and open requests. Recorder and loader report back by signals, so a
 * recording's end and a loaded file reach the page some time after the request. The page works
 * with TraceRow and the files with TraceFrame; two small converters stand between them. Since a
 * new recording can start while the last one is still being saved, the late reports ask the
 * recorder whether one is running before they touch the status line.
 */
#include "tracedesk.h"

#include "linkswitch.h"
#include "logpage.h"
#include "messageboxes.h"
#include "reentranttimer.h"
#include "tracefile.h"
#include "traceloader.h"
#include "tracerecorder.h"

#include <QFileInfo>
#include <QLocale>
#include <QWidget>

namespace {

// Data leaves the switch and shares the final return, which also covers a value outside the enum.
// With no default, a compiler can warn about a kind that is added later.
TraceRow::Kind rowKind(CanFrame::Kind kind) {
    switch (kind) {
    case CanFrame::Kind::Remote:
        return TraceRow::Kind::Remote;
    case CanFrame::Kind::Status:
        return TraceRow::Kind::Status;
    case CanFrame::Kind::Error:
        return TraceRow::Kind::Error;
    case CanFrame::Kind::Data:
        break;
    }
    return TraceRow::Kind::Data;
}

// A TraceFrame only knows remote or not, so a row of kind Status or Error would come out as a data
// frame. Rows have to be sorted out before they get here, as onExportRequested() does with
// isFrame().
TraceFrame toTraceFrame(const TraceRow &row) {
    TraceFrame frame;
    frame.timeUs = row.timeUs;
    frame.canId = row.canId;
    frame.extended = row.extended;
    frame.remote = row.kind == TraceRow::Kind::Remote;
    frame.rx = row.rx;
    frame.data = row.data;
    return frame;
}

// The way back for frames from a file: the remote flag is all there is to go by, so a row is
// either Remote or Data. The members are filled by position and must follow the order in TraceRow.
TraceRow toRow(const TraceFrame &frame) {
    return TraceRow{frame.timeUs,
                    frame.canId,
                    frame.rx,
                    frame.extended,
                    frame.remote ? TraceRow::Kind::Remote : TraceRow::Kind::Data,
                    frame.data,
                    {}};
}

constexpr int kRecordStatusMs = 500;

} // namespace

TraceDesk::TraceDesk(QWidget *window, LinkSwitch *link, LogPage *page)
    : QObject(window)
    , window(window)
    , page(page)
    , traceRecorder(new TraceRecorder(this))
    , traceLoader(new TraceLoader(this))
    , recordStatusTimer(new ReentrantTimer(this)) {
    // Qt's default coarse timer may be off by 5 percent, which would be 25 ms at this interval.
    recordStatusTimer->setTimerType(Qt::PreciseTimer);
    recordStatusTimer->setInterval(kRecordStatusMs);
    // The recorder sees every frame read, of any type, before any slot can
    // answer it, so the trace keeps the order of the bus.
    connect(link, &LinkSwitch::frameRead, this, &TraceDesk::recordReadFrame);
    // Qt calls the slots of a signal in the order they were connected; that is why making the desk
    // early puts its slots first.
    connect(link, &LinkSwitch::frameWritten, this, &TraceDesk::recordWrittenFrame);
    // The adapter's clock may start afresh with a new connection, so its relation to the wall
    // clock must not be carried over from the last one.
    connect(link, &LinkSwitch::connected, this, [this] { adapterClock.reset(); });
    connect(page, &LogPage::requestStartRecording, this, &TraceDesk::onStartRecordingRequested);
    connect(page, &LogPage::requestStopRecording, this, &TraceDesk::onStopRecordingRequested);
    connect(page, &LogPage::requestExport, this, &TraceDesk::onExportRequested);
    connect(page, &LogPage::requestOpen, this, &TraceDesk::onOpenRequested);
    connect(traceRecorder, &TraceRecorder::finished, this, &TraceDesk::onRecordingFinished);
    connect(traceRecorder, &TraceRecorder::failed, this, &TraceDesk::onRecordingFailed);
    connect(traceLoader, &TraceLoader::loaded, this, &TraceDesk::onTraceLoaded);
    connect(recordStatusTimer, &QTimer::timeout, this, &TraceDesk::showRecordProgress);
}

// The adapter's status and error records are no frames of the bus: a trace
// file would show them as data frames. The page shows them, as what they are.
// Both see each frame as it is read, before any slot can answer it, so the
// page's trace keeps the order of the bus too.
void TraceDesk::recordReadFrame(const CanFrame &frame) {
    // The one place a read frame is stamped: the adapter's time, on the wall clock.
    const qint64 timeUs = adapterClock.wallTime(frame.timestampUs, TraceRecorder::nowUs());
    if (frame.isBusFrame())
        traceRecorder->record(true, frame.canId, frame.extended,
                              frame.kind == CanFrame::Kind::Remote, frame.data, timeUs);
    // The same stamp as in the recording, so page and file agree on when the frame came.
    page->appendRow(
        TraceRow{timeUs, frame.canId, true, frame.extended, rowKind(frame.kind), frame.data, {}});
}

void TraceDesk::recordWrittenFrame(uint canId, bool extended, const QByteArray &data) {
    // Taken once for both the recorder and the page; two readings would give the same frame two
    // times.
    const qint64 timeUs = TraceRecorder::nowUs();
    traceRecorder->record(false, canId, extended, false, data, timeUs);
    page->appendRow(TraceRow{timeUs, canId, false, extended, TraceRow::Kind::Data, data, {}});
}

void TraceDesk::onStartRecordingRequested(const QString &path) {
    QString error;
    // A failed start returns before the page or the timer is touched, so there is nothing to undo.
    if (!traceRecorder->start(path, error)) {
        MessageBoxes::warning(window, QStringLiteral("录制失败"), error);
        return;
    }
    page->setRecording(true);
    // Shown once by hand, as the timer's first tick only comes after 500 ms and the old status
    // would stand until then.
    showRecordProgress();
    recordStatusTimer->start();
}

void TraceDesk::onStopRecordingRequested() {
    traceRecorder->stop(); // the writer finishes in the background; finished() follows
    // The page is released without waiting for finished(), so the user can start the next
    // recording while this one is still being written.
    endRecordingView();
    // An interim text with the counts so far; onRecordingFinished() replaces it with the final
    // ones.
    page->setRecordStatus(
        QStringLiteral("正在保存 ") +
        TraceRecorder::statusText(traceRecorder->path(), traceRecorder->framesWritten(),
                                  traceRecorder->bytesWritten(), traceRecorder->framesDropped()));
}

void TraceDesk::endRecordingView() {
    recordStatusTimer->stop();
    page->setRecording(false);
}

void TraceDesk::showRecordProgress() {
    page->setRecordStatus(
        QStringLiteral("⏺ ") +
        TraceRecorder::statusText(traceRecorder->path(), traceRecorder->framesWritten(),
                                  traceRecorder->bytesWritten(), traceRecorder->framesDropped()));
}

void TraceDesk::onRecordingFinished(const QString &path, qint64 frames, qint64 bytes,
                                    qint64 dropped) {
    // Say A is stopped and B started before A is saved: A's finished() then finds B recording, and
    // going on would stop B's timer and show the page as idle.
    if (traceRecorder->isRecording())
        return; // an earlier recording; the page shows the one under way
    endRecordingView();
    page->setRecordStatus(QStringLiteral("已保存 ") +
                          TraceRecorder::statusText(path, frames, bytes, dropped));
}

void TraceDesk::onRecordingFailed(const QString &path, qint64 frames, const QString &reason) {
    // A newer recording may own the status line by now. The box below comes up in either case, as
    // it names the file it is about.
    if (!traceRecorder->isRecording())
        page->setRecordStatus(QStringLiteral("录制中断 ") +
                              TraceRecorder::statusText(path, frames, traceRecorder->bytesWritten(),
                                                        traceRecorder->framesDropped()));
    MessageBoxes::warning(window, QStringLiteral("录制失败"),
                          QStringLiteral("写入 %1 失败：%2\n录制已停止，文件中保存了 %3 帧。")
                              .arg(path, reason)
                              .arg(frames));
}

void TraceDesk::onExportRequested(const QString &path) {
    QList<TraceFrame> frames;
    for (const TraceRow &row : page->keptFrames()) {
        if (row.isFrame()) // the window's notes are no frames of the bus
            frames.append(toTraceFrame(row));
    }
    QString error;
    if (!TraceFile::write(path, frames, error)) {
        MessageBoxes::warning(window, QStringLiteral("导出失败"), error);
        return;
    }
    // Counts the frames handed to the writer, so the page's notes are not in the number.
    page->setRecordStatus(
        QStringLiteral("已导出 %1 帧到 %2").arg(frames.size()).arg(QFileInfo(path).fileName()));
}

void TraceDesk::onOpenRequested(const QString &path) {
    // A refusal means a file is still being read; path() then names that one, not the file just
    // asked for.
    if (!traceLoader->load(path, LogPage::kMaxFrames))
        MessageBoxes::information(window, QStringLiteral("打开文件"),
                                  QStringLiteral("正在读取 %1，请稍候。").arg(traceLoader->path()));
}

void TraceDesk::onTraceLoaded() {
    // The signal carries no data, so the result is fetched here. On an error the page keeps the
    // rows it was showing.
    const TraceFile::ReadResult result = traceLoader->result();
    if (!result.error.isEmpty()) {
        MessageBoxes::warning(window, QStringLiteral("打开失败"), result.error);
        return;
    }
    QList<TraceRow> rows;
    rows.reserve(result.frames.size());
    for (const TraceFrame &frame : result.frames)
        rows.append(toRow(frame));
    // The loader was given kMaxFrames as its limit, so the total is passed along with the rows:
    // the file may hold more frames than are shown.
    page->showFileFrames(traceLoader->path(), rows, result.total);
}
