#include "tracerecorder.h"

#include "traceformat.h"
#include "traceframe.h"
#include "tracewriter.h"
#include "userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// The writer wakes this often; a batch is at most this old when written.
constexpr auto kBatchPeriod = std::chrono::milliseconds(20);

} // namespace

qint64 TraceRecorder::nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// One recording: its file, its queue and the thread that writes it.
struct TraceRecorder::Session {
    struct Entry {
        qint64 timeUs;
        uint32_t canId;
        uint8_t length;
        bool rx;
        bool extended;
        bool remote;
        char data[8];
    };

    Session(const QString &path, TraceFormat format, std::size_t capacity)
        : path(path)
        , format(format)
        , capacity(capacity) {}

    void run();
    bool writeBatch(const QByteArray &text, qint64 frames);

    const QString path;
    const TraceFormat format;
    const std::size_t capacity;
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
    qint64 startUs = TraceRecorder::nowUs();
    QString failure; // set by the writer before it ends
};

TraceRecorder::TraceRecorder(QObject *parent)
    : QObject(parent) {}

TraceRecorder::~TraceRecorder() {
    stop();
    for (const std::shared_ptr<Session> &session : writing)
        session->writer.join();
}

bool TraceRecorder::start(const QString &path, QString &error) {
    stop();
    TraceFormat format;
    if (!traceFormatForPath(path, format)) {
        error = QStringLiteral("不支持的文件类型：%1（应为 .log、.trc 或 .csv）").arg(path);
        return false;
    }
    // Truncating a file its last writer still fills would interleave both.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const std::shared_ptr<Session> &session : writing)
        if (QFileInfo(session->path).absoluteFilePath() == absolute) {
            error = QStringLiteral("上一次录制仍在写入 %1，请稍候再试").arg(path);
            return false;
        }
    auto session = std::make_shared<Session>(path, format, capacity);
    // Unbuffered: the writer batches already, and a failed write must leave
    // nothing in a buffer, or cutting the file back would flush it first.
    QString reason;
    if (!UserFile::openForWriting(session->file, path, QIODevice::Unbuffered, reason)) {
        error = QStringLiteral("无法创建 %1：%2").arg(path, reason);
        return false;
    }
    session->queue.reserve(std::min<std::size_t>(capacity, 4096));
    session->writer = std::thread([this, session] {
        session->run();
        // The recorder joins a writer only after this, so it is still there.
        QMetaObject::invokeMethod(
            this, [this, session] { ended(session); }, Qt::QueuedConnection);
    });
    writing.push_back(session);
    current = session;
    last = session;
    return true;
}

void TraceRecorder::stop() {
    if (!current)
        return;
    {
        std::lock_guard<std::mutex> lock(current->mutex);
        current->stopping = true;
    }
    current->wake.notify_one();
    current.reset();
}

void TraceRecorder::ended(const std::shared_ptr<Session> &session) {
    session->writer.join();
    session->file.close();
    writing.erase(std::find(writing.begin(), writing.end(), session));
    if (current == session)
        current.reset(); // a failed write ended it
    const QString path = session->path;
    emit finished(path, session->written, session->bytes, session->dropped);
    if (!session->failure.isEmpty())
        emit failed(path, session->written, session->failure);
}

QString TraceRecorder::path() const {
    return last ? last->path : QString();
}

qint64 TraceRecorder::framesWritten() const {
    return last ? last->written.load() : 0;
}

qint64 TraceRecorder::bytesWritten() const {
    return last ? last->bytes.load() : 0;
}

qint64 TraceRecorder::framesDropped() const {
    return last ? last->dropped.load() : 0;
}

void TraceRecorder::record(bool rx, uint canId, bool extended, bool remote, const QByteArray &data,
                           qint64 timeUs) {
    if (!current)
        return;
    Session::Entry entry{timeUs, canId, uint8_t(qMin<qsizetype>(data.size(), 8)), rx, extended,
                         remote, {}};
    std::memcpy(entry.data, data.constData(), entry.length);
    std::lock_guard<std::mutex> lock(current->mutex);
    if (current->broken)
        return;
    if (current->queue.size() >= current->capacity) {
        ++current->dropped;
        return;
    }
    current->queue.push_back(entry);
}

void TraceRecorder::Session::run() {
    TraceWriter lines(format);
    if (!writeBatch(lines.header(startUs), 0))
        return;
    std::vector<Entry> batch;
    TraceFrame frame;
    for (bool last = false; !last;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, kBatchPeriod, [this] { return stopping; });
            last = stopping;
            batch.swap(queue);
        }
        if (batch.empty())
            continue;
        QByteArray text;
        text.reserve(qsizetype(batch.size()) * 64);
        for (const Entry &entry : batch) {
            frame.timeUs = entry.timeUs;
            frame.canId = entry.canId;
            frame.extended = entry.extended;
            frame.remote = entry.remote;
            frame.rx = entry.rx;
            frame.data = QByteArray(entry.data, entry.length);
            text += lines.line(frame);
        }
        if (!writeBatch(text, qint64(batch.size())))
            return;
        batch.clear();
    }
}

// Whole lines or nothing: a short or failed write is cut back to the last
// batch that reached the disk, so the file stays readable.
bool TraceRecorder::Session::writeBatch(const QByteArray &text, qint64 frames) {
    const qint64 kept = bytes.load();
    // A short write is followed up, so that a full disk says so (the write
    // that finds no room at all is the one that reports why).
    qint64 done = 0;
    for (qint64 n = 0; done < text.size(); done += n) {
        n = file.write(text.constData() + done, text.size() - done);
        if (n <= 0)
            break;
    }
    if (done == text.size()) {
        bytes += text.size();
        written += frames;
        return true;
    }
    failure = file.error() == QFileDevice::NoError ? UserFile::errorText(QFileDevice::WriteError)
                                                   : UserFile::errorText(file.error());
    if (!file.resize(kept))
        qWarning("[TraceRecorder] cannot cut %s back to whole lines: %s", qPrintable(path),
                 qPrintable(file.errorString()));
    std::lock_guard<std::mutex> lock(mutex);
    broken = true;
    queue.clear();
    return false;
}

QString TraceRecorder::statusText(const QString &path, qint64 frames, qint64 bytes,
                                  qint64 dropped) {
    const QLocale c = QLocale::c();
    QString text =
        QStringLiteral("%1 · %2 帧 · %3")
            .arg(QFileInfo(path).fileName(), c.toString(frames), c.formattedDataSize(bytes));
    if (dropped > 0)
        text += QStringLiteral(" · 丢失 %1 帧").arg(c.toString(dropped));
    return text;
}
