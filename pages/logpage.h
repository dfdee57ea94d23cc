// The CAN log page: one coloured line per received frame, newest at the
// bottom, optionally filtered by identifier. It also shows a trace file opened
// for reading (live frames are kept but not shown meanwhile) and requests the
// recording, export and opening of trace files, whose names it asks for.
//
// The page keeps the most recent kMaxFrames frames (so a changed filter can be
// applied to them) and shows at most that many lines. Frames reach the view
// in batches, at most every kFlushIntervalMs, so that a fully loaded bus
// (thousands of frames per second) costs one update of the view per batch.
#pragma once

#include "framelogview.h"
#include "transmitlist.h"

#include <QByteArray>
#include <QList>
#include <QSet>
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
QT_END_NAMESPACE

class LogPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxFrames = 10000;
    static constexpr int kFlushIntervalMs = 100;

    explicit LogPage(QWidget *parent = nullptr);
    ~LogPage() override;

    void appendFrame(const QString &direction, uint canId, const QByteArray &data,
                     const QString &note);
    // The same with the time the caller read once for a whole batch of frames.
    void appendFrame(const QString &direction, uint canId, const QByteArray &data,
                     const QString &note, QTime time);

    // The frames shown now (live or of the opened file), oldest first.
    QList<FrameLogLine> keptFrames() const;

    // The record button reads "⏹ 停止" while recording; `status` is the text
    // beside it (file, frames, size).
    void setRecording(bool recording);
    void setRecordStatus(const QString &status);

    // Shows the frames of a file instead of the live ones, under a banner
    // naming it; `total` is the number of frames in the file.
    void showFileFrames(const QString &path, const QList<FrameLogLine> &lines, qint64 total);
    void showLive();
    bool isShowingFile() const { return showingFile; }

    // Below the log, on its own: the frames the user sends by row.
    TransmitList *transmitList() const;

signals:
    void requestStartRecording(QString path);
    void requestStopRecording();
    void requestExport(QString path);
    void requestOpen(QString path);

private:
    void onRecordClicked();
    void onExportClicked();
    void onOpenClicked();
    QString askSavePath(const QString &title);
    void flush();
    void clear();
    void onFilterEdited(const QString &text);
    void rerender();
    bool passesFilter(const FrameLogLine &entry) const;

    std::unique_ptr<Ui::LogPage> ui;
    std::deque<FrameLogLine> frames;     // live
    std::deque<FrameLogLine> fileFrames; // of the opened file
    bool showingFile = false;
    bool recording = false;
    std::size_t pending = 0; // newest frames not yet shown
    QSet<uint> filterIds;    // empty: every frame
    QTimer flushTimer;
};
