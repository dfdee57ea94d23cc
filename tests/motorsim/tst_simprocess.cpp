// axelon-motor-sim as a real process on a private bus: discovery, status
// frames, every fault option, the frame log and a clean shutdown.
#include "simprocess.h"
#include "testbus.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
const QByteArray kScan = hexBytes("00 10 00 00 00 00 00");

QByteArray request(const char *text) {
    return hexBytes(text);
}

// Every frame that arrives within `ms`.
QList<vbus::Frame> collect(vbus::Node &node, int ms) {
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

// The next frame from `id` within `ms`; false when none came.
bool nextFrom(vbus::Node &node, uint32_t id, vbus::Frame &out, int ms = 1000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (TestBus::receive(node, out, int(qMax<qint64>(1, ms - clock.elapsed()))) && out.id == id)
            return true;
    }
    return false;
}

QSet<int> scannedIds(vbus::Node &node) {
    node.send(TestBus::frame(0x3FF, kScan));
    QSet<int> ids;
    for (const vbus::Frame &f : collect(node, 300)) {
        const QByteArray d = TestBus::payload(f);
        if (d.size() >= 3 && d[0] == 0x02 && d[1] == 0x10)
            ids.insert(quint8(d[2]));
    }
    return ids;
}

QStringList args(const char *line) {
    return QString::fromLatin1(line).split(QLatin1Char(' '));
}
} // namespace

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
    QMap<uint32_t, QByteArray> replies;
    for (const vbus::Frame &f : collect(*node, 300))
        replies.insert(f.id, TestBus::payload(f));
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
    auto wrongRate = bus.node("usb2", 1000000);
    auto wrongBus = bus.node("usb1", 500000);
    auto right = bus.node("usb2", 500000);
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 4 --bus usb2 --bitrate 500k --status-hz 0")));
    QCOMPARE(scannedIds(*wrongRate), QSet<int>());
    QCOMPARE(scannedIds(*wrongBus), QSet<int>());
    QCOMPARE(scannedIds(*right), QSet<int>{4});
}

void TestSimProcess::statusFramesAtConfiguredRate() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,9 --status-hz 100")));
    collect(*node, 100); // let the first ticks settle
    int own = 0;
    int other = 0;
    for (const vbus::Frame &f : collect(*node, 1000)) {
        QCOMPARE(f.len, uint8_t(8));
        own += f.id == 0x181;
        other += f.id == 0x189;
    }
    // 100 per second each; loose, the machine may be busy.
    QVERIFY2(own >= 60 && own <= 140, qPrintable(QString::number(own)));
    QVERIFY2(other >= 60 && other <= 140, qPrintable(QString::number(other)));
}

void TestSimProcess::statusFramesOff() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0")));
    QVERIFY(collect(*node, 300).isEmpty());
}

void TestSimProcess::silentMotor() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,2,3 --silent 2 --silent 3 --status-hz 50")));
    QCOMPARE(scannedIds(*node), QSet<int>{1});
    node->send(TestBus::frame(0x382, request("00 19 00 00 00 00 00 00")));
    node->send(TestBus::frame(0x381, request("00 19 00 00 00 00 00 00")));
    QSet<uint32_t> senders;
    for (const vbus::Frame &f : collect(*node, 300))
        senders.insert(f.id);
    QCOMPARE(senders, (QSet<uint32_t>{0x781, 0x181}));
}

void TestSimProcess::replyDelayKeepsOrder() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0 --reply-delay 200")));
    QElapsedTimer clock;
    clock.start();
    for (const char *r :
         {"00 19 00 00 00 00 00 00", "00 21 00 00 00 00 00 00", "00 22 00 00 00 00 00 00"})
        node->send(TestBus::frame(0x381, request(r)));
    vbus::Frame f;
    QVERIFY(nextFrom(*node, 0x781, f, 3000));
    QVERIFY2(clock.elapsed() >= 195, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.data[1], uint8_t(0x19));
    QVERIFY(nextFrom(*node, 0x781, f, 1000));
    QCOMPARE(f.data[1], uint8_t(0x21));
    QVERIFY(nextFrom(*node, 0x781, f, 1000));
    QCOMPARE(f.data[1], uint8_t(0x22));
}

void TestSimProcess::dropLosesFrames() {
    auto node = bus.node();
    {
        SimProcess sim;
        QVERIFY(sim.start(args("--ids 1 --status-hz 100 --drop 1")));
        QCOMPARE(scannedIds(*node), QSet<int>());
    }
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0 --drop 0.5")));
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i)
        node->send(TestBus::frame(0x381, request("00 19 00 00 00 00 00 00")));
    const int replies = int(collect(*node, 500).size());
    // Half the requests and half the replies are lost: about a quarter arrive.
    QVERIFY2(replies >= 20 && replies <= 90, qPrintable(QString::number(replies)));
}

void TestSimProcess::failCodes() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 0 --fail 0x48 --fail 19")));
    const auto reply = [&](const char *r) {
        node->send(TestBus::frame(0x381, request(r)));
        vbus::Frame f;
        return nextFrom(*node, 0x781, f) ? TestBus::payload(f) : QByteArray();
    };
    QCOMPARE(reply("01 48 00 00 00 00 00 00"), hexBytes("03 48 00 00 00 00 00 00"));
    QCOMPARE(reply("00 19 00 00 00 00 00 00"), hexBytes("03 19 00 00 00 00 00 00"));
    QCOMPARE(reply("01 49 00 00 00 00 00 00"), hexBytes("02 49 00 00 00 00 00 00"));
}

void TestSimProcess::logIsCandumpFormat() {
    auto node = bus.node();
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1 --status-hz 20 --log")));
    node->send(TestBus::frame(0x381, request("00 19 00 00 00 00 00 00")));
    QTRY_VERIFY(sim.output().contains(QLatin1String("usb1 781#0219010200")));
    QTRY_VERIFY(sim.output().contains(QLatin1String(" usb1 181#")));
    sim.stop();

    const QRegularExpression candump(
        QStringLiteral(R"(^\((\d{10})\.\d{6}\) usb1 ([0-9A-F]{3})#((?:[0-9A-F]{2}){0,8})$)"));
    const QStringList lines = sim.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.first().startsWith(QLatin1String("ready")));
    QStringList frames;
    for (const QString &line : lines.mid(1)) {
        const QRegularExpressionMatch m = candump.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const qint64 seconds = m.captured(1).toLongLong();
        QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) < 60);
        frames << m.captured(2) + QLatin1Char('#') + m.captured(3);
    }
    const qsizetype received = frames.indexOf(QStringLiteral("381#0019000000000000"));
    const qsizetype sent = frames.indexOf(QStringLiteral("781#02190102000F0000"));
    QVERIFY(received >= 0);
    QVERIFY(sent > received);
}

void TestSimProcess::sigtermExitsCleanly() {
    SimProcess sim;
    QVERIFY(sim.start(args("--ids 1,2")));
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(3000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
}

void TestSimProcess::badArgumentsExitWith2() {
    for (const char *line : {"--ids 0", "--ids 1 --drop 2", "--ids 1 --bogus"}) {
        SimProcess sim;
        QVERIFY(!sim.start(args(line), 3000));
        QVERIFY(sim.process.state() == QProcess::NotRunning || sim.process.waitForFinished(3000));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 2);
        QVERIFY(!sim.process.readAllStandardError().trimmed().isEmpty());
        QVERIFY(!sim.output().contains(QLatin1String("ready")));
    }
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"
