#include "tracefile.h"

#include "traceparser.h"
#include "tracewriter.h"

#include <QFile>
#include <QSaveFile>

#include <deque>

namespace TraceFile {

ReadResult read(const QString &path, int maxFrames, const std::atomic<bool> *cancel) {
    ReadResult result;
    TraceFormat format;
    if (!traceFormatForPath(path, format)) {
        result.error = QStringLiteral("不支持的文件类型：%1（应为 .log、.trc 或 .csv）").arg(path);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("无法打开 %1：%2").arg(path, file.errorString());
        return result;
    }
    TraceParser parser(format);
    std::deque<TraceFrame> newest;
    TraceFrame frame;
    QString error;
    for (qint64 lineNumber = 1; !file.atEnd(); ++lineNumber) {
        if (cancel && cancel->load())
            return {};
        const QByteArray line = file.readLine();
        switch (parser.parse(line, frame, error)) {
        case TraceParser::Result::Skipped:
            continue;
        case TraceParser::Result::Error:
            result.error = QStringLiteral("%1 第 %2 行无法解析：%3\n%4")
                               .arg(path)
                               .arg(lineNumber)
                               .arg(QString::fromUtf8(line.trimmed().left(120)), error);
            return result;
        case TraceParser::Result::Frame:
            ++result.total;
            newest.push_back(frame);
            if (newest.size() > std::size_t(maxFrames))
                newest.pop_front();
        }
    }
    result.frames = QList<TraceFrame>(newest.begin(), newest.end());
    return result;
}

bool write(const QString &path, const QList<TraceFrame> &frames, QString &error) {
    TraceFormat format;
    if (!traceFormatForPath(path, format)) {
        error = QStringLiteral("不支持的文件类型：%1（应为 .log、.trc 或 .csv）").arg(path);
        return false;
    }
    TraceWriter writer(format);
    QByteArray text = writer.header(frames.isEmpty() ? 0 : frames.first().timeUs);
    for (const TraceFrame &frame : frames)
        text += writer.line(frame);
    // All or nothing: a failed export leaves an earlier file of that name alone.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace TraceFile
