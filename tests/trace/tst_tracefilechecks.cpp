// Files a user may name as a trace, made here as a hostile user would: each
// is refused at once with its reason, none is read without bound, a file
// that changes while it is read is reported, and a load is let go of at once.
#include "tracefile.h"
#include "traceloader.h"
#include "tracerecorder.h"
#include "userfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The last three are regular files and get past a check of the file's type; the size limit or the
// line limit has to stop them.
enum class Kind { Missing, Fifo, DevZero, Directory, Sparse2G, NoNewline, LongLine };

// Makes `path` what `kind` says.
bool make(Kind kind, const QString &path) {
    QFile file(path);
    switch (kind) {
    case Kind::Missing:
        return true;
    case Kind::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case Kind::DevZero:
        // The path is a link, yet the expected reason speaks of a device, so the check has to look
        // at what the link points to.
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case Kind::Directory:
        return QDir().mkdir(path);
    case Kind::Sparse2G:
        // resize() without writing leaves a hole, so the file takes next to no space where the
        // file system supports it. qint64(2) << 30 is 2147483648 bytes, 2048 MB; in a 32-bit int
        // the shift would overflow.
        return file.open(QIODevice::WriteOnly) && file.resize(qint64(2) << 30);
    case Kind::NoNewline: // 500 MB of zeros, sparse
        // 500 << 20 is 524288000 bytes, below the 1024 MB limit. The size check lets it through,
        // and the line limit has to end the read.
        return file.open(QIODevice::WriteOnly) && file.resize(qint64(500) << 20);
    case Kind::LongLine:
        return file.open(QIODevice::WriteOnly) &&
               file.write("(1702000000.000001) can0 181#00 R\n") > 0 &&
               file.write(QByteArray(TraceFile::kMaxLineBytes + 1, ' ') + "\n") > 0;
    }
    return false;
}

// A suffix other than log and csv gives the .trc text. The first frame is 0x181 with the bytes 00
// 11 in all three; ABE= is their base64 form.
QByteArray sample(const QString &suffix) {
    if (suffix == QLatin1String("log"))
        return "(1702000000.000001) can0 181#0011 R\n(1702000000.000002) can0 12345678#R T\n";
    if (suffix == QLatin1String("csv"))
        return "timestamp,arbitration_id,extended,remote,error,dlc,data\n"
               "1702000000.000001,0x181,0,0,0,2,ABE=\n";
    return ";$FILEVERSION=2.1\n;$STARTTIME=45268.07407550296\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n"
           "      1         1.500 DT  1     0181 Rx -  2    00 11\n";
}

bool write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// addColumn() and QFETCH need the enum known as a metatype. The macro specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestTraceFileChecks : public QObject {
    Q_OBJECT

private slots:
    void hostileFilesAreRefusedAtOnce_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << Kind::Missing << QStringLiteral("文件不存在");
        QTest::newRow("fifo") << Kind::Fifo << QStringLiteral("不是普通文件（命名管道）");
        QTest::newRow("symlink to /dev/zero")
            << Kind::DevZero << QStringLiteral("不是普通文件（设备）");
        QTest::newRow("directory") << Kind::Directory << QStringLiteral("不是普通文件（目录）");
        QTest::newRow("2 GB sparse")
            << Kind::Sparse2G << QStringLiteral("文件过大（2048 MB，上限 1024 MB）");
        QTest::newRow("500 MB without a newline")
            << Kind::NoNewline << QStringLiteral("第 1 行过长（超过 4096 字节）");
        QTest::newRow("a long line") << Kind::LongLine << QStringLiteral("第 2 行过长");
    }
    void hostileFilesAreRefusedAtOnce() {
        QFETCH(Kind, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hostile.log"));
        // For Kind::Missing this succeeds without creating anything.
        QVERIFY(make(kind, path));
        // One bound for all kinds, whatever the file's size. A reader that opened the FIFO and
        // waited for a writer would not even come back to be measured.
        QElapsedTimer clock;
        clock.start();
        const TraceFile::ReadResult read = TraceFile::read(path, 10);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(read.error.contains(path) && read.error.contains(reason), qPrintable(read.error));
        QVERIFY(read.frames.isEmpty());
    }

    // A recording or export target that exists must be a regular file;
    // opening a FIFO for writing would wait for a reader.
    void aTargetThatIsNoRegularFileIsRefused_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << Kind::Fifo << QStringLiteral("不是普通文件（命名管道）");
        QTest::newRow("symlink to /dev/zero")
            << Kind::DevZero << QStringLiteral("不是普通文件（设备）");
        QTest::newRow("directory") << Kind::Directory << QStringLiteral("不是普通文件（目录）");
    }
    void aTargetThatIsNoRegularFileIsRefused() {
        QFETCH(Kind, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target.log"));
        QVERIFY(make(kind, path));
        TraceRecorder recorder;
        QString error;
        QVERIFY(!recorder.start(path, error));
        QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
        QVERIFY(!recorder.isRecording());
        // Nor is it replaced by an export.
        QString exportError;
        // The frame list is empty: the refusal depends on the target, not on what would be
        // written.
        QVERIFY(!TraceFile::write(path, {}, exportError));
        QVERIFY2(exportError.contains(path) && exportError.contains(reason),
                 qPrintable(exportError));
        // isFile() follows links, so the link to /dev/zero gives false. An export that had put a
        // new file in the target's place would make it true.
        QVERIFY(!QFileInfo(path).isFile());
    }

    void aByteOrderMarkIsAccepted_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("log") << QStringLiteral("log");
        QTest::newRow("trc") << QStringLiteral("trc");
        QTest::newRow("csv") << QStringLiteral("csv");
    }
    void aByteOrderMarkIsAccepted() {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.") + suffix);
        const QString marked = dir.filePath(QStringLiteral("marked.") + suffix);
        QVERIFY(write(plain, sample(suffix)));
        // These three bytes are the UTF-8 byte order mark. A parser that took them as part of the
        // first line would see a wrong first character there.
        QVERIFY(write(marked, "\xEF\xBB\xBF" + sample(suffix)));
        const TraceFile::ReadResult expected = TraceFile::read(plain, 10);
        const TraceFile::ReadResult read = TraceFile::read(marked, 10);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        // Two reads without frames would compare equal, so the plain file must have given some.
        QVERIFY(!expected.frames.isEmpty());
        QCOMPARE(read.frames, expected.frames);
    }

    // The file grows or shrinks after it was opened: what was read matches
    // neither content, so nothing of it is shown.
    void aFileChangedWhileItIsReadIsReported_data() {
        QTest::addColumn<bool>("grows");
        QTest::newRow("appended to") << true;
        QTest::newRow("cut short") << false;
    }
    void aFileChangedWhileItIsReadIsReported() {
        QFETCH(bool, grows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("changing.log"));
        // Each line is 36 bytes. lines.left(36) appends one whole line and 36 * 10 leaves ten
        // whole ones, so every line still parses and only the change itself can cause the error.
        QByteArray lines;
        for (int i = 0; i < 1000; ++i)
            lines += "(1702000000.000001) can0 181#0011 R\n";
        QVERIFY(write(path, lines));
        bool changed = false;
        // The callback runs during the read. `changed` turns true once the change has succeeded,
        // so it is made a single time; the check after the read fails if that did not happen.
        const TraceFile::ReadResult read = TraceFile::read(path, 10, [&] {
            if (!changed) { // once reading has begun
                QFile file(path);
                changed = grows ? file.open(QIODevice::Append) && file.write(lines.left(36)) > 0
                                : file.resize(36 * 10);
            }
            return true;
        });
        QVERIFY(changed);
        QVERIFY2(read.error.contains(path) && read.error.contains(QStringLiteral("在读取时被修改")),
                 qPrintable(read.error));
        QVERIFY(read.frames.isEmpty() && read.total == 0);
    }

    // A cancelled load gives no result; the next one gives its own. Letting
    // go of a loader mid-read does not wait for its thread.
    void aLoadIsCancelledAndLetGoOfAtOnce() {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.log"));
        const QString small = dir.filePath(QStringLiteral("small.log"));
        QByteArray lines;
        // 100000 lines of 48 bytes, about 4.8 MB, to keep the read busy while the calls below are
        // made.
        for (int i = 0; i < 100000; ++i)
            lines += "(1702000000.000001) can0 181#0011223344556677 R\n";
        QVERIFY(write(big, lines));
        QVERIFY(write(small, sample(QStringLiteral("log"))));

        TraceLoader loader;
        QSignalSpy loaded(&loader, &TraceLoader::loaded);
        QVERIFY(loader.load(big, 10));
        QVERIFY(!loader.load(small, 10)); // one at a time
        // Takes effect without the event loop: isLoading() is false on return and the next load()
        // is accepted.
        loader.cancel();
        QVERIFY(!loader.isLoading());
        QVERIFY(loader.load(small, 10));
        QVERIFY(loaded.wait(10000));
        // Two frames are the small file's; the big one holds 100000.
        QCOMPARE(loader.result().total, qint64(2));
        QTest::qWait(200); // the cancelled read posts nothing
        QCOMPARE(loaded.size(), 1);

        // Destroyed right after load() returns. A destructor that joined the thread would have to
        // wait for the read to end or notice the request to stop.
        auto gone = std::make_unique<TraceLoader>();
        QVERIFY(gone->load(big, 10));
        QElapsedTimer clock;
        clock.start();
        gone.reset();
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    }

    void everyFileErrorHasItsMeaning() {
        QCOMPARE(UserFile::errorText(QFileDevice::ResourceError), QStringLiteral("磁盘已满"));
        QCOMPARE(UserFile::errorText(QFileDevice::NoError), QString());
        // The set drops duplicates, so the 14 errors give 14 entries only if no two share a text.
        QSet<QString> texts;
        const QFileDevice::FileError errors[] = {
            QFileDevice::ReadError,        QFileDevice::WriteError,       QFileDevice::FatalError,
            QFileDevice::ResourceError,    QFileDevice::OpenError,        QFileDevice::AbortError,
            QFileDevice::TimeOutError,     QFileDevice::UnspecifiedError, QFileDevice::RemoveError,
            QFileDevice::RenameError,      QFileDevice::PositionError,    QFileDevice::ResizeError,
            QFileDevice::PermissionsError, QFileDevice::CopyError};
        for (QFileDevice::FileError error : errors)
            texts.insert(UserFile::errorText(error));
        QCOMPARE(texts.size(), int(std::size(errors)));
    }
};

// No GUI is needed, but the application object is: loaded.wait() and qWait() run its event loop.
QTEST_GUILESS_MAIN(TestTraceFileChecks)
#include "tst_tracefilechecks.moc"
