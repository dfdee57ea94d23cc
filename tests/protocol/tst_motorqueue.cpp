// The queue's core wired into MotorController on the real stack: its pace
// and watch timers, the release by a reply, writes through the adapter.
// The timing itself is the core's, tested on a virtual clock; here frames
// are timed by the moment each was written (the stand-in stamps it then),
// and only bounds that load cannot break are checked: a timer fires late
// on a busy machine, never early.
#include "debugcapture.h"
#include "motorrig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr double kPacingMs = 150;
// ms: a frame's stamp may lag the start of its pace by a few milliseconds; a
// dropped frame's line is written right after the start.
constexpr double kStampSlack = 8;
constexpr double kLineSlack = 0.1;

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

// Each frame at least one pacing period after its predecessor.
bool paced(const QList<double> &writtenAt, double slack) {
    for (int i = 1; i < writtenAt.size(); ++i) {
        if (writtenAt[i] - writtenAt[i - 1] < kPacingMs - slack)
            return false;
    }
    return true;
}

QList<double> times(const QList<Arrival> &arrivals) {
    QList<double> ms;
    for (const Arrival &a : arrivals)
        ms.append(a.ms);
    return ms;
}

} // namespace

class TestMotorQueue : public QObject {
    Q_OBJECT

private slots:
    void pacedWithoutReplies();
    void replyOfSelectedMotorReleasesNextFrame();
    void framesNoMotorSentReleaseNothing();
    void queuedFramesKeepTheirIdentifier();
    void drainsWhileDisconnected();
    void watchReportsThroughSignals();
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
    QVERIFY(paced(times(arrivals), kStampSlack));
    // The last frame's timer runs out; then the queue is idle.
    QTRY_VERIFY(!rig.controller.isSending());
    QVERIFY(rig.controller.queuedFrames().isEmpty());
}

// A reply of the selected motor, through the polled adapter, releases the
// next frame before the pace would have.
void TestMotorQueue::replyOfSelectedMotorReleasesNextFrame() {
    MotorRig rig;
    rig.startPolling();
    TestClock clock;
    rig.controller.enableMotor();
    rig.controller.disableMotor();
    const QList<Arrival> first = collect(rig, clock, 1);
    QCOMPARE(first.size(), 1);
    const double repliedAt = double(clock.elapsed());
    rig.reply(0x781, "02 48");
    const QList<Arrival> second = collect(rig, clock, 1);
    QCOMPARE(second.size(), 1);
    QCOMPARE(TestBus::payload(second[0].frame), hexBytes("01 49 00 00 00 00 00 00"));
    // A stalled test thread may send the reply after the pace moved on.
    if (repliedAt >= first[0].ms + kPacingMs)
        QSKIP("the reply went out after the pacing period");
    QVERIFY2(second[0].ms < first[0].ms + kPacingMs - kStampSlack,
             qPrintable(QStringLiteral("%1 ms, reply at %2 ms").arg(second[0].ms).arg(repliedAt)));
}

// While motor 2's parameters are read, a 29-bit frame, a remote frame and a
// reply cut short of its value, all on 0x782, show no value and do not
// release the next query, which waits for its pace; the motor's real reply
// shows its value.
void TestMotorQueue::framesNoMotorSentReleaseNothing() {
    MotorRig rig;
    rig.controller.devId = 2;
    QSignalSpy polePairs(&rig.controller, &MotorController::polePairsReceived);
    QSignalSpy read(&rig.can, &CanManager::frameRead);
    rig.startPolling();
    TestClock clock;
    rig.controller.queryPolePairs();
    rig.controller.queryGearRatio();
    rig.controller.queryInductance();
    const QList<Arrival> first = collect(rig, clock, 1);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].frame.id, 0x382u);

    const QByteArray value = hexBytes("02 58 07 00 00 00 00 00");
    rig.motor->send(TestBus::frame(0x782, value, PCAN_MESSAGE_EXTENDED));
    rig.motor->send(TestBus::frame(0x782, value, PCAN_MESSAGE_RTR));
    rig.reply(0x782, "02 58");
    QTRY_COMPARE(read.size(), 3);
    QCOMPARE(polePairs.size(), 0);
    const QList<Arrival> second = collect(rig, clock, 1);
    QCOMPARE(second.size(), 1);
    QVERIFY2(second[0].ms >= first[0].ms + kPacingMs - kStampSlack,
             qPrintable(QStringLiteral("%1 ms after %2 ms").arg(second[0].ms).arg(first[0].ms)));

    rig.reply(0x782, "02 58 07 00 00 00 00 00");
    QTRY_COMPARE(polePairs.size(), 1);
    QCOMPARE(qvariant_cast<uint8_t>(polePairs.at(0).at(0)), uint8_t(7));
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
    // Never early: a reply at 145 ms must still find its own frame on the bus.
    QVERIFY(paced(drops, kLineSlack));

    // The dropped frames are gone for good; the idle queue writes at once.
    QVERIFY(rig.can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M));
    TestClock clock;
    m.enableMotor();
    const QList<Arrival> arrivals = collect(rig, clock, 2, 200);
    QCOMPARE(arrivals.size(), 1);
    QCOMPARE(TestBus::payload(arrivals[0].frame), hexBytes("01 48 00 00 00 00 00 00"));
}

// An unanswered command is reported missing a second after its write, an
// answered one never; a refused one is reported not sent at once.
void TestMotorQueue::watchReportsThroughSignals() {
    MotorRig rig;
    rig.startPolling();
    MotorController &m = rig.controller;
    QSignalSpy missing(&m, &MotorController::replyMissing);
    QSignalSpy notSent(&m, &MotorController::commandNotSent);
    TestClock clock;
    m.enableMotor();
    m.disableMotor();
    QCOMPARE(collect(rig, clock, 2).size(), 2);
    rig.reply(0x781, "02 49");
    QVERIFY(missing.wait(3000));
    // Both clocks count whole milliseconds: the write and the start of this
    // clock may fall in one, so the report may come in the 1000th.
    QVERIFY(clock.elapsed() >= 999);
    QCOMPARE(missing.takeFirst(),
             (QVariantList{QVariant::fromValue(uint8_t(1)), QVariant::fromValue(uint8_t(0x48)),
                           0x381u, hexBytes("01 48 00 00 00 00 00 00")}));
    QTRY_VERIFY(m.awaitedReplies().isEmpty());
    QVERIFY(missing.isEmpty());

    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    m.saveLimits();
    TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK);
    QCOMPARE(notSent.size(), 1);
    QCOMPARE(notSent.first(),
             (QVariantList{QVariant::fromValue(uint8_t(1)), QVariant::fromValue(uint8_t(0x25))}));
    QVERIFY(m.awaitedReplies().isEmpty());
}

QTEST_GUILESS_MAIN(TestMotorQueue)
#include "tst_motorqueue.moc"
