// Records frames to a trace file without blocking its caller: record() stamps
// the frame and puts it on a bounded queue; a writer thread takes the queue in
// batches, turns them into whole lines and writes them. A failed write stops
// the recording, cuts the file back to its last whole batch and reports once.
#pragma once

#include "traceformat.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TraceRecorder : public QObject {
    Q_OBJECT

public:
    // Frames held while the disk lags: about two minutes of a full bus.
    static constexpr std::size_t kQueueCapacity = std::size_t(1) << 20;

    explicit TraceRecorder(QObject *parent = nullptr);
    ~TraceRecorder() override;

    // Creates (or replaces) the file; false with `error` naming it.
    bool start(const QString &path, QString &error);
    // Writes what is queued and closes the file.
    void stop();
    bool isRecording() const { return active; }
    QString path() const { return file.fileName(); }

    // Callable at any rate from the thread that started the recording; does
    // nothing while no recording runs.
    void record(bool rx, uint canId, bool extended, const QByteArray &data);

    qint64 framesWritten() const { return written.load(); }
    qint64 bytesWritten() const { return bytes.load(); }
    qint64 framesDropped() const { return dropped.load(); }

signals:
    // The recording has stopped: the file holds `frames` whole frames.
    void failed(QString path, qint64 frames, QString reason);

private:
    struct Entry {
        qint64 timeUs;
        uint32_t canId;
        uint8_t length;
        bool rx;
        bool extended;
        char data[8];
    };

    void run(TraceFormat format);
    bool writeBatch(const QByteArray &text, qint64 frames);

    QFile file;
    std::thread writer;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Entry> queue; // guarded by mutex
    bool stopping = false;    // guarded by mutex
    std::atomic<bool> broken{false};
    std::atomic<qint64> written{0};
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> dropped{0};
    qint64 startUs = 0;
    bool active = false; // read and set by the starting thread only
};
