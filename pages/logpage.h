// The CAN log page: a trace table of every frame the link reads and writes
// (时间 / Δt / 方向 / ID / 类型 / DLC / 数据 / 含义), newest at the bottom, and a
// per-identifier summary ("按ID汇总"). The filter shows or (after "!") hides a
// list of identifiers; ⏸ holds both views while frames go on being kept and
// counted. It also shows a trace file opened for reading (live frames are kept
// but not shown meanwhile) and requests the recording, export and opening of
// trace files, whose names it asks for.
//
// The page keeps the most recent kMaxFrames frames, so that a changed filter
// or the end of a pause can show them. Frames reach the views in batches, at
// most every kFlushIntervalMs, so a fully loaded bus costs one insertion per
// batch.
#pragma once

#include "tracemodel.h"
#include "transmitlist.h"
#include "typedtext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>

QT_BEGIN_NAMESPACE
namespace Ui {
class LogPage;
}
class QTableView;
QT_END_NAMESPACE

class IdSummaryModel;

class LogPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxFrames = 50000;
    static constexpr int kFlushIntervalMs = 200;

    explicit LogPage(QWidget *parent = nullptr);
    ~LogPage() override;

    // A line of the window about a standard frame: with a note (a command
    // left unanswered) a note row, without one the frame itself.
    void appendFrame(const QString &direction, uint canId, const QByteArray &data,
                     const QString &note);
    // A frame as the link read or wrote it.
    void appendRow(TraceRow row);

    // The rows kept now (live or of the opened file), oldest first.
    QList<TraceRow> keptFrames() const;

    // The record button reads "⏹ 停止" while recording; `status` is the text
    // beside it (file, frames, size).
    void setRecording(bool recording);
    void setRecordStatus(const QString &status);

    // Shows the frames of a file instead of the live ones, under a banner
    // naming it; `total` is the number of frames in the file.
    void showFileFrames(const QString &path, const QList<TraceRow> &rows, qint64 total);
    void showLive();
    bool isShowingFile() const { return showingFile; }
    bool isPaused() const { return paused; }

    // Below the log, on its own: the frames the user sends by row.
    TransmitList *transmitList() const;

signals:
    void requestStartRecording(QString path);
    void requestStopRecording();
    void requestExport(QString path);
    void requestOpen(QString path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onRecordClicked();
    void onExportClicked();
    void onOpenClicked();
    QString askSavePath(const QString &title);
    void flush();
    void clear();
    void onFilterEdited(const QString &text);
    void onPauseToggled(bool on);
    void onSummaryToggled(bool on);
    void rebuild();
    IdSummaryModel *shownSummary() const;
    void sizeColumns();

    std::unique_ptr<Ui::LogPage> ui;
    TraceModel *trace;
    IdSummaryModel *liveSummary;
    IdSummaryModel *fileSummary;
    std::deque<TraceRow> frames;     // live
    std::deque<TraceRow> fileFrames; // of the opened file
    bool showingFile = false;
    bool recording = false;
    bool paused = false;
    qint64 sincePause = 0;   // frames kept while paused
    std::size_t pending = 0; // newest frames not yet shown
    TypedText::IdFilter filter;
    QTimer flushTimer;
};
