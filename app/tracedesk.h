// Bus traces on the CAN log page: the page's table of every frame the link
// reads and writes, in the order of the bus, recording them, exporting the
// page's frames and opening a trace file for reading.
// The desk owns the recorder, the loader and the timer that shows a
// recording's progress.
#pragma once

#include "adapterclock.h"

#include <QObject>
#include <QString>

struct CanFrame;
class LinkSwitch;
class LogPage;
class QTimer;
class QWidget;
class TraceLoader;
class TraceRecorder;

class TraceDesk : public QObject {
    Q_OBJECT

public:
    // `window` parents the boxes. The recorder sees every frame read and
    // written from now on, so the desk is made before anything else listens
    // to the link's writes.
    TraceDesk(QWidget *window, LinkSwitch *link, LogPage *page);

    TraceRecorder *recorder() const { return traceRecorder; }

private:
    void recordReadFrame(const CanFrame &frame);
    void recordWrittenFrame(uint canId, bool extended, const QByteArray &data);
    void onStartRecordingRequested(const QString &path);
    void onStopRecordingRequested();
    void showRecordProgress();
    void endRecordingView();
    void onRecordingFinished(const QString &path, qint64 frames, qint64 bytes, qint64 dropped);
    void onRecordingFailed(const QString &path, qint64 frames, const QString &reason);
    void onExportRequested(const QString &path);
    void onOpenRequested(const QString &path);
    void onTraceLoaded();

    QWidget *window;
    LogPage *page;
    TraceRecorder *traceRecorder;
    TraceLoader *traceLoader;
    QTimer *recordStatusTimer;
    // Received frames carry the adapter's time, so a batched drain records
    // the bus's spacing; written frames the wall clock when written.
    AdapterClock adapterClock;
};
