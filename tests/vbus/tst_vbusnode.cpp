// The virtual bus between nodes of one process and of several processes.
#include "peerprocess.h"
#include "testbus.h"
#include "vbusnode.h"
#include "wirepacket.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using vbus::Frame;
using vbus::Node;

// The data-driven tests pass a Frame through a QVariant: frameShapesPassThrough_data() has a Frame
// column, and addColumn() and QFETCH work only with types that Qt's meta-type system knows.
Q_DECLARE_METATYPE(vbus::Frame)

namespace {

// The number goes into the first four payload bytes in host byte order, and numberOf() reads it
// back the same way. The peer program's "send" mode copies its counter to the same place, so
// receiveSequence() can check its frames too.
Frame numbered(uint32_t n, uint32_t id = 0x123) {
    Frame f;
    f.id = id;
    f.len = 8;
    std::memcpy(f.data, &n, sizeof n);
    return f;
}

uint32_t numberOf(const Frame &f) {
    uint32_t n = 0;
    std::memcpy(&n, f.data, sizeof n);
    return n;
}

// The zero timeout makes poll() return at once, and nothing is consumed, so a test can look at the
// signal before and after a read(). A closed node's descriptor of -1 counts as not readable, since
// poll() skips negative descriptors.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// Receives `count` numbered frames and checks that they come 0, 1, 2, ...
bool receiveSequence(Node &node, uint32_t count, int timeoutMs = 5000) {
    for (uint32_t i = 0; i < count; ++i) {
        Frame f;
        // The timeout applies to each frame, not to the whole run, so a long sequence may take
        // more than timeoutMs in total.
        if (!TestBus::receive(node, f, timeoutMs)) {
            qWarning("frame %u of %u did not arrive", i, count);
            return false;
        }
        // A lost, repeated or swapped frame shows up at the first wrong position: if number 3 is
        // lost, frame 3 arrives as number 4. The frames behind it stay unread.
        if (numberOf(f) != i) {
            qWarning("frame %u arrived as number %u", i, numberOf(f));
            return false;
        }
    }
    return true;
}

// Success costs the whole wait, so callers that have already waited on one node pass a shorter
// time for the next. A frame that does arrive is taken from the node.
bool nothingArrives(Node &node, int waitMs = 100) {
    Frame f;
    return !TestBus::receive(node, f, waitMs);
}

} // namespace

// Qt Test runs all slots on one object, so the tests share bus_ and its directory. Nodes are local
// to each test and leave the bus when destroyed. The tests that compare exact mailbox counts rely
// on this: a node or peer left behind by one test would upset the next.
class TestVbusNode : public QObject {
    Q_OBJECT

private slots:
    void bitrateCodes_data();
    void bitrateCodes();
    void bitrateTexts_data();
    void bitrateTexts();
    void packets_data();
    void packets();
    void openRejectsBadSetup();
    void everyOtherNodeReceivesInOrder();
    void frameShapesPassThrough_data();
    void frameShapesPassThrough();
    void bitrateMismatchReceivesNothing();
    void overrunKeepsOldestAndReportsOnce();
    void dropFault();
    void closeLeavesTheBus();
    void concurrentJoinsMeshCompletely();
    void twoProcessesExchangeTenThousandFrames();
    void stoppedPeerNeverBlocksSenders();
    void killedProcessMailboxIsCleanedUp();

private:
    QString busPath(const char *bus) const { return bus_->directory() + "/" + bus; }
    // Nodes with files on the bus: a record and an inbox each (-1 when the
    // two counts differ).
    int mailboxes(const char *bus) const {
        // Each bus is a subdirectory named after it, so nodes on "usb2" do not count for "usb1".
        const QDir dir(busPath(bus));
        const auto count = [&](const char *pattern) {
            // QDir lists sockets and FIFOs only with the System filter; Files alone covers regular
            // files.
            return dir.entryList({pattern}, QDir::System | QDir::Files).size();
        };
        // Two records with one inbox give -1, which matches no expected count, so a half-removed
        // mailbox fails the test as surely as a wrong number of nodes.
        return count("*.node") == count("*.inbox") ? int(count("*.node")) : -1;
    }

    // Created once with the test object and kept for all tests, not renewed for each one.
    std::unique_ptr<TestBus> bus_ = std::make_unique<TestBus>();
};

void TestVbusNode::bitrateCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("bitsPerSecond");
    QTest::newRow("1M") << 0x0014 << 1000000u;
    QTest::newRow("500k") << 0x001C << 500000u;
    QTest::newRow("250k") << 0x011C << 250000u;
    QTest::newRow("125k") << 0x031C << 125000u;
    // Codes without a known rate give 0, a rate that open() refuses.
    QTest::newRow("unknown") << 0x1234 << 0u;
    QTest::newRow("zero") << 0x0000 << 0u;
}

void TestVbusNode::bitrateCodes() {
    QFETCH(int, code);
    QFETCH(uint, bitsPerSecond);
    QCOMPARE(vbus::bitrateFromCode(uint16_t(code)), bitsPerSecond);
}

void TestVbusNode::bitrateTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("bitsPerSecond");
    QTest::newRow("1M") << "1M" << true << 1000000u;
    // Unit letters count in either case and are decimal: 500k is 500000, not 512000.
    QTest::newRow("1m") << "1m" << true << 1000000u;
    QTest::newRow("500k") << "500k" << true << 500000u;
    QTest::newRow("500K") << "500K" << true << 500000u;
    QTest::newRow("250k") << "250k" << true << 250000u;
    QTest::newRow("125k") << "125k" << true << 125000u;
    QTest::newRow("plain") << "125000" << true << 125000u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("unit only") << "k" << false << 0u;
    QTest::newRow("zero") << "0" << false << 0u;
    QTest::newRow("trailing") << "500kb" << false << 0u;
    QTest::newRow("space") << " 500k" << false << 0u;
    QTest::newRow("negative") << "-1" << false << 0u;
    QTest::newRow("decimal") << "1.5M" << false << 0u;
    // 5000M is 5000000000, above the 32-bit limit of 4294967295. It must be rejected, not wrapped
    // round to 705032704.
    QTest::newRow("too big") << "5000M" << false << 0u;
    // Here the digits alone exceed even 64 bits, before any unit is applied.
    QTest::newRow("huge") << "99999999999999999999" << false << 0u;
}

void TestVbusNode::bitrateTexts() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, bitsPerSecond);
    // 7 is a marker that no row expects as a result. A failed parse must leave the output as it
    // was, so it has to be 7 still, not 0.
    uint32_t parsed = 7;
    QCOMPARE(vbus::parseBitrate(text.toStdString(), parsed), valid);
    QCOMPARE(parsed, valid ? bitsPerSecond : 7u);
}

void TestVbusNode::packets_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("bitrate");
    QTest::addColumn<QByteArray>("payload");
    const Frame frame = TestBus::frame(0x1ABCDEF0, hexBytes("01 02 03"), 0x02);
    // The malformed rows below are copies of this good packet with one change each, so a rejection
    // can only come from that change.
    const vbus::WirePacket good = vbus::encodePacket(frame, 250000);
    const QByteArray bytes(reinterpret_cast<const char *>(&good), sizeof good);
    QTest::newRow("round trip") << bytes << true << 250000u << hexBytes("01 02 03");
    // Size must match exactly: a packet cut to 31 bytes and one with a single extra byte are both
    // refused.
    QTest::newRow("short") << bytes.left(31) << false << 0u << QByteArray();
    QTest::newRow("long") << bytes + '\0' << false << 0u << QByteArray();
    QByteArray magic = bytes;
    // Flipping one bit makes the byte differ from the right value whatever that is.
    magic[0] = char(magic[0] ^ 1);
    QTest::newRow("wrong magic") << magic << false << 0u << QByteArray();
    QByteArray length = bytes;
    // 9 is the first length beyond the 8 data bytes of a frame. The packet's size stays correct,
    // so only the length check can refuse it.
    length[offsetof(vbus::WirePacket, len)] = 9;
    QTest::newRow("length 9") << length << false << 0u << QByteArray();
    Frame tooLong = frame;
    // The encoder caps a length of 12 at 8 instead of failing. The frame was filled with three
    // bytes, so the other five are expected as zeros.
    tooLong.len = 12;
    const vbus::WirePacket capped = vbus::encodePacket(tooLong, 1000000);
    QTest::newRow("capped at 8") << QByteArray(reinterpret_cast<const char *>(&capped),
                                               sizeof capped)
                                 << true << 1000000u << hexBytes("01 02 03 00 00 00 00 00");
}

void TestVbusNode::packets() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(uint, bitrate);
    QFETCH(QByteArray, payload);
    Frame decoded;
    uint32_t rate = 0;
    QCOMPARE(vbus::decodePacket(bytes.constData(), size_t(bytes.size()), decoded, rate), valid);
    if (!valid)
        return;
    QCOMPARE(rate, bitrate);
    // Id and type are fixed here because every valid row is built from the same frame.
    QCOMPARE(decoded.id, 0x1ABCDEF0u);
    QCOMPARE(int(decoded.type), 0x02);
    QCOMPARE(TestBus::payload(decoded), payload);
}

void TestVbusNode::openRejectsBadSetup() {
    // One node serves for all the failed attempts and the final success, so a failed open() must
    // leave it closed but usable.
    Node node;
    std::string error;
    // None of these names a direct subdirectory of the bus directory: the empty name and "." mean
    // the directory itself, ".." its parent, and "a/b" lies one level deeper.
    for (const char *name : {"", ".", "..", "a/b"}) {
        error.clear();
        QVERIFY2(!node.open(name, 1000000, &error), name);
        QVERIFY(!error.empty());
    }
    QVERIFY(!node.open("usb1", 0, &error));

    QFile plainFile(bus_->directory() + "/not-a-directory");
    QVERIFY(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    // A regular file cannot hold a bus subdirectory, so open() has to fail, and its message must
    // name the path.
    qputenv("AXELON_VBUS_DIR", plainFile.fileName().toLocal8Bit());
    error.clear();
    QVERIFY(!node.open("usb1", 1000000, &error));
    QVERIFY2(error.find("not-a-directory") != std::string::npos, error.c_str());

    QVERIFY(!node.isOpen());
    QCOMPARE(node.eventFd(), -1);

    // The variable belongs to the whole process, so it must point to the shared directory again
    // before anything else joins a bus.
    qputenv("AXELON_VBUS_DIR", bus_->directory().toLocal8Bit());
    QVERIFY(node.open("usb1", 1000000, &error));
    // Opening an open node fails and must not disturb it: name, rate and open state are checked
    // afterwards.
    QVERIFY(!node.open("usb1", 1000000, &error));
    QVERIFY(node.isOpen());
    QCOMPARE(node.busName(), std::string("usb1"));
    QCOMPARE(node.bitrate(), 1000000u);
}

void TestVbusNode::everyOtherNodeReceivesInOrder() {
    auto a = bus_->node();
    auto b = bus_->node();
    auto c = bus_->node();
    auto elsewhere = bus_->node("usb2");
    QVERIFY(!readable(b->eventFd()));
    for (uint32_t i = 0; i < 500; ++i)
        QVERIFY(a->send(numbered(i)));
    // Read in part, the node still signals the frames it holds.
    QVERIFY(receiveSequence(*b, 1));
    QVERIFY(readable(b->eventFd()));
    Frame f;
    for (uint32_t i = 1; i < 500; ++i) {
        // read() is called without waiting, because nodes of one process hold a frame as soon as
        // send() has returned.
        QCOMPARE(b->read(f), Node::ReadResult::Frame);
        QCOMPARE(numberOf(f), i);
    }
    QVERIFY(!readable(b->eventFd()));
    QVERIFY(receiveSequence(*c, 500));
    // A sender does not hear its own frames.
    QVERIFY(nothingArrives(*a));
    QVERIFY(nothingArrives(*elsewhere, 10));

    QVERIFY(c->send(numbered(0)));
    QVERIFY(receiveSequence(*a, 1));
    QVERIFY(receiveSequence(*b, 1));
    QCOMPARE(b->overflowCount(), std::size_t(0));
}

void TestVbusNode::frameShapesPassThrough_data() {
    QTest::addColumn<Frame>("sent");
    QTest::newRow("no data") << TestBus::frame(0x7FF, {});
    QTest::newRow("8 bytes") << TestBus::frame(0x381, hexBytes("01 48 00 00 ff fe fd 80"));
    QTest::newRow("29-bit id") << TestBus::frame(0x1FFFFFFF, hexBytes("aa 55"), 0x02);
    QTest::newRow("remote") << TestBus::frame(0x123, {}, 0x01);
}

void TestVbusNode::frameShapesPassThrough() {
    QFETCH(Frame, sent);
    auto a = bus_->node();
    auto b = bus_->node();
    // The system clock is used because timestampUs counts microseconds since that clock's epoch.
    const auto before = std::chrono::system_clock::now();
    QVERIFY(a->send(sent));
    Frame got;
    QVERIFY(TestBus::receive(*b, got));
    QCOMPARE(got.id, sent.id);
    QCOMPARE(got.type, sent.type);
    QCOMPARE(TestBus::payload(got), TestBus::payload(sent));
    const auto stamped =
        std::chrono::system_clock::time_point(std::chrono::microseconds(got.timestampUs));
    // The stamp has whole microseconds while the clock may be finer: a frame sent at 5.0000009 s
    // can be stamped 5.000000 s, just before "before". The millisecond allows for that.
    QVERIFY(stamped >= before - std::chrono::milliseconds(1));
    QVERIFY(stamped <= std::chrono::system_clock::now());
}

void TestVbusNode::bitrateMismatchReceivesNothing() {
    auto fast = bus_->node("usb1", 1000000);
    auto slow = bus_->node("usb1", 500000);
    auto alsoFast = bus_->node("usb1", 1000000);
    QVERIFY(fast->send(numbered(0)));
    QVERIFY(slow->send(numbered(0)));
    QVERIFY(receiveSequence(*alsoFast, 1));
    // Both senders use number 0, so the check above cannot tell whose frame came. Finding no
    // second one shows that only one of the two got through.
    QVERIFY(nothingArrives(*alsoFast));
    QVERIFY(nothingArrives(*slow, 10));
    QVERIFY(nothingArrives(*fast, 10));
}

void TestVbusNode::overrunKeepsOldestAndReportsOnce() {
    auto sender = bus_->node();
    auto receiver = bus_->node();
    const uint32_t capacity = uint32_t(Node::kQueueCapacity);
    for (uint32_t i = 0; i < capacity + 100; ++i)
        QVERIFY(sender->send(numbered(i)));
    // The newest frames are the ones lost: numbers capacity to capacity + 99 find the queue full.
    QCOMPARE(receiver->overflowCount(), std::size_t(100));
    QCOMPARE(receiver->queuedCount(), std::size_t(capacity));
    QVERIFY(readable(receiver->eventFd()));
    Frame f;
    // The overrun is reported ahead of the queued frames and takes none of them, so the next
    // read() starts at number 0.
    QCOMPARE(receiver->read(f), Node::ReadResult::Overrun);
    // Reading the report must not clear the signal while frames are still queued, or a node
    // waiting in poll() would miss them.
    QVERIFY(readable(receiver->eventFd()));
    for (uint32_t i = 0; i < capacity; ++i) {
        QCOMPARE(receiver->read(f), Node::ReadResult::Frame);
        QCOMPARE(numberOf(f), i);
    }
    QCOMPARE(receiver->read(f), Node::ReadResult::Empty);
    QCOMPARE(receiver->queuedCount(), std::size_t(0));
    QVERIFY(!readable(receiver->eventFd()));

    // Once read, the queue takes frames again, without another report.
    QVERIFY(sender->send(numbered(7)));
    QVERIFY(TestBus::receive(*receiver, f));
    QCOMPARE(numberOf(f), 7u);
    QCOMPARE(receiver->overflowCount(), std::size_t(100));
}

void TestVbusNode::dropFault() {
    auto sender = bus_->node();
    auto receiver = bus_->node();
    sender->setDropRate(1.0);
    // A frame dropped by the fault still counts as sent, so send() returns true.
    QVERIFY(sender->send(numbered(0)));
    QVERIFY(nothingArrives(*receiver));

    sender->setDropRate(0.0);
    // The rate also works on the receiving side, here with the sender's own set back to 0.
    receiver->setDropRate(0.5);
    const uint32_t sent = 2000;
    for (uint32_t i = 0; i < sent; ++i)
        QVERIFY(sender->send(numbered(i)));
    // The first surviving end marker comes after every survivor (all 64 are
    // lost once in 2^64 runs).
    constexpr uint32_t kEnd = 0x10000;
    for (uint32_t i = 0; i < 64; ++i)
        QVERIFY(sender->send(numbered(kEnd + i)));
    uint32_t kept = 0;
    uint32_t last = 0;
    Frame f;
    for (;;) {
        QVERIFY(TestBus::receive(*receiver, f, 5000));
        if (numberOf(f) >= kEnd)
            break;
        // The first survivor may be number 0, which is not greater than the initial last of 0,
        // hence the test for kept == 0.
        QVERIFY(kept == 0 || numberOf(f) > last); // survivors keep their order
        last = numberOf(f);
        ++kept;
    }
    // About 1000 of 2000 should survive, with a standard deviation of about 22. The accepted range
    // of 501 to 1499 is so wide that chance will not fail the test.
    QVERIFY2(kept > sent / 4 && kept < sent * 3 / 4, qPrintable(QString::number(kept)));
}

void TestVbusNode::closeLeavesTheBus() {
    auto a = bus_->node();
    auto b = bus_->node();
    QCOMPARE(mailboxes("usb1"), 2);
    b->close();
    QVERIFY(!b->isOpen());
    QCOMPARE(mailboxes("usb1"), 1);
    QCOMPARE(b->send(numbered(0)), false);
    Frame f;
    QCOMPARE(b->read(f), Node::ReadResult::Empty);
    QVERIFY(a->send(numbered(0))); // the closed peer is dropped, not an error

    std::string error;
    // A closed node can join again, and the peer that dropped it must find it anew.
    QVERIFY2(b->open("usb1", 1000000, &error), error.c_str());
    QVERIFY(a->send(numbered(0)));
    QVERIFY(receiveSequence(*b, 1));
    // Destroying an open node removes its files just as close() does.
    a.reset();
    QCOMPARE(mailboxes("usb1"), 1);
}

// Nodes joining at the same time still end up connected pairwise, and a
// node hears every frame sent after its open() returned.
void TestVbusNode::concurrentJoinsMeshCompletely() {
    constexpr int kNodes = 8;
    // The vector has its full size before the threads start. Each thread writes only its own slot
    // and nothing reallocates, so no lock is needed.
    std::vector<std::unique_ptr<Node>> nodes(kNodes);
    std::vector<std::thread> joiners;
    for (int i = 0; i < kNodes; ++i)
        joiners.emplace_back([&nodes, i] {
            nodes[i] = std::make_unique<Node>();
            nodes[i]->open("usb1", 1000000);
        });
    // Every open() must have returned before the first send, since a node is only promised the
    // frames sent after that.
    for (std::thread &t : joiners)
        t.join();
    for (int i = 0; i < kNodes; ++i) {
        // Checked here and not in the threads, because a failing QVERIFY merely returns from the
        // function it stands in.
        QVERIFY(nodes[i]->isOpen());
        QVERIFY(nodes[i]->send(numbered(uint32_t(i))));
    }
    for (int i = 0; i < kNodes; ++i) {
        std::vector<int> heard(kNodes, 0);
        Frame f;
        for (int n = 0; n < kNodes - 1; ++n) {
            QVERIFY(TestBus::receive(*nodes[i], f));
            ++heard[numberOf(f)];
        }
        QVERIFY(nothingArrives(*nodes[i], 10));
        // The order between different senders is not fixed, so frames are counted by sender. A
        // total of 7 alone would hide one lost frame made up for by a duplicate.
        for (int j = 0; j < kNodes; ++j)
            QCOMPARE(heard[j], j == i ? 0 : 1);
    }
}

void TestVbusNode::twoProcessesExchangeTenThousandFrames() {
    auto local = bus_->node("usb1", 500000);
    PeerProcess echo;
    QVERIFY(echo.start({"echo", "usb1", "500k"}));
    const uint32_t count = 10000;
    for (uint32_t i = 0; i < count; ++i)
        QVERIFY(local->send(numbered(i)));
    // Reading starts only after all 10000 are sent, so echoes pile up in local's queue meanwhile;
    // the overflow count below shows that none was lost there.
    QVERIFY(receiveSequence(*local, count));
    QVERIFY(nothingArrives(*local));
    QCOMPARE(local->overflowCount(), std::size_t(0));
    QVERIFY(echo.finish());

    PeerProcess sender;
    QVERIFY(sender.start({"send", "usb1", "500k", QString::number(count)}));
    // The peer exits right after its last send, so frames must outlive the process that sent them.
    QVERIFY(receiveSequence(*local, count));
    QVERIFY(sender.finish());
}

// A peer that stops reading (a stopped process) fills its own queue and
// loses what does not fit; its senders never wait for it.
void TestVbusNode::stoppedPeerNeverBlocksSenders() {
    auto local = bus_->node();
    PeerProcess echo;
    QVERIFY(echo.start({"echo", "usb1", "1M"}));
    ::kill(pid_t(echo.process.processId()), SIGSTOP);
    // The stopped peer reads nothing, so 1000 frames more than its queue holds are sent, and each
    // send() must still succeed.
    const uint32_t sent = uint32_t(Node::kQueueCapacity) + 1000;
    for (uint32_t i = 0; i < sent; ++i)
        QVERIFY(local->send(numbered(i)));
    ::kill(pid_t(echo.process.processId()), SIGCONT);
    // The echo gives back the oldest frames, in order, up to its queue's size.
    uint32_t echoed = 0;
    Frame f;
    // The number of echoes is not known in advance, so one second of silence ends the loop.
    while (TestBus::receive(*local, f, 1000)) {
        QCOMPARE(numberOf(f), echoed);
        ++echoed;
    }
    // sent - 1000 is the queue's capacity. The echo may fall short of it by up to 127 frames but
    // never exceed it.
    QVERIFY2(echoed > sent - 1000 - 128 && echoed <= sent - 1000,
             qPrintable(QString::number(echoed)));
    QVERIFY(echo.finish());
}

void TestVbusNode::killedProcessMailboxIsCleanedUp() {
    auto survivor = bus_->node();
    PeerProcess victim;
    QVERIFY(victim.start({"echo", "usb1", "1M"}));
    QCOMPARE(mailboxes("usb1"), 2);
    victim.process.kill(); // SIGKILL: no chance to remove its files
    QVERIFY(victim.process.waitForFinished(3000));
    // The dead peer's files are still there, and the survivor has not removed them on its own. The
    // next node to join does that.
    QCOMPARE(mailboxes("usb1"), 2);

    auto newcomer = bus_->node();
    QCOMPARE(mailboxes("usb1"), 2); // the dead one's replaced by the newcomer's
    QVERIFY(survivor->send(numbered(0)));
    QVERIFY(receiveSequence(*newcomer, 1));

    PeerProcess echo;
    QVERIFY(echo.start({"echo", "usb1", "1M"}));
    QVERIFY(newcomer->send(numbered(0)));
    // Both frames carry number 0, so each is checked as a sequence of its own; a single call for
    // two frames would expect 0 and then 1.
    QVERIFY(receiveSequence(*survivor, 1)); // newcomer's own frame
    QVERIFY(receiveSequence(*survivor, 1)); // and the echo of it
    QVERIFY(receiveSequence(*newcomer, 1));
    QVERIFY(echo.finish());
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestVbusNode)
#include "tst_vbusnode.moc"
