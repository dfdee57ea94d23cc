/*
 * Moves whole traces between disk and frame lists. read() feeds the lines in file order to one
 * parser and keeps the latest frames in a deque; they reach the result only after the checks for a
 * read error and a changed file have passed. write() builds the complete text in memory and then
 * replaces the target in one step. Failures come back as text, not as exceptions.
 */
#include "tracefile.h"

#include "traceparser.h"
#include "tracewriter.h"
#include "userfile.h"

#include <QFile>
#include <QSaveFile>

#include <deque>

namespace TraceFile {

namespace {

const QByteArray kUtf8Bom = "\xEF\xBB\xBF";

QString unsupported(const QString &path) {
    return QStringLiteral("不支持的文件类型：%1（应为 .log、.trc 或 .csv）").arg(path);
}

// The next line, its end of line included, or a null array when it is longer
// than any trace line may be.
QByteArray boundedLine(QFile &file) {
    // Two bytes over the limit leave room for the newline and one excess byte: 4096 bytes plus a
    // newline pass, a 4097th content byte gives the line away as too long.
    QByteArray line = file.readLine(kMaxLineBytes + 2);
    const qsizetype content = line.size() - (line.endsWith('\n') ? 1 : 0);
    return content > kMaxLineBytes ? QByteArray() : line;
}

} // namespace

ReadResult read(const QString &path, int maxFrames, const GoOn &goOn) {
    ReadResult result;
    TraceFormat format;
    if (!traceFormatForPath(path, format)) {
        result.error = unsupported(path);
        return result;
    }
    QFile file;
    qint64 size = 0;
    QString reason;
    if (!UserFile::openForReading(file, path, kMaxFileBytes, size, reason)) {
        result.error = QStringLiteral("无法打开 %1：%2").arg(path, reason);
        return result;
    }
    const UserFile::Snapshot opened = UserFile::snapshot(file);
    TraceParser parser(format);
    std::deque<TraceFrame> newest;
    TraceFrame frame;
    QString error;
    qint64 consumed = 0;
    for (qint64 lineNumber = 1; consumed < size && !file.atEnd(); ++lineNumber) {
        if (goOn && !goOn())
            return {};
        QByteArray line = boundedLine(file);
        if (line.isNull()) {
            result.error = QStringLiteral("%1 第 %2 行过长（超过 %3 字节），不是跟踪文件")
                               .arg(path)
                               .arg(lineNumber)
                               .arg(kMaxLineBytes);
            return result;
        }
        // Counted before the byte order mark is cut off, because the total must match the size on
        // disk below.
        consumed += line.size();
        if (lineNumber == 1 && line.startsWith(kUtf8Bom))
            line.remove(0, kUtf8Bom.size());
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
            // With maxFrames 3, the fourth frame pushes out the first; `total` still counts all
            // four.
            if (newest.size() > std::size_t(maxFrames))
                newest.pop_front();
        }
    }
    // Tested before the byte count, since a failed read also leaves `consumed` short and would be
    // reported as a changed file.
    if (file.error() != QFileDevice::NoError) {
        result = {};
        result.error =
            QStringLiteral("读取 %1 失败：%2").arg(path, UserFile::errorText(file.error()));
        return result;
    }
    // A file that grew in the middle of its last line makes `consumed` exceed `size`. A rewrite of
    // equal length leaves the count right, so the snapshots are compared too.
    if (consumed != size || !(UserFile::snapshot(file) == opened)) {
        result = {};
        result.error =
            QStringLiteral("%1 在读取时被修改，读到的内容不完整，请在它写完后重新打开").arg(path);
        return result;
    }
    result.frames = QList<TraceFrame>(newest.begin(), newest.end());
    return result;
}

bool write(const QString &path, const QList<TraceFrame> &frames, QString &error) {
    TraceFormat format;
    if (!traceFormatForPath(path, format)) {
        error = unsupported(path);
        return false;
    }
    QString reason;
    if (!UserFile::mayReplace(path, reason)) {
        error = QStringLiteral("无法写入 %1：%2").arg(path, reason);
        return false;
    }
    TraceWriter writer(format);
    QByteArray text = writer.header(frames.isEmpty() ? 0 : frames.first().timeUs);
    for (const TraceFrame &frame : frames)
        text += writer.line(frame);
    // All or nothing: a failed export leaves an earlier file of that name alone.
    QSaveFile file(path);
    // The order matters: commit() runs only after a complete write, and without it QSaveFile
    // discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("无法写入 %1：%2").arg(path, UserFile::errorText(file.error()));
        return false;
    }
    return true;
}

} // namespace TraceFile
