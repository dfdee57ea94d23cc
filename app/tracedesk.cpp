#include "tracedesk.h"

#include "linkswitch.h"
#include "logpage.h"
#include "messageboxes.h"
#include "reentranttimer.h"
#include "tracefile.h"
#include "traceloader.h"
#include "tracerecorder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QWidget>

namespace {

// A log line keeps no frame type: identifiers beyond the standard range are
// extended.
constexpr uint kMaxStandardId = 0x7FF;

// "name · 1,234 帧 · 56 KB", and what the full queue lost, if anything.
QString recordStatus(const QString &path, qint64 frames, qint64 bytes, qint64 dropped) {
    const QLocale c = QLocale::c();
    QString text =
        QStringLiteral("%1 · %2 帧 · %3")
            .arg(QFileInfo(path).fileName(), c.toString(frames), c.formattedDataSize(bytes));
    if (dropped > 0)
        text += QStringLiteral(" · 丢失 %1 帧").arg(c.toString(dropped));
    return text;
}

TraceFrame toTraceFrame(const FrameLogLine &line, const QDate &day) {
    TraceFrame frame;
    frame.timeUs = QDateTime(day, line.time).toMSecsSinceEpoch() * 1000;
    frame.canId = line.canId;
    frame.extended = line.canId > kMaxStandardId;
    frame.rx = line.rx;
    frame.data = line.data;
    return frame;
}

FrameLogLine toLogLine(const TraceFrame &frame) {
    const QTime time = QDateTime::fromMSecsSinceEpoch(frame.timeUs / 1000).time();
    return {time, frame.rx, frame.canId, frame.data, QString()};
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
    recordStatusTimer->setTimerType(Qt::PreciseTimer);
    recordStatusTimer->setInterval(kRecordStatusMs);
    // The recorder sees every frame read, of any type, before any slot can
    // answer it, so the trace keeps the order of the bus.
    connect(link, &LinkSwitch::frameRead, this, &TraceDesk::recordReadFrame);
    connect(link, &LinkSwitch::frameWritten, this, &TraceDesk::recordWrittenFrame);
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
// file would show them as data frames.
void TraceDesk::recordReadFrame(const CanFrame &frame) {
    if (frame.kind != CanFrame::Kind::Other)
        traceRecorder->record(true, frame.canId, frame.extended,
                              frame.kind == CanFrame::Kind::Remote, frame.data);
}

void TraceDesk::recordWrittenFrame(uint canId, bool extended, const QByteArray &data) {
    traceRecorder->record(false, canId, extended, false, data);
}

void TraceDesk::onStartRecordingRequested(const QString &path) {
    QString error;
    if (!traceRecorder->start(path, error)) {
        MessageBoxes::warning(window, QStringLiteral("录制失败"), error);
        return;
    }
    page->setRecording(true);
    showRecordProgress();
    recordStatusTimer->start();
    emit coalescingAllowed(false);
}

void TraceDesk::onStopRecordingRequested() {
    traceRecorder->stop(); // the writer finishes in the background; finished() follows
    endRecordingView();
    page->setRecordStatus(QStringLiteral("正在保存 ") +
                          recordStatus(traceRecorder->path(), traceRecorder->framesWritten(),
                                       traceRecorder->bytesWritten(),
                                       traceRecorder->framesDropped()));
}

void TraceDesk::endRecordingView() {
    emit coalescingAllowed(true);
    recordStatusTimer->stop();
    page->setRecording(false);
}

void TraceDesk::showRecordProgress() {
    page->setRecordStatus(QStringLiteral("⏺ ") + recordStatus(traceRecorder->path(),
                                                                traceRecorder->framesWritten(),
                                                                traceRecorder->bytesWritten(),
                                                                traceRecorder->framesDropped()));
}

void TraceDesk::onRecordingFinished(const QString &path, qint64 frames, qint64 bytes,
                                    qint64 dropped) {
    if (traceRecorder->isRecording())
        return; // an earlier recording; the page shows the one under way
    endRecordingView();
    page->setRecordStatus(QStringLiteral("已保存 ") + recordStatus(path, frames, bytes, dropped));
}

void TraceDesk::onRecordingFailed(const QString &path, qint64 frames, const QString &reason) {
    if (!traceRecorder->isRecording())
        page->setRecordStatus(QStringLiteral("录制中断 ") +
                              recordStatus(path, frames, traceRecorder->bytesWritten(),
                                           traceRecorder->framesDropped()));
    MessageBoxes::warning(window, QStringLiteral("录制失败"),
                          QStringLiteral("写入 %1 失败：%2\n录制已停止，文件中保存了 %3 帧。")
                              .arg(path, reason)
                              .arg(frames));
}

void TraceDesk::onExportRequested(const QString &path) {
    const QDate today = QDate::currentDate();
    QList<TraceFrame> frames;
    for (const FrameLogLine &line : page->keptFrames())
        frames.append(toTraceFrame(line, today));
    QString error;
    if (!TraceFile::write(path, frames, error)) {
        MessageBoxes::warning(window, QStringLiteral("导出失败"), error);
        return;
    }
    page->setRecordStatus(
        QStringLiteral("已导出 %1 帧到 %2").arg(frames.size()).arg(QFileInfo(path).fileName()));
}

void TraceDesk::onOpenRequested(const QString &path) {
    if (!traceLoader->load(path, LogPage::kMaxFrames))
        MessageBoxes::information(window, QStringLiteral("打开文件"),
                                  QStringLiteral("正在读取 %1，请稍候。").arg(traceLoader->path()));
}

void TraceDesk::onTraceLoaded() {
    const TraceFile::ReadResult result = traceLoader->result();
    if (!result.error.isEmpty()) {
        MessageBoxes::warning(window, QStringLiteral("打开失败"), result.error);
        return;
    }
    QList<FrameLogLine> lines;
    lines.reserve(result.frames.size());
    for (const TraceFrame &frame : result.frames)
        lines.append(toLogLine(frame));
    page->showFileFrames(traceLoader->path(), lines, result.total);
}
