#include "tracerecorder.h"

#include "traceframe.h"
#include "tracewriter.h"

#include <chrono>
#include <cstring>

namespace {

// The writer wakes this often; a batch is at most this old when written.
constexpr auto kBatchPeriod = std::chrono::milliseconds(20);

qint64 nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

TraceRecorder::TraceRecorder(QObject *parent)
    : QObject(parent) {}

TraceRecorder::~TraceRecorder() {
    stop();
}

bool TraceRecorder::start(const QString &path, QString &error) {
    stop();
    TraceFormat format;
    if (!traceFormatForPath(path, format)) {
        error = QStringLiteral("不支持的文件类型：%1（应为 .log、.trc 或 .csv）").arg(path);
        return false;
    }
    file.setFileName(path);
    // Unbuffered: the writer batches already, and a failed write must leave
    // nothing in a buffer, or cutting the file back would flush it first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = QStringLiteral("无法创建 %1：%2").arg(path, file.errorString());
        return false;
    }
    written = 0;
    bytes = 0;
    dropped = 0;
    broken = false;
    stopping = false;
    queue.clear();
    queue.reserve(4096);
    startUs = nowUs();
    writer = std::thread(&TraceRecorder::run, this, format);
    active = true;
    return true;
}

void TraceRecorder::stop() {
    active = false;
    if (!writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    writer.join();
    file.close();
}

void TraceRecorder::record(bool rx, uint canId, bool extended, const QByteArray &data) {
    if (!active)
        return;
    Entry entry{nowUs(), canId, uint8_t(qMin<qsizetype>(data.size(), 8)), rx, extended, {}};
    std::memcpy(entry.data, data.constData(), entry.length);
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.size() >= kQueueCapacity || broken) {
        dropped += broken ? 0 : 1;
        return;
    }
    queue.push_back(entry);
}

void TraceRecorder::run(TraceFormat format) {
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
bool TraceRecorder::writeBatch(const QByteArray &text, qint64 frames) {
    const qint64 kept = bytes.load();
    if (file.write(text) == text.size()) {
        bytes += text.size();
        written += frames;
        return true;
    }
    const QString reason = file.errorString();
    if (!file.resize(kept))
        qWarning("[TraceRecorder] cannot cut %s back to whole lines: %s",
                 qPrintable(file.fileName()), qPrintable(file.errorString()));
    {
        std::lock_guard<std::mutex> lock(mutex);
        broken = true;
        queue.clear();
    }
    emit failed(file.fileName(), written.load(), reason);
    return false;
}
