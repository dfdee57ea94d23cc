/*
 * Carries frames between nodes that joined the same bus directory: send() encodes a frame once and
 * writes the packet into the inbox of each peer at the same bit rate, and read() takes packets
 * from the node's own inbox in batches. A packet that finds an inbox full is counted in that
 * mailbox's record, where the receiving node notices it and reports an overrun. Sending and
 * reading have separate mutexes, so one does not hold up the other. open() joins the bus before it
 * builds the receive event, and close() takes both locks.
 */
#include "vbusnode.h"

#include "busjoin.h"
#include "wirepacket.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>

namespace vbus {

namespace {

constexpr std::size_t kReadBatch = 64;
constexpr uint16_t kLocalRecord = 1; // WirePacket::flags: made by the node itself
static_assert(BusMembership::kInboxBytes / sizeof(WirePacket) == Node::kQueueCapacity,
              "an inbox holds a receive queue");

uint64_t nowUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Returns false in every case, so that a caller can report and fail in one return statement.
bool failWith(std::string *error, const std::string &text) {
    if (error)
        *error = text;
    return false;
}

// The name becomes one component of the directory path; a slash, "." or ".." would lead to another
// directory.
bool validBusName(const std::string &bus) {
    return !bus.empty() && bus != "." && bus != ".." && bus.find('/') == std::string::npos;
}

// A full inbox turns the packet away; the owner learns of it from the count.
void deposit(const Mailbox &box, const WirePacket &packet) {
    for (;;) {
        if (::write(box.inboxFd(), &packet, sizeof packet) == ssize_t(sizeof packet))
            return;
        if (errno != EINTR)
            break;
    }
    // The count belongs to the receiver, and several senders may raise it at once, hence the
    // atomic addition.
    box.record()->lost.fetch_add(1);
}

} // namespace

// An empty variable counts as unset. Nodes meet only if they arrive at the same directory; the
// last fallback carries the user ID, so users get separate ones.
std::string busDirectory() {
    if (const char *dir = std::getenv("AXELON_VBUS_DIR"); dir && *dir)
        return dir;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/axelon-vbus";
    return "/tmp/axelon-vbus-" + std::to_string(getuid());
}

uint32_t bitrateFromCode(uint16_t code) {
    switch (code) {
    case 0x0014:
        return 1000000;
    case 0x001C:
        return 500000;
    case 0x011C:
        return 250000;
    case 0x031C:
        return 125000;
    default:
        return 0;
    }
}

bool parseBitrate(const std::string &text, uint32_t &bitsPerSecond) {
    std::size_t digits = 0;
    uint64_t value = 0;
    // Stops once the value passes 32 bits, which keeps the multiplications below within 64 bits.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' &&
           value <= UINT32_MAX)
        value = value * 10 + uint64_t(text[digits++] - '0');
    if (digits == 0 || text.size() > digits + 1)
        return false;
    if (digits < text.size()) {
        // At most one unit letter follows the digits: "500k" gives 500 * 1000 = 500000, while
        // "4295m" gives 4295000000, above UINT32_MAX, and is refused below.
        const char unit = text[digits];
        if (unit == 'k' || unit == 'K')
            value *= 1000;
        else if (unit == 'm' || unit == 'M')
            value *= 1000000;
        else
            return false;
    }
    if (value == 0 || value > UINT32_MAX)
        return false;
    bitsPerSecond = uint32_t(value);
    return true;
}

struct Node::Impl {
    std::string bus;
    uint32_t bitrate = 0;
    bool open = false;
    BusMembership membership;
    std::atomic<double> dropRate{0.0};

    // Guards the use of the peer list and sendRandom; readMutex guards the batch state and
    // receiveRandom. close() needs both and takes this one first.
    std::mutex sendMutex;
    std::minstd_rand sendRandom{std::random_device{}()};

    // Reading: the inbox is read a batch at a time. The receive event is an
    // epoll descriptor over the inbox and `pendingFd`, an eventfd that is
    // signalled while the batch still holds frames, so the event stays
    // readable exactly while frames wait, in the kernel or here.
    mutable std::mutex readMutex;
    int readyFd = -1;
    int pendingFd = -1;
    bool pendingSignalled = false;
    WirePacket batch[kReadBatch];
    // Unread packets run from batch[batchNext] up to, not including, batch[batchEnd]; equal
    // indexes mean none.
    std::size_t batchNext = 0;
    std::size_t batchEnd = 0;
    uint64_t lostSeen = 0;        // the inbox's count of lost frames, as last read
    bool overrunReported = false; // this overflow's report was read
    std::minstd_rand receiveRandom{std::random_device{}()};

    bool dropped(std::minstd_rand &random) const;
    bool openEvent();
    bool refill();
    void setPending(bool pending);
    ReadResult take(Frame &out);
    void release();
};

bool Node::Impl::dropped(std::minstd_rand &random) const {
    const double rate = dropRate.load(std::memory_order_relaxed);
    if (rate <= 0.0)
        return false;
    // The draw lies between 0 and 1, so a rate of 0.25 loses about one frame in four.
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < rate;
}

bool Node::Impl::openEvent() {
    pendingFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    readyFd = epoll_create1(EPOLL_CLOEXEC);
    if (pendingFd < 0 || readyFd < 0)
        return false;
    for (int fd : {membership.own().inboxFd(), pendingFd}) {
        // Level-triggered, as EPOLLET is not set: readyFd stays readable as long as either source
        // does.
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = fd;
        if (epoll_ctl(readyFd, EPOLL_CTL_ADD, fd, &watch) != 0)
            return false;
    }
    return true;
}

// Overwrites the batch, so it may be called only once the batch is used up. False when the inbox
// has nothing to give or reading fails.
bool Node::Impl::refill() {
    for (;;) {
        const ssize_t got = ::read(membership.own().inboxFd(), batch, sizeof batch);
        if (got > 0) {
            // Whole packets only: each arrived in one write of at most PIPE_BUF.
            batchNext = 0;
            batchEnd = std::size_t(got) / sizeof(WirePacket);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void Node::Impl::setPending(bool pending) {
    if (pending == pendingSignalled)
        return;
    pendingSignalled = pending;
    uint64_t value = 1;
    [[maybe_unused]] ssize_t n = pending ? ::write(pendingFd, &value, sizeof value)
                                         : ::read(pendingFd, &value, sizeof value);
}

// After an overflow the next read reports it; frames lost until the reader
// has caught up (read the queue empty) belong to the same overflow. The
// overflow's report comes while the inbox is full, so the event is readable.
Node::ReadResult Node::Impl::take(Frame &out) {
    const uint64_t lost = membership.own().record()->lost.load();
    if (lost != lostSeen) {
        // Noted even when no report follows: a count going from 0 to 3 gives Overrun, 3 to 5
        // before the queue runs empty is silent, and 5 to 6 after Empty gives Overrun again.
        lostSeen = lost;
        if (!overrunReported) {
            overrunReported = true;
            return ReadResult::Overrun;
        }
    }
    for (;;) {
        if (batchNext == batchEnd && !refill()) {
            overrunReported = false;
            return ReadResult::Empty;
        }
        const WirePacket &packet = batch[batchNext++];
        // Must follow the index step: once the last packet is taken, only the inbox may keep the
        // event readable.
        setPending(batchNext < batchEnd);
        uint32_t senderRate = 0;
        // Packets that do not decode, come from another bit rate or fall to the drop rate are
        // skipped, so a readable event does not promise a frame. The node's own records are exempt
        // from the drop rate.
        if (decodePacket(&packet, sizeof packet, out, senderRate) && senderRate == bitrate &&
            (packet.flags == kLocalRecord || !dropped(receiveRandom)))
            return ReadResult::Frame;
    }
}

// Shared by close() and by open() after a failed openEvent(), so it copes with descriptors that
// were never created. The drop rate is kept for the next open().
void Node::Impl::release() {
    if (readyFd >= 0)
        ::close(readyFd);
    if (pendingFd >= 0)
        ::close(pendingFd);
    readyFd = pendingFd = -1;
    pendingSignalled = false;
    batchNext = batchEnd = 0;
    lostSeen = 0;
    overrunReported = false;
    membership.leave();
    open = false;
}

Node::Node()
    : d(std::make_unique<Impl>()) {}

Node::~Node() {
    close();
}

bool Node::open(const std::string &bus, uint32_t bitsPerSecond, std::string *error) {
    if (d->open)
        return failWith(error, "node is already open on bus " + d->bus);
    if (!validBusName(bus))
        return failWith(error, "invalid bus name \"" + bus + "\"");
    if (bitsPerSecond == 0)
        return failWith(error, "bit rate must not be zero");
    const std::string root = busDirectory();
    const std::string dir = root + "/" + bus;
    if (!ensurePrivateDirectory(root, error) || !ensurePrivateDirectory(dir, error) ||
        !d->membership.join(dir, bitsPerSecond, error))
        return false;
    // Watches the inbox that join() provided, so it has to come after it; `open` is set last, when
    // everything is in place.
    if (!d->openEvent()) {
        d->release();
        return failWith(error, "cannot create the receive event");
    }
    d->bus = bus;
    d->bitrate = bitsPerSecond;
    d->open = true;
    return true;
}

// Under both locks, so that a send or read on another thread finds the node
// either open or closed, never half torn down.
void Node::close() {
    std::lock_guard<std::mutex> sending(d->sendMutex);
    std::lock_guard<std::mutex> reading(d->readMutex);
    if (d->open)
        d->release();
}

bool Node::isOpen() const {
    return d->open;
}

const std::string &Node::busName() const {
    return d->bus;
}

uint32_t Node::bitrate() const {
    return d->bitrate;
}

bool Node::send(const Frame &frame) {
    std::lock_guard<std::mutex> lock(d->sendMutex);
    if (!d->open)
        return false;
    // To the sender a dropped frame looks sent, just like one that met a full inbox or had no
    // peers.
    if (d->dropped(d->sendRandom))
        return true;
    Frame stamped = frame;
    stamped.timestampUs = nowUs();
    const WirePacket packet = encodePacket(stamped, d->bitrate);
    for (const Mailbox &peer : d->membership.peers())
        if (peer.record()->bitrate == d->bitrate)
            deposit(peer, packet);
    return true;
}

bool Node::deliverLocal(const Frame &frame) {
    std::lock_guard<std::mutex> lock(d->sendMutex);
    if (!d->open)
        return false;
    Frame stamped = frame;
    stamped.timestampUs = nowUs();
    WirePacket packet = encodePacket(stamped, d->bitrate);
    packet.flags = kLocalRecord;
    // The own inbox keeps the record in order with frames from peers; the flag set above lets
    // take() spare it from dropping.
    deposit(d->membership.own(), packet);
    return true;
}

Node::ReadResult Node::read(Frame &out) {
    std::lock_guard<std::mutex> lock(d->readMutex);
    if (!d->open)
        return ReadResult::Empty;
    return d->take(out);
}

bool Node::waitReadable(int timeoutMs) {
    if (!d->open)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fd{d->readyFd, POLLIN, 0};
    for (int wait = timeoutMs;;) {
        const int ready = ::poll(&fd, 1, wait);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return false;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // After an interruption only the remaining time is waited: 100 ms cut short after 30
            // leaves 70. The floor of 0 matters, because poll() takes a negative value as no
            // limit.
            wait = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
    }
}

int Node::eventFd() const {
    return d->open ? d->readyFd : -1;
}

void Node::setDropRate(double rate) {
    d->dropRate.store(rate > 0.0 ? std::min(rate, 1.0) : 0.0); // NaN counts as 0
}

std::size_t Node::queuedCount() const {
    std::lock_guard<std::mutex> lock(d->readMutex);
    if (!d->open)
        return 0;
    int bytes = 0;
    ioctl(d->membership.own().inboxFd(), FIONREAD, &bytes);
    // Adds both places where frames wait: when 70 packets arrived and one was read, the batch
    // still holds 63 and the inbox 6, which makes 69.
    return std::size_t(bytes) / sizeof(WirePacket) + (d->batchEnd - d->batchNext);
}

std::size_t Node::overflowCount() const {
    std::lock_guard<std::mutex> lock(d->readMutex);
    return d->open ? std::size_t(d->membership.own().record()->lost.load()) : 0;
}

} // namespace vbus
