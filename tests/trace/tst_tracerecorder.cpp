// The recorder's writer thread: every frame in order, whole lines after a
// failed write, one report of the failure.
#include "tracefile.h"
#include "tracerecorder.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

class TestTraceRecorder : public QObject {
    Q_OBJECT

private slots:
    void recordsEveryFrameInOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("log") << QStringLiteral("r.log");
        QTest::newRow("trc") << QStringLiteral("r.trc");
        QTest::newRow("csv") << QStringLiteral("r.csv");
    }

    void recordsEveryFrameInOrder() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        TraceRecorder recorder;
        QString error;
        QVERIFY(recorder.start(dir.filePath(name), error));
        constexpr int kFrames = 50000; // many batches
        for (int i = 0; i < kFrames; ++i) {
            const QByteArray seq(reinterpret_cast<const char *>(&i), 4);
            recorder.record(i % 3 != 0, uint(0x100 + i % 0x600), false, false, seq,
                            TraceRecorder::nowUs());
        }
        QSignalSpy finished(&recorder, &TraceRecorder::finished);
        recorder.stop(); // returns at once; the writer goes on with the queue
        QVERIFY(!recorder.isRecording());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished[0][1].toLongLong(), qint64(kFrames));
        QCOMPARE(finished[0][3].toLongLong(), qint64(0));
        QCOMPARE(recorder.framesWritten(), qint64(kFrames));
        QCOMPARE(recorder.framesDropped(), qint64(0));
        QCOMPARE(recorder.bytesWritten(), QFileInfo(dir.filePath(name)).size());

        const TraceFile::ReadResult back = TraceFile::read(dir.filePath(name), kFrames);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.frames.size(), kFrames);
        for (int i = 0; i < kFrames; ++i) {
            int seq = 0;
            memcpy(&seq, back.frames[i].data.constData(), 4);
            QCOMPARE(seq, i);
            QCOMPARE(back.frames[i].canId, uint(0x100 + i % 0x600));
            if (i > 0)
                QVERIFY(back.frames[i].timeUs >= back.frames[i - 1].timeUs);
        }
    }

    // Stopped, the writer may still be filling the file: the same file is
    // not started over until it is done.
    void aFileStillBeingWrittenIsNotStartedOver() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("again.log"));
        TraceRecorder recorder;
        QSignalSpy finished(&recorder, &TraceRecorder::finished);
        QString error;
        QVERIFY(recorder.start(path, error));
        for (int i = 0; i < 1000; ++i)
            recorder.record(true, 0x181, false, false, QByteArray(8, char(i)),
                            TraceRecorder::nowUs());
        recorder.stop();
        // Its end comes through the event loop, which has not run since.
        QVERIFY(!recorder.start(path, error));
        QVERIFY2(error.contains(QStringLiteral("仍在写入")) && error.contains(path),
                 qPrintable(error));
        QVERIFY(recorder.start(dir.filePath(QStringLiteral("other.log")), error));
        recorder.stop();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(TraceFile::read(path, 1).total, qint64(1000));
        QVERIFY(recorder.start(path, error));
    }

    void refusesAPathItCannotCreate() {
        QTemporaryDir dir;
        TraceRecorder recorder;
        QString error;
        const QString path = dir.filePath(QStringLiteral("gone/r.log"));
        QVERIFY(!recorder.start(path, error));
        QVERIFY(error.contains(path));
        QVERIFY(!recorder.isRecording());
        QVERIFY(!recorder.start(dir.filePath(QStringLiteral("r.txt")), error));
        QVERIFY(error.contains(QStringLiteral(".log、.trc 或 .csv")));
    }

    // A disk that fills mid-recording (a file size limit plays the full
    // disk): the file keeps whole lines, exactly the frames reported. A small
    // limit fills inside the first batch, a large one after many.
    void aFileThatStopsGrowingKeepsWholeLines_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("someWritten");
        QTest::newRow("within the first batch") << 1000 << false;
        QTest::newRow("after many batches") << 100000 << true;
    }
    void aFileThatStopsGrowingKeepsWholeLines() {
        QFETCH(int, limit);
        QFETCH(bool, someWritten);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("limited.trc"));
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        TraceRecorder recorder;
        QSignalSpy failed(&recorder, &TraceRecorder::failed);
        QString error;
        QVERIFY(recorder.start(path, error));
        for (int round = 0; round < 400 && failed.isEmpty(); ++round) {
            for (int i = 0; i < 100; ++i)
                recorder.record(true, 0x181, false, false, QByteArray(8, char(i)),
                                TraceRecorder::nowUs());
            QTest::qWait(5); // several batches, so that some reach the file
        }
        if (failed.isEmpty())
            QVERIFY(failed.wait(10000));
        recorder.stop();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(failed.size(), 1);
        const qint64 reported = failed[0][1].toLongLong();
        QCOMPARE(reported > 0, someWritten);
        QVERIFY(QFileInfo(path).size() <= limit);
        const TraceFile::ReadResult back = TraceFile::read(path, 100000);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(qint64(back.frames.size()), reported);
    }

    // A real full disk: a 64 KiB tmpfs in a mount namespace of its own, where
    // this program records in a child (recordUntilFull) until the disk is full.
    void aFullDiskSaysSo() {
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("AXELON_RECORD_UNTIL_FULL"),
                   dir.filePath(QStringLiteral("r.log")));
        child.setProcessEnvironment(env);
        child.start(
            QStringLiteral("unshare"),
            {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=64k none \"$1\" || exit 77; exec \"$2\""),
             QStringLiteral("sh"), dir.path(), QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(30000) || child.exitCode() == 77 ||
            child.exitStatus() != QProcess::NormalExit ||
            child.readAllStandardError().contains("unshare"))
            QSKIP("no mount namespace with a tmpfs here");
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.startsWith(QStringLiteral("failed once: 磁盘已满; whole lines: ")) &&
                     out.endsWith(QStringLiteral("yes")),
                 qPrintable(out));
    }
};

// The child of aFullDiskSaysSo: records to `path` until a write fails, and
// says how it was reported.
int recordUntilFull(const QString &path) {
    TraceRecorder recorder;
    QSignalSpy failed(&recorder, &TraceRecorder::failed);
    QString error;
    if (!recorder.start(path, error))
        return 1;
    for (int round = 0; round < 1000 && failed.isEmpty(); ++round) {
        for (int i = 0; i < 1000; ++i)
            recorder.record(true, 0x181, false, false, QByteArray(8, char(i)),
                            TraceRecorder::nowUs());
        QTest::qWait(5);
    }
    if (failed.isEmpty() && !failed.wait(10000))
        return 2;
    QTest::qWait(100); // no second report
    const TraceFile::ReadResult back = TraceFile::read(path, 1);
    const bool whole = back.error.isEmpty() && back.total == failed[0][1].toLongLong();
    std::printf("failed %s: %s; whole lines: %s", failed.size() == 1 ? "once" : "more than once",
                qPrintable(failed[0][2].toString()), whole ? "yes" : "no");
    return 0;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString fullTarget = qEnvironmentVariable("AXELON_RECORD_UNTIL_FULL");
    if (!fullTarget.isEmpty())
        return recordUntilFull(fullTarget);
    TestTraceRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tracerecorder.moc"
