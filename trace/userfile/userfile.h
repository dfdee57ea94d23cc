// Files a user names (a firmware image, a trace to open, a recording
// target), opened so that no choice of path can hang or exhaust the program:
// only a regular file (a symlink counts as what it points to) of a size the
// caller can hold. A FIFO is never opened for blocking, a device or a
// directory never read. Every refusal says why, in the user's words.
#pragma once

#include <QFile>
#include <QString>

namespace UserFile {

constexpr qint64 kMiB = qint64(1) << 20;

// Opens `path` read-only. On success `file` is open and `size` is its size
// when opened; otherwise `reason` says why not ("不是普通文件（命名管道）",
// "文件过大（2048 MB，上限 64 MB）", …).
bool openForReading(QFile &file, const QString &path, qint64 maxBytes, qint64 &size,
                    QString &reason);

// False with `reason` when `path` exists and is no regular file: a file to
// be written may replace a regular file only.
bool mayReplace(const QString &path, QString &reason);

// Creates or truncates `path` for writing; a path that exists must be a
// regular file. `extra` adds open flags (e.g. Unbuffered).
bool openForWriting(QFile &file, const QString &path, QIODevice::OpenMode extra, QString &reason);

// What tells an open file's content apart from a later one: a file whose
// snapshot differs from the one taken when it was opened was changed.
struct Snapshot {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const Snapshot &o) const {
        return size == o.size && modifiedNs == o.modifiedNs;
    }
};
Snapshot snapshot(const QFile &file);

// "文件过大（%1 MB，上限 %2 MB）"
QString tooLarge(qint64 bytes, qint64 maxBytes);
// What a failed read or write of a file means, for the user.
QString errorText(QFileDevice::FileError error);

} // namespace UserFile
