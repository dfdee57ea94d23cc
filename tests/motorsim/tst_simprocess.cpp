// axelon-motor-sim as a real process on a private bus: discovery, status
// frames, every fault option, the frame log and a clean shutdown.
#include "simprocess.h"
#include "testbus.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {
// Sent to identifier 0x3FF, this one request reaches all the motors played; the replies carry the
// same 0x10 in their second byte.
const QByteArray kScan = hexBytes("00 10 00 00 00 00 00");

QByteArray request(const char *text) {
    return hexBytes(text);
}

// Every frame that arrives within `ms`: for frames that should not come.
QList<vbus::Frame> collect(vbus::Node &node, int ms) {
    // Takes the full `ms` even when nothing arrives, so it suits checks for silence. The wait
    // shrinks with the time used, and qMax keeps it at 1 ms or more if the clock runs out between
    // the loop test and the call.
    QList<vbus::Frame> out;
    QElapsedTimer clock;
    clock.start();
    vbus::Frame f;
    while (clock.elapsed() < ms) {
        if (TestBus::receive(node, f, int(qMax<qint64>(1, ms - clock.elapsed()))))
            out.append(f);
    }
    return out;
}

// Frames until `done` holds for those received, or `ms` passed.
template <typename Done>
QList<vbus::Frame> collectUntil(vbus::Node &node, Done done, int ms = 5000) {
    // `done` sees the whole list after each frame and once before the first. On a timeout the
    // frames so far are returned all the same, so a caller has to check the result itself.
    QList<vbus::Frame> out;
    QDeadlineTimer deadline(ms);
    vbus::Frame f;
    while (!done(out) && !deadline.hasExpired())
        if (TestBus::receive(node, f, int(qMax<qint64>(1, deadline.remainingTime()))))
            out.append(f);
    return out;
}

// Frames until none came for `quietMs`.
QList<vbus::Frame> collectUntilQuiet(vbus::Node &node, int quietMs) {
    // The quiet time starts again with each frame. Use it only with status frames off, or with
    // `quietMs` shorter than their spacing; otherwise the loop does not end.
    QList<vbus::Frame> out;
    vbus::Frame f;
    while (TestBus::receive(node, f, quietMs))
        out.append(f);
    return out;
}

constexpr uint8_t kVersion = 0x19;
constexpr uint8_t kScanReply = 0x10;

// An answer comes from 0x780 plus the motor's id, starts with 0x02 and repeats the function. A
// failure reply starts with 0x03 and does not count, so a marker does not work with `--fail 19`.
bool isAnswer(const vbus::Frame &f, int motor, uint8_t function) {
    return f.id == 0x780u + uint32_t(motor) && f.len >= 2 && f.data[0] == 0x02 &&
           f.data[1] == function;
}

// The simulator answers in order: the answer of `motor` to a version request
// sent last comes after every answer to what was sent before.
void sendMarker(vbus::Node &node, int motor) {
    node.send(TestBus::frame(0x380u + uint32_t(motor), request("00 19 00 00 00 00 00 00")));
}

// Testing the last frame is enough, as the condition runs after each one received. `motor` has to
// be one that answers, or this waits out the full 5 seconds.
QList<vbus::Frame> collectUntilMarker(vbus::Node &node, int motor) {
    return collectUntil(node, [motor](const QList<vbus::Frame> &got) {
        return !got.isEmpty() && isAnswer(got.last(), motor, kVersion);
    });
}

// The next frame from `id` within `ms`; false when none came.
bool nextFrom(vbus::Node &node, uint32_t id, vbus::Frame &out, int ms = 5000) {
    // Frames from other identifiers are read and discarded. They pass through `out` as well, so
    // its content means something only when the result is true.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (TestBus::receive(node, out, int(qMax<qint64>(1, ms - clock.elapsed()))) && out.id == id)
            return true;
    }
    return false;
}

// Identifiers that answer a scan. With `marker`, a motor that answers, until
// its answer to a later request; without, whatever comes within 300 ms.
QSet<int> scannedIds(vbus::Node &node, int marker = 0) {
    node.send(TestBus::frame(0x3FF, kScan));
    // The marker has to follow the scan: its answer then proves that the scan replies are already
    // in. An id of 0 stands for "no marker".
    if (marker)
        sendMarker(node, marker);
    QSet<int> ids;
    for (const vbus::Frame &f : marker ? collectUntilMarker(node, marker) : collect(node, 300)) {
        const QByteArray d = TestBus::payload(f);
        // The id is taken from the third data byte, not from the frame's identifier; the size
        // check keeps the index in range.
        if (d.size() >= 3 && d[0] == 0x02 && d[1] == kScanReply)
            ids.insert(quint8(d[2]));
    }
    return ids;
}

QStringList args(const char *line) {
    return QString::fromLatin1(line).split(QLatin1Char(' '));
}
} // namespace

// Tests that listen create their node before starting the simulator, so that no early frame is
// missed. Where an answer is certain they wait for a marker; where silence is expected they wait
// for a set time.
class TestSimProcess : public QObject {
    Q_OBJECT

private slots:
    void scanIsAnsweredByAllIds();
    void requestIsAnswered();
    void busAndBitrateOptions();
    void statusFramesAtConfiguredRate();
    void statusFramesOff();
    void silentMotor();
    void replyDelayKeepsOrder();
    void dropLosesFrames();
    void failCodes();
    void calibrationRestartsOnASecondStart();
    void logIsCandumpFormat();
    void sigtermExitsCleanly();
    void badArgumentsExitWith2();

private:
    TestBus bus;
};

void TestSimProcess::scanIsAnsweredByAllIds() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,2,3,127 --status-hz 0")));
    node->send(TestBus::frame(0x3FF, kScan));
    sendMarker(*node, 2);
    // A QMap returns its keys sorted, so the comparison below does not depend on the order in
    // which the motors reply.
    QMap<uint32_t, QByteArray> replies;
    // The marker's own answer is in the list too, with 0x19 in its second byte, and has to be
    // filtered out.
    for (const vbus::Frame &f : collectUntilMarker(*node, 2))
        if (f.data[1] == kScanReply)
            replies.insert(f.id, TestBus::payload(f));
    // Reply identifiers are 0x780 plus the id, so 127 gives 0x7FF.
    QCOMPARE(replies.keys(), (QList<uint32_t>{0x781, 0x782, 0x783, 0x7FF}));
    QCOMPARE(replies[0x783], hexBytes("02 10 03 5A 00 00 00 00"));
    QCOMPARE(replies[0x7FF], hexBytes("02 10 7F 5A 00 00 00 00"));
}

void TestSimProcess::requestIsAnswered() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 2 --status-hz 0")));
    node->send(TestBus::frame(0x382, request("00 19 00 00 00 00 00 00")));
    vbus::Frame f;
    QVERIFY(nextFrom(*node, 0x782, f));
    QCOMPARE(TestBus::payload(f), hexBytes("02 19 01 02 00 0F 00 00"));
}

void TestSimProcess::busAndBitrateOptions() {
    // The first two nodes differ from the simulator's settings in one point each, the bit rate or
    // the bus name, so each option is shown to matter by itself.
    auto wrongRate = bus.node("usb2", 1000000);
    auto wrongBus = bus.node("usb1", 500000);
    auto right = bus.node("usb2", 500000);
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 4 --bus usb2 --bitrate 500k --status-hz 0")));
    // No marker for the two wrong nodes: nothing there would answer it, so the scan waits its 300
    // ms.
    QCOMPARE(scannedIds(*wrongRate), QSet<int>());
    QCOMPARE(scannedIds(*wrongBus), QSet<int>());
    QCOMPARE(scannedIds(*right, 4), QSet<int>{4});
}

namespace {

// The median gap between a motor's status frames, by the simulator's send
// stamps: a stall of a busy machine lengthens a few gaps, not the median.
uint64_t medianGapUs(const QList<vbus::Frame> &frames, uint32_t id) {
    std::vector<uint64_t> gaps;
    uint64_t last = 0;
    for (const vbus::Frame &f : frames) {
        if (f.id != id)
            continue;
        // Zero means no frame from `id` yet; the first one sets the start and yields no gap.
        if (last != 0)
            gaps.push_back(f.timestampUs - last);
        last = f.timestampUs;
    }
    // Guards the index below. The 0 returned lies outside the range the caller accepts, so too few
    // frames fail the test.
    if (gaps.empty())
        return 0;
    // Puts only the middle element in its sorted place, which is all the median needs. With an
    // even count it is the upper of the two: index 2 of 4 gaps.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

} // namespace

void TestSimProcess::statusFramesAtConfiguredRate() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,9 --status-hz 100")));
    // Two motors at 100 frames a second fill 200 in about one second; the limit of 10 leaves room
    // for a slow machine.
    const QList<vbus::Frame> frames = collectUntil(
        *node, [](const QList<vbus::Frame> &got) { return got.size() >= 200; }, 10000);
    QVERIFY(frames.size() >= 200);
    for (const vbus::Frame &f : frames) {
        QCOMPARE(f.len, uint8_t(8));
        QVERIFY(f.id == 0x181 || f.id == 0x189);
    }
    // 100 per second each: 10 ms apart, within the timers' millisecond.
    for (const uint32_t id : {0x181u, 0x189u}) {
        const uint64_t gap = medianGapUs(frames, id);
        QVERIFY2(gap >= 9000 && gap <= 11000, qPrintable(QString::number(gap)));
    }
}

void TestSimProcess::statusFramesOff() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0")));
    // Nothing was requested, so any frame would be a status frame. At the default 50 Hz, 300 ms
    // would hold about 15 of them.
    QVERIFY(collect(*node, 300).isEmpty());
}

void TestSimProcess::silentMotor() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,2,3 --silent 2 --silent 3 --status-hz 50")));
    QCOMPARE(scannedIds(*node, 1), QSet<int>{1});
    // Two status ticks of motor 1 carry the others' too, were they sending.
    sendMarker(*node, 2);
    // Motor 2 is asked first: were it to answer, its answer would come before that of motor 1,
    // which the wait below requires.
    sendMarker(*node, 1);
    QSet<uint32_t> senders;
    const QList<vbus::Frame> frames = collectUntil(*node, [](const QList<vbus::Frame> &got) {
        const auto ticks = std::count_if(got.begin(), got.end(),
                                         [](const vbus::Frame &f) { return f.id == 0x181; });
        return ticks >= 2 && std::any_of(got.begin(), got.end(), [](const vbus::Frame &f) {
                   return isAnswer(f, 1, kVersion);
               });
    });
    for (const vbus::Frame &f : frames)
        senders.insert(f.id);
    // What remains is motor 1 alone: its answer and its status frames.
    QCOMPARE(senders, (QSet<uint32_t>{0x781, 0x181}));
}

void TestSimProcess::replyDelayKeepsOrder() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0 --reply-delay 200")));
    // Started before the first request is sent, so the time measured can only be longer than the
    // delay, not shorter.
    QElapsedTimer clock;
    clock.start();
    for (const char *r :
         {"00 19 00 00 00 00 00 00", "00 21 00 00 00 00 00 00", "00 22 00 00 00 00 00 00"})
        node->send(TestBus::frame(0x381, request(r)));
    vbus::Frame f;
    QVERIFY(nextFrom(*node, 0x781, f));
    // The 5 ms below the configured 200 allow for timer rounding.
    QVERIFY2(clock.elapsed() >= 195, qPrintable(QString::number(clock.elapsed())));
    // The three requests are all pending during the delay, and their replies must keep the order
    // of sending.
    QCOMPARE(f.data[1], uint8_t(0x19));
    QVERIFY(nextFrom(*node, 0x781, f));
    QCOMPARE(f.data[1], uint8_t(0x21));
    QVERIFY(nextFrom(*node, 0x781, f));
    QCOMPARE(f.data[1], uint8_t(0x22));
}

void TestSimProcess::dropLosesFrames() {
    auto node = bus.node();
    {
        // The inner scope ends this simulator before the next one starts, so that two do not play
        // motor 1 on the same bus.
        SimProcess sim;
        QVERIFY(sim.start(args("--ids 1 --status-hz 100 --drop 1")));
        // With a drop rate of 1 no marker would come back, hence the scan with a set wait.
        QCOMPARE(scannedIds(*node), QSet<int>());
    }
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0 --drop 0.5")));
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i)
        node->send(TestBus::frame(0x381, request("00 19 00 00 00 00 00 00")));
    // The marker itself could be dropped, so a second of silence ends the count. The expected
    // number is 200 * 0.5 * 0.5 = 50 with a standard deviation of about 6, which puts both limits
    // below more than four deviations away.
    const int replies = int(collectUntilQuiet(*node, 1000).size());
    // Half the requests and half the replies are lost: about a quarter arrive.
    QVERIFY2(replies >= 20 && replies <= 90, qPrintable(QString::number(replies)));
}

void TestSimProcess::failCodes() {
    auto node = bus.node();
    SimProcess sim;
    // Both spellings are hexadecimal: "19" is 0x19, the version request, not nineteen.
    QVERIFY(sim.start(args("--ids 1 --status-hz 0 --fail 0x48 --fail 19")));
    // Returns an empty array when no reply came, which then fails the comparison with the expected
    // bytes.
    const auto reply = [&](const char *r) {
        node->send(TestBus::frame(0x381, request(r)));
        vbus::Frame f;
        return nextFrom(*node, 0x781, f) ? TestBus::payload(f) : QByteArray();
    };
    QCOMPARE(reply("01 48 00 00 00 00 00 00"), hexBytes("03 48 00 00 00 00 00 00"));
    QCOMPARE(reply("00 19 00 00 00 00 00 00"), hexBytes("03 19 00 00 00 00 00 00"));
    // A function not listed still succeeds, so the fault is bound to its code.
    QCOMPARE(reply("01 49 00 00 00 00 00 00"), hexBytes("02 49 00 00 00 00 00 00"));
}

void TestSimProcess::calibrationRestartsOnASecondStart() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0")));
    const QByteArray start = request("01 34 00 00 00 00 00 00");
    auto isCalib = [](const vbus::Frame &f, uint8_t state) {
        return f.id == 0x781 && f.len == 8 && f.data[0] == state && f.data[1] == 0x34;
    };
    node->send(TestBus::frame(0x381, start));
    // Holds as soon as a frame with state 0x03 arrives, which leaves the first run unfinished when
    // the second start is sent.
    auto hardwareCheck = [&](const QList<vbus::Frame> &got) {
        return !got.isEmpty() && isCalib(got.last(), 0x03);
    };
    // The condition is applied again to the result, because collectUntil also returns on a
    // timeout.
    QVERIFY(hardwareCheck(collectUntil(*node, hardwareCheck)));
    node->send(TestBus::frame(0x381, start));
    auto done = [&](const QList<vbus::Frame> &got) {
        return !got.isEmpty() && isCalib(got.last(), 0x04);
    };
    QVERIFY(done(collectUntil(*node, done)));
    // The first run's remaining frames were dropped with it: nothing follows.
    QVERIFY(collect(*node, 1000).isEmpty());
}

void TestSimProcess::logIsCandumpFormat() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 20 --log")));
    node->send(TestBus::frame(0x381, request("00 19 00 00 00 00 00 00")));
    // QTRY_VERIFY keeps processing events while it polls, so the output of the process can come
    // in.
    QTRY_VERIFY(sim.output().contains(QLatin1String("usb1 781#0219010200")));
    QTRY_VERIFY(sim.output().contains(QLatin1String(" usb1 181#")));
    // Stopped before the log is parsed, so the text examined no longer grows.
    sim.stop();

    // Expects a standard identifier of three digits and at most eight whole bytes; an odd number
    // of data digits does not match.
    const QRegularExpression candump(
        QStringLiteral(R"(^\((\d{10})\.\d{6}\) usb1 ([0-9A-F]{3})#((?:[0-9A-F]{2}){0,8})$)"));
    const QStringList lines = sim.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.first().startsWith(QLatin1String("ready")));
    QStringList frames;
    for (const QString &line : lines.mid(1)) {
        const QRegularExpressionMatch m = candump.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const qint64 seconds = m.captured(1).toLongLong();
        // Compares with the wall clock, which shows that the log stamps count from the Unix epoch
        // and not from the start of the process.
        QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) < 60);
        frames << m.captured(2) + QLatin1Char('#') + m.captured(3);
    }
    const qsizetype received = frames.indexOf(QStringLiteral("381#0019000000000000"));
    const qsizetype sent = frames.indexOf(QStringLiteral("781#02190102000F0000"));
    // indexOf gives -1 for a missing line. Without this check a missing request would still pass
    // the comparison below.
    QVERIFY(received >= 0);
    QVERIFY(sent > received);
}

void TestSimProcess::sigtermExitsCleanly() {
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,2")));
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(3000));
    // On Unix terminate() sends SIGTERM. A process that does not handle it is reported as
    // CrashExit, so NormalExit shows that the simulator shut itself down.
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
}

void TestSimProcess::badArgumentsExitWith2() {
    for (const char *line : {"--ids 0", "--ids 1 --drop 2", "--ids 1 --bogus"}) {
        SimProcess sim;
        QVERIFY(!sim.start(args(line), 3000));
        // waitForFinished() returns false for a process that has already ended, so the state is
        // tested first.
        QVERIFY(sim.process.state() == QProcess::NotRunning || sim.process.waitForFinished(3000));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 2);
        QVERIFY(!sim.process.readAllStandardError().trimmed().isEmpty());
        QVERIFY(!sim.output().contains(QLatin1String("ready")));
    }
}

// Creates a QCoreApplication without a GUI; the processes and the polling macros here need its
// event loop.
QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"
