// Pacing of the command queue through the real stack, timed by the moment
// each frame was written (the stand-in stamps it then), so a stalled test
// thread does not move the figures. Tolerances are loose, and looser late than
// early (a busy machine makes the window's own timers late, never early):
// this checks the 150 ms pacing and the early release by a reply, not the
// scheduler.
#include "debugcapture.h"
#include "motorrig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr qint64 kEarly = 8;  // ms; a coarse timer fires up to 5 % early
constexpr qint64 kLate = 140; // ms; still short of a second pacing period

struct Arrival {
    double ms; // written, since the clock started
    vbus::Frame frame;
};

// Milliseconds since its start, on the test's clock and on the bus's stamps
// (wall-clock microseconds).
struct TestClock {
    TestClock() { timer.start(); }
    qint64 elapsed() const { return timer.elapsed(); }
    double writtenAt(const vbus::Frame &frame) const {
        return (qint64(frame.timestampUs) - startUs) / 1000.0;
    }

    QElapsedTimer timer;
    const qint64 startUs = QDateTime::currentMSecsSinceEpoch() * 1000;
};

// Runs the event loop until `count` frames reached the motor node or
// `timeoutMs` passed.
QList<Arrival> collect(MotorRig &rig, const TestClock &clock, int count, int timeoutMs = 1000) {
    QList<Arrival> arrivals;
    while (arrivals.size() < count && clock.elapsed() < timeoutMs) {
        vbus::Frame frame;
        while (rig.motor->read(frame) == vbus::Node::ReadResult::Frame)
            arrivals.append({clock.writtenAt(frame), frame});
        if (arrivals.size() < count)
            QTest::qWait(1);
    }
    return arrivals;
}

bool onTime(double actual, double expected) {
    return actual >= expected - kEarly && actual <= expected + kLate;
}

} // namespace

class TestMotorQueue : public QObject {
    Q_OBJECT

private slots:
    void pacedWithoutReplies();
    void replyOfSelectedMotorReleasesNextFrame_data();
    void replyOfSelectedMotorReleasesNextFrame();
    void queuedFramesKeepTheirIdentifier();
    void drainsWhileDisconnected();
};

void TestMotorQueue::pacedWithoutReplies() {
    MotorRig rig;
    TestClock clock;
    rig.controller.enableMotor();
    rig.controller.disableMotor();
    rig.controller.queryVersion();
    const QList<Arrival> arrivals = collect(rig, clock, 3);
    QCOMPARE(arrivals.size(), 3);
    QCOMPARE(TestBus::payload(arrivals[0].frame), hexBytes("01 48 00 00 00 00 00 00"));
    QCOMPARE(TestBus::payload(arrivals[1].frame), hexBytes("01 49 00 00 00 00 00 00"));
    QCOMPARE(TestBus::payload(arrivals[2].frame), hexBytes("00 19 00 00 00 00 00 00"));
    QVERIFY2(onTime(arrivals[0].ms, 0), QByteArray::number(arrivals[0].ms));
    QVERIFY2(onTime(arrivals[1].ms, 150), QByteArray::number(arrivals[1].ms));
    QVERIFY2(onTime(arrivals[2].ms, 300), QByteArray::number(arrivals[2].ms));
    // The last frame's timer runs out; then the queue is idle.
    QTRY_VERIFY(!rig.controller.isSending());
    QVERIFY(rig.controller.queuedFrames().isEmpty());
}

void TestMotorQueue::replyOfSelectedMotorReleasesNextFrame_data() {
    QTest::addColumn<uint>("replyId");
    QTest::addColumn<bool>("releases");
    QTest::newRow("selected motor") << 0x781u << true;
    QTest::newRow("other motor") << 0x782u << false;
}

// A reply at about 20 ms: the selected motor's releases the next frame then,
// another motor's leaves it to the 150 ms pacing.
void TestMotorQueue::replyOfSelectedMotorReleasesNextFrame() {
    QFETCH(uint, replyId);
    QFETCH(bool, releases);
    MotorRig rig;
    rig.startPolling();
    TestClock clock;
    rig.controller.enableMotor();
    rig.controller.disableMotor();
    const QList<Arrival> first = collect(rig, clock, 1);
    QCOMPARE(first.size(), 1);
    QTest::qWait(int(20 - clock.elapsed()));
    const double repliedAt = double(clock.elapsed());
    rig.reply(replyId, "02 48");
    const QList<Arrival> second = collect(rig, clock, 1);
    QCOMPARE(second.size(), 1);
    QCOMPARE(TestBus::payload(second[0].frame), hexBytes("01 49 00 00 00 00 00 00"));
    const double pacedAt = first[0].ms + 150;
    const bool released = releases && repliedAt < 150;
    // Released: after the reply and before the pacing could have sent it.
    QVERIFY2(released ? second[0].ms >= repliedAt - kEarly && second[0].ms < pacedAt - kEarly
                      : onTime(second[0].ms, pacedAt),
             qPrintable(QStringLiteral("%1 ms, reply at %2 ms").arg(second[0].ms).arg(repliedAt)));
}

void TestMotorQueue::queuedFramesKeepTheirIdentifier() {
    MotorRig rig;
    TestClock clock;
    rig.controller.enableMotor();
    rig.controller.disableMotor();
    rig.controller.devId = 2;
    rig.controller.queryVersion();
    const QList<Arrival> arrivals = collect(rig, clock, 3);
    QCOMPARE(arrivals.size(), 3);
    QCOMPARE(arrivals[0].frame.id, 0x381u);
    QCOMPARE(arrivals[1].frame.id, 0x381u);
    QCOMPARE(arrivals[2].frame.id, 0x382u);
}

void TestMotorQueue::drainsWhileDisconnected() {
    MotorRig rig(false);
    MotorController &m = rig.controller;
    const QString dropped = QStringLiteral("CAN未连接，无法发送");
    QList<double> drops;
    {
        DebugCapture capture;
        m.queryVersion();
        m.queryKt();
        m.saveLimits();
        QTRY_VERIFY_WITH_TIMEOUT(m.queuedFrames().isEmpty() && !m.isSending(), 1000);
        drops = capture.timesOf(dropped);
    }
    QCOMPARE(drops.size(), 3);
    QVERIFY2(onTime(drops[0], 0), QByteArray::number(drops[0]));
    QVERIFY2(onTime(drops[1], 150), QByteArray::number(drops[1]));
    QVERIFY2(onTime(drops[2], 300), QByteArray::number(drops[2]));
    // Never early: a reply at 145 ms must still find its own frame on the bus.
    // (A coarse timer fires up to 5 % early; load only makes timers late.)
    for (int i = 1; i < 3; ++i) {
        const double gap = drops[i] - drops[i - 1];
        QVERIFY2(gap >= 149.9, QByteArray::number(gap));
    }

    // The dropped frames are gone for good; the idle queue writes at once.
    QVERIFY(rig.can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M));
    TestClock clock;
    m.enableMotor();
    const QList<Arrival> arrivals = collect(rig, clock, 2, 200);
    QCOMPARE(arrivals.size(), 1);
    QCOMPARE(TestBus::payload(arrivals[0].frame), hexBytes("01 48 00 00 00 00 00 00"));
    QVERIFY(onTime(arrivals[0].ms, 0));
}

QTEST_GUILESS_MAIN(TestMotorQueue)
#include "tst_motorqueue.moc"
