/*
 * Opens a path in two looks: stat() on the name turns away what is no regular file before anything
 * is opened, then fstat() on the descriptor judges what open() really got. Only after both does
 * adopt() pass the descriptor to the caller's QFile; until then the error paths here close it.
 * Failures come back as false with a reason for the user, built from errno, from the file mode or
 * from Qt's own error code. snapshot() stands apart and works on a file that is already open.
 */
#include "userfile.h"

#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFile {
namespace {

QString errnoText(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case ENOTDIR:
        return QStringLiteral("路径中有一段不是目录");
    case ELOOP:
        return QStringLiteral("符号链接层数过多");
    case ENAMETOOLONG:
        return QStringLiteral("路径过长");
    case EROFS:
        return QStringLiteral("文件系统只读");
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    // open() for writing reports this when a directory takes the path's place after stat(), so the
    // wording matches notRegular().
    case EISDIR:
        return QStringLiteral("不是普通文件（目录）");
    default:
        return QStringLiteral("系统错误：%1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("不是普通文件（目录）");
    if (S_ISFIFO(mode))
        return QStringLiteral("不是普通文件（命名管道）");
    if (S_ISSOCK(mode))
        return QStringLiteral("不是普通文件（套接字）");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("不是普通文件（设备）");
    return QStringLiteral("不是普通文件");
}

// Megabytes with at most one decimal, rounded up so that a file just over
// the limit never reads as the limit.
QString megabytes(qint64 bytes) {
    // Adding one less than the divisor rounds up: 64 MiB is 640 tenths and prints "64", while one
    // byte more gives (671088650 + 1048575) / 1048576 = 641 and prints "64.1".
    const qint64 tenths = (bytes * 10 + kMiB - 1) / kMiB;
    return QLocale::c().toString(double(tenths) / 10, 'f', tenths % 10 ? 1 : 0);
}

// The open file's own description, so a path swapped after the first look
// is judged by what was opened.
bool regularOfSize(int fd, qint64 maxBytes, qint64 &size, QString &reason) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = errnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = notRegular(st.st_mode);
        return false;
    }
    // A file of exactly maxBytes passes. `size` is written on success only.
    if (st.st_size > maxBytes) {
        reason = tooLarge(st.st_size, maxBytes);
        return false;
    }
    size = st.st_size;
    return true;
}

// Hands a descriptor to `file`, which closes it from then on.
bool adopt(QFile &file, int fd, const QString &path, QIODevice::OpenMode mode, QString &reason) {
    file.setFileName(path);
    // When this open fails the descriptor is closed here, so a caller returns the result as it is
    // and must not close it again.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        reason = errorText(file.error());
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

bool openForReading(QFile &file, const QString &path, qint64 maxBytes, qint64 &size,
                    QString &reason) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The kind is checked by name first because merely opening a device can have effects. The size
    // is left to fstat() on the open descriptor.
    if (::stat(name.constData(), &st) != 0) {
        reason = errnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = notRegular(st.st_mode);
        return false;
    }
    // Non-blocking: a FIFO put in the file's place since stat() opens at once
    // and is then refused instead of waiting for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = errnoText(errno);
        return false;
    }
    if (!regularOfSize(fd, maxBytes, size, reason)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(file, fd, path, QIODevice::ReadOnly, reason);
}

bool mayReplace(const QString &path, QString &reason) {
    struct stat st {};
    // A failing stat() counts as permission: the path may simply not exist yet, and a real
    // obstacle such as a missing parent directory is reported by the open() in openForWriting().
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = notRegular(st.st_mode);
        return false;
    }
    return true;
}

bool openForWriting(QFile &file, const QString &path, QIODevice::OpenMode extra, QString &reason) {
    if (!mayReplace(path, reason))
        return false;
    const QByteArray name = QFile::encodeName(path);
    // No O_TRUNC here, so a file refused further down keeps its content. With O_NONBLOCK a FIFO
    // that has no reader fails at once instead of waiting for one.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = errnoText(errno);
        return false;
    }
    qint64 size = 0;
    // The largest qint64 as the limit switches the size check off; only the check for a regular
    // file matters here.
    if (!regularOfSize(fd, std::numeric_limits<qint64>::max(), size, reason)) {
        ::close(fd);
        return false;
    }
    // Truncated only now that it is known to be a regular file.
    if (::ftruncate(fd, 0) != 0) {
        reason = errnoText(errno);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(file, fd, path, QIODevice::WriteOnly | extra, reason);
}

Snapshot snapshot(const QFile &file) {
    struct stat st {};
    // A failed fstat(), as on a closed file, yields the default size of -1. No real file has that
    // size, so the result differs from any snapshot that succeeded, but two failed ones compare
    // equal.
    if (::fstat(file.handle(), &st) != 0)
        return {};
    // Seconds and their fraction become one count of nanoseconds: 5 s and 7 ns give 5000000007, so
    // changes within the same second can still be told apart.
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QString tooLarge(qint64 bytes, qint64 maxBytes) {
    return QStringLiteral("文件过大（%1 MB，上限 %2 MB）")
        .arg(megabytes(bytes), megabytes(maxBytes));
}

QString errorText(QFileDevice::FileError error) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator; a value outside the cases reaches the last return.
    switch (error) {
    case QFileDevice::NoError:
        return QString();
    case QFileDevice::ReadError:
        return QStringLiteral("读取出错");
    case QFileDevice::WriteError:
        return QStringLiteral("写入出错");
    case QFileDevice::FatalError:
        return QStringLiteral("发生严重错误");
    case QFileDevice::ResourceError:
        return QStringLiteral("磁盘已满");
    case QFileDevice::OpenError:
        return QStringLiteral("无法打开");
    case QFileDevice::AbortError:
        return QStringLiteral("操作已中止");
    case QFileDevice::TimeOutError:
        return QStringLiteral("操作超时");
    case QFileDevice::UnspecifiedError:
        return QStringLiteral("未知错误");
    case QFileDevice::RemoveError:
        return QStringLiteral("无法删除");
    case QFileDevice::RenameError:
        return QStringLiteral("无法重命名");
    case QFileDevice::PositionError:
        return QStringLiteral("无法定位");
    case QFileDevice::ResizeError:
        return QStringLiteral("无法改变文件大小");
    case QFileDevice::PermissionsError:
        return QStringLiteral("没有访问权限");
    case QFileDevice::CopyError:
        return QStringLiteral("无法复制");
    }
    return QStringLiteral("未知错误");
}

} // namespace UserFile
