// axelon-motor-sim --replay as a real process: a recorded log comes back onto
// the bus frame for frame, in order, no earlier than recorded.
#include "simprocess.h"
#include "testbus.h"
#include "tracefile.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A log as the program records it: both directions, standard and extended
// identifiers, 2 ms apart.
QList<TraceFrame> recordedFrames(int count) {
    QList<TraceFrame> frames;
    for (int i = 0; i < count; ++i) {
        TraceFrame f;
        f.timeUs = 1702000000000000 + qint64(i) * 2000;
        // Frames 0, 5, 10 and so on get an extended identifier that contains the index; the others
        // cycle through 0x181 to 0x183.
        f.canId = i % 5 == 0 ? 0x18FF0000u + uint(i) : 0x181u + uint(i % 3);
        f.extended = i % 5 == 0;
        // Directions alternate, and the test expects all the frames back, so received and sent
        // ones must both be replayed.
        f.rx = i % 2 == 0;
        // The number is padded with dots or cut to i % 9 characters, which covers the lengths 0 to
        // 8: 12 gives "12.", 100 gives "1" and 9 gives no data.
        f.data = QByteArray::number(i).leftJustified(i % 9, '.', true);
        frames << f;
    }
    return frames;
}

// Motor 1 is silent and sends no status frames, so what the node receives is the replay alone.
// SkipEmptyParts absorbs the trailing space when there is no rate option; a log path with a space
// in it would be split.
QStringList simArgs(const QString &more) {
    return (QStringLiteral("--ids 1 --silent 1 --status-hz 0 ") + more)
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Both data-driven tests write a log to a temporary directory and start the simulator on it; one
// compares the frames on the bus, the other the exit code and error text.
class TestSimReplay : public QObject {
    Q_OBJECT

private slots:
    void replaysARecordedLogInOrder_data() {
        QTest::addColumn<QString>("rate");
        QTest::newRow("recorded spacing") << QString();
        QTest::newRow("--replay-rate") << QStringLiteral("--replay-rate 20000");
    }

    void replaysARecordedLogInOrder() {
        QFETCH(QString, rate);
        TestBus bus;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("field.log"));
        const QList<TraceFrame> frames = recordedFrames(200);
        QString error;
        QVERIFY(TraceFile::write(path, frames, error));

        // The node has to exist before the simulator starts, or the first frames of the replay
        // could be missed.
        auto node = bus.node();
        SimProcess sim;
        QVERIFY(sim.start(simArgs(QStringLiteral("--replay ") + path + QLatin1Char(' ') + rate)));
        QList<vbus::Frame> got;
        vbus::Frame f;
        // The 10 seconds apply to each frame, not to the whole replay. If one is lost the loop
        // ends at the timeout and the size check reports it.
        while (got.size() < frames.size() && TestBus::receive(*node, f, 10000))
            got << f;
        QCOMPARE(got.size(), frames.size());
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(got[i].id, frames[i].canId);
            // Compares the flag by itself, since an identifier value does not say which format it
            // was sent in.
            QCOMPARE((got[i].type & PCAN_MESSAGE_EXTENDED) != 0, frames[i].extended);
            QCOMPARE(TestBus::payload(got[i]), frames[i].data);
        }
        // Never ahead of the recording (or of the rate): 199 gaps of 2 ms
        // (or 50 µs) from the first frame sent, by the sender's own stamps
        // (less the moment between its clock and its first stamp).
        const qint64 spanUs = qint64(got.last().timestampUs - got.first().timestampUs);
        // At the recorded spacing the least span is 199 * 2000 - 1000 = 397000 µs, at 20000 frames
        // a second 199 * 50 - 1000 = 8950 µs. There is no upper limit, as a busy machine may be
        // late.
        QVERIFY2(spanUs >= (rate.isEmpty() ? 199 * 2000 : 199 * 50) - 1000,
                 qPrintable(QString::number(spanUs)));
        QTRY_VERIFY(sim.output().contains(QStringLiteral("replay finished frames=200")));
    }

    // The exit code separates the two kinds of failure: 1 for a log that cannot be read as one, 2
    // for a bad option.
    void badLogsAndOptionsAreRefused_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("more");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The first line is valid, so the message has to count lines to name the second.
        QTest::newRow("malformed line") << QByteArray("(1.000000) can0 181#00\n(2.0) can0 zz\n")
                                        << QString() << 1 << QStringLiteral("line 2");
        QTest::newRow("zero rate")
            << QByteArray("(1.000000) can0 181#00\n") << QStringLiteral("--replay-rate 0") << 2
            << QStringLiteral("--replay-rate");
    }

    void badLogsAndOptionsAreRefused() {
        QFETCH(QByteArray, log);
        QFETCH(QString, more);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TestBus bus;
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("bad.log")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
        // Closing flushes the buffered text, so the simulator finds the whole log.
        file.close();
        SimProcess sim;
        QVERIFY(!sim.start(
            simArgs(QStringLiteral("--replay ") + file.fileName() + QLatin1Char(' ') + more),
            5000));
        // The process may already have ended, in which case waitForFinished() would return false.
        QVERIFY(sim.process.state() == QProcess::NotRunning || sim.process.waitForFinished(3000));
        QCOMPARE(sim.process.exitCode(), exitCode);
        const QString stderrText = QString::fromUtf8(sim.process.readAllStandardError());
        QVERIFY2(stderrText.contains(message), qPrintable(stderrText));
    }

    // A rate without `--replay` counts as a bad command line, hence exit code 2 and not 1.
    void rateNeedsALog() {
        SimProcess sim;
        QVERIFY(!sim.start(simArgs(QStringLiteral("--replay-rate 100")), 5000));
        QVERIFY(sim.process.state() == QProcess::NotRunning || sim.process.waitForFinished(3000));
        QCOMPARE(sim.process.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSimReplay)
#include "tst_simreplay.moc"
