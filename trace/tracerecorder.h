// Records frames to a trace file without blocking its caller: record() puts
// the frame with the time it is given on a bounded queue; a writer thread takes the queue in
// batches, turns them into whole lines and writes them. A failed write stops
// the recording, cuts the file back to its last whole batch and reports once.
// Stopping does not wait for the writer either: it writes what is queued in
// the background and finished() follows.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

class TraceRecorder : public QObject {
    Q_OBJECT

public:
    // Frames held while the disk lags: about two minutes of a full bus.
    static constexpr std::size_t kQueueCapacity = std::size_t(1) << 20;

    explicit TraceRecorder(QObject *parent = nullptr);
    // For recordings started from now on (tests make it small).
    void setQueueCapacity(std::size_t frames) { capacity = frames; }
    // Waits for every writer to write what it holds.
    ~TraceRecorder() override;

    // Creates (or replaces) the file, which must be a regular file if it
    // exists; false with `error` naming it.
    bool start(const QString &path, QString &error);
    // Ends the recording; returns at once.
    void stop();
    bool isRecording() const { return current != nullptr; }

    // Callable at any rate from the thread that started the recording; does
    // nothing while no recording runs. `timeUs`: µs since 1970.
    void record(bool rx, uint canId, bool extended, bool remote, const QByteArray &data,
                qint64 timeUs);
    // The wall clock, in the unit of record().
    static qint64 nowUs();
    // "name · 1,234 帧 · 56 KB", and what the full queue lost, if anything:
    // how the window and the command line tell of a recording.
    static QString statusText(const QString &path, qint64 frames, qint64 bytes, qint64 dropped);

    // Of the recording under way, or else of the last one.
    QString path() const;
    qint64 framesWritten() const;
    qint64 bytesWritten() const;
    qint64 framesDropped() const; // frames the full queue had no room for

signals:
    // A recording's writer has ended and closed its file.
    void finished(QString path, qint64 frames, qint64 bytes, qint64 dropped);
    // After finished(), when a write failed: the file holds `frames` whole frames.
    void failed(QString path, qint64 frames, QString reason);

private:
    struct Session;

    void ended(const std::shared_ptr<Session> &session);

    std::shared_ptr<Session> current;              // recording now
    std::shared_ptr<Session> last;                 // current, or the last one
    std::vector<std::shared_ptr<Session>> writing; // writers not yet ended
    std::size_t capacity = kQueueCapacity;
};
