// The transmit rows on the real CanManager over the stand-in library, heard
// by a node of the virtual bus: a 10 ms row holds its period while the bus
// is full, rows start and stop on their own, an extended row goes out as
// one, and a write the adapter refuses stops its row.
#include "canmanager.h"
#include "testbus.h"
#include "transmitscheduler.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The real CanManager with its channel open, read every millisecond as the
// window's poll does, and a node that hears what it writes.
struct Rig {
    TestBus bus;
    std::unique_ptr<vbus::Node> listener = bus.node("usb1");
    CanManager can;
    QTimer poll;
    bool open = false;

    Rig() {
        open = can.loadLibraryFrom(TestBus::standInPath()) &&
               can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M);
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, &can, [this] {
            CanFrame frame;
            while (can.readFrame(frame)) {
            }
        });
        poll.start(1);
    }

    // Every frame the listener has heard so far with `canId`, in order.
    QList<vbus::Frame> heard(uint canId) {
        vbus::Frame f;
        while (listener->read(f) != vbus::Node::ReadResult::Empty)
            if (f.id != 0x181)
                frames.append(f);
        QList<vbus::Frame> out;
        for (const vbus::Frame &each : std::as_const(frames))
            if (each.id == canId)
                out.append(each);
        return out;
    }
    QList<vbus::Frame> frames; // but the flood's
};

// Another device keeping the bus as busy as 1 Mbit/s allows (about 9,000
// frames of 8 bytes a second), which the manager reads all the while.
class Flood {
public:
    explicit Flood(TestBus &bus)
        : node(bus.node("usb1"))
        , thread([this] { run(); }) {}
    ~Flood() {
        stopping = true;
        thread.join();
    }
    int sent() const { return frames; }

private:
    void run() {
        const vbus::Frame f = TestBus::frame(0x181, hexBytes("01 02 03 04 05 06 07 08"));
        const auto start = std::chrono::steady_clock::now();
        while (!stopping) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const int due = int(
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 9 / 1000);
            for (; frames < due; ++frames)
                node->send(f);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::unique_ptr<vbus::Node> node;
    std::atomic<bool> stopping{false};
    std::atomic<int> frames{0};
    std::thread thread;
};

double percentile(QList<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, int(share * values.size())));
}

} // namespace

class TestTransmitScheduler : public QObject {
    Q_OBJECT

private slots:
    void aTenMillisecondRowKeepsItsPeriodUnderAFullBus();
    void rowsStartAndStopOnTheirOwn();
    void anExtendedRowGoesOutExtended();
    void aRefusedWriteStopsTheRowOnce();
    void closingTheLinkStopsEveryRow();
};

// Judged on the write stamps the frames carry: the median period and the
// mean gap, never each gap. A loaded machine delays single frames, but a row
// that keeps its beat has most gaps at the period and drifts not at all; how
// far single frames stray is bench_transmit's to measure. A stall of the
// whole process longer than a period takes beats away (the repeating timer
// fires once for them and goes on from there): such a gap is the machine's,
// not a drift of the row's, and so is the one after it (short where the timer
// regained its beat), so the mean leaves both out.
void TestTransmitScheduler::aTenMillisecondRowKeepsItsPeriodUnderAFullBus() {
    Rig rig;
    QVERIFY(rig.open);
    TransmitScheduler scheduler(&rig.can);
    constexpr quint64 kFrames = 200;
    {
        Flood flood(rig.bus);
        // A plain event loop: QTRY_ and qWait sleep between event rounds, and
        // the timer would fire on their rhythm instead of its own.
        QEventLoop loop;
        connect(&scheduler, &TransmitScheduler::sent, &loop, [&](int, quint64 count) {
            if (count >= kFrames)
                loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        scheduler.start(1, {0x601, false, hexBytes("11 22"), 10});
        loop.exec();
        scheduler.stop(1);
        QCOMPARE(scheduler.count(1), kFrames);
        QVERIFY2(flood.sent() > 9 * int(kFrames), "the bus was not full");
    }
    const QList<vbus::Frame> frames = rig.heard(0x601);
    QCOMPARE(quint64(frames.size()), scheduler.count(1));
    QList<double> gaps, deviations;
    double beatsMs = 0;
    int beats = 0;
    bool afterStall = false;
    for (int i = 1; i < frames.size(); ++i) {
        const double gapMs = double(frames[i].timestampUs - frames[i - 1].timestampUs) / 1000.0;
        gaps.append(gapMs);
        deviations.append(std::abs(gapMs - 10.0));
        const bool stall = gapMs > 15.0;
        if (!stall && !afterStall) {
            beatsMs += gapMs;
            ++beats;
        }
        afterStall = stall;
    }
    QVERIFY(beats > 0);
    const double median = percentile(gaps, 0.5);
    const double mean = beatsMs / beats;
    qInfo("period: median %.3f ms, mean %.3f ms, 90th percentile of the deviation %.3f ms, "
          "%lld gaps left out (stretched past 15 ms by the machine, or right after one)",
          median, mean, percentile(deviations, 0.9), qint64(gaps.size() - beats));
    QVERIFY2(std::abs(median - 10.0) <= 0.5, qPrintable(QString::number(median)));
    QVERIFY2(std::abs(mean - 10.0) <= 0.2, qPrintable(QString::number(mean)));
}

void TestTransmitScheduler::rowsStartAndStopOnTheirOwn() {
    Rig rig;
    QVERIFY(rig.open);
    TransmitScheduler scheduler(&rig.can);
    QSignalSpy stopped(&scheduler, &TransmitScheduler::stopped);
    scheduler.start(1, {0x601, false, hexBytes("01"), 5});
    scheduler.start(2, {0x602, false, hexBytes("02"), 7});
    QTRY_VERIFY(scheduler.count(1) >= 3 && scheduler.count(2) >= 3);
    scheduler.stop(1);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.at(0).at(0).toInt(), 1);
    QVERIFY(!scheduler.isRunning(1));
    const quint64 first = scheduler.count(1);
    const quint64 second = scheduler.count(2);
    QTRY_VERIFY(scheduler.count(2) >= second + 3); // row 2 goes on
    QCOMPARE(scheduler.count(1), first);
    scheduler.start(3, {0x603, false, QByteArray(), 0}); // once, with no bytes
    const quint64 removedAt = scheduler.count(2);
    scheduler.remove(2);
    QVERIFY(!scheduler.isRunning(2));
    QCOMPARE(scheduler.count(2), 0u);

    QTRY_COMPARE(rig.heard(0x603).size(), 1);
    QTest::qWait(30); // time for a stopped row's frame, were there one
    QCOMPARE(quint64(rig.heard(0x601).size()), first);
    QCOMPARE(quint64(rig.heard(0x602).size()), removedAt);
    QCOMPARE(scheduler.count(3), 1u);
    QCOMPARE(rig.heard(0x603).at(0).len, 0);
}

void TestTransmitScheduler::anExtendedRowGoesOutExtended() {
    Rig rig;
    QVERIFY(rig.open);
    TransmitScheduler scheduler(&rig.can);
    scheduler.start(1, {0x18FF1234, true, hexBytes("DE AD BE EF"), 0});
    vbus::Frame f;
    QVERIFY(TestBus::receive(*rig.listener, f));
    QCOMPARE(f.id, 0x18FF1234u);
    QCOMPARE(f.type, uint8_t(PCAN_MESSAGE_EXTENDED));
    QCOMPARE(TestBus::payload(f), hexBytes("DE AD BE EF"));
}

void TestTransmitScheduler::aRefusedWriteStopsTheRowOnce() {
    Rig rig;
    QVERIFY(rig.open);
    TransmitScheduler scheduler(&rig.can);
    QSignalSpy refused(&scheduler, &TransmitScheduler::refused);
    QSignalSpy errors(&rig.can, &CanManager::errorOccurred);
    scheduler.start(1, {0x601, false, hexBytes("01"), 2});
    QTRY_VERIFY(scheduler.count(1) >= 2);
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toInt(), 1);
    QVERIFY(!scheduler.isRunning(1));
    const quint64 count = scheduler.count(1);
    QTest::qWait(30); // a row still running would have tried many times over
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("发送失败")));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(scheduler.count(1), count);
    QCOMPARE(quint64(rig.heard(0x601).size()), count);
}

void TestTransmitScheduler::closingTheLinkStopsEveryRow() {
    Rig rig;
    QVERIFY(rig.open);
    TransmitScheduler scheduler(&rig.can);
    QSignalSpy stopped(&scheduler, &TransmitScheduler::stopped);
    scheduler.start(1, {0x601, false, hexBytes("01"), 5});
    scheduler.start(2, {0x602, false, hexBytes("02"), 5});
    QVERIFY(rig.can.disconnectDevice());
    QCOMPARE(stopped.size(), 2);
    QVERIFY(!scheduler.isRunning(1) && !scheduler.isRunning(2));
}

QTEST_GUILESS_MAIN(TestTransmitScheduler)
#include "tst_transmitscheduler.moc"
