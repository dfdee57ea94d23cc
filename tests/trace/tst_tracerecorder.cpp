// The recorder's writer thread: every frame in order, whole lines after a
// failed write, one report of the failure.
#include "tracefile.h"
#include "tracerecorder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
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
            recorder.record(i % 3 != 0, uint(0x100 + i % 0x600), false, seq);
        }
        recorder.stop();
        QVERIFY(!recorder.isRecording());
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
                recorder.record(true, 0x181, false, QByteArray(8, char(i)));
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

    void aFullDiskStopsWithOneReport() {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("full.log"));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
        TraceRecorder recorder;
        QSignalSpy failed(&recorder, &TraceRecorder::failed);
        QString error;
        QVERIFY(recorder.start(path, error));
        // The header of a .log is empty, so the first batch of frames fails.
        for (int i = 0; i < 1000; ++i)
            recorder.record(true, 0x181, false, QByteArray(8, char(i)));
        QVERIFY(failed.wait(10000));
        for (int i = 0; i < 1000; ++i) // frames after the failure go nowhere
            recorder.record(true, 0x181, false, QByteArray(8, char(i)));
        recorder.stop();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), path);
        QCOMPARE(failed[0][1].toLongLong(), qint64(0));
        QCOMPARE(recorder.framesWritten(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestTraceRecorder)
#include "tst_tracerecorder.moc"
