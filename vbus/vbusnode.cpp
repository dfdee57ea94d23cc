#include "vbusnode.h"

#include "busjoin.h"
#include "framequeue.h"
#include "wirepacket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

namespace vbus {

namespace {

constexpr std::size_t kReceiveBatch = 64;
constexpr int kHelloTimeoutMs = 1000;

// One connection to another node. Shared by the sending side and the
// receive thread; the descriptor closes when neither uses it any more, so it
// is never reused while one of them still holds it.
struct PeerSocket {
    explicit PeerSocket(int fd)
        : fd(fd) {}
    ~PeerSocket() { ::close(fd); }
    PeerSocket(const PeerSocket &) = delete;
    PeerSocket &operator=(const PeerSocket &) = delete;

    const int fd;
    bool congested = false; // last send timed out; touched by the sender only
};

using PeerPtr = std::shared_ptr<PeerSocket>;

uint64_t nowUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Waits, within `timeoutMs` for all of them, for the hello of each node
// already on the bus: once it has come, that node sends to this one. A node
// that does not answer in time (a stopped process) is kept; it sends to this
// one once it runs again.
void awaitHellos(const std::vector<int> &peerFds, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int fd : peerFds) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, int(std::max<long>(0, long(left.count()))));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled > 0) {
                // Always the hello: nothing is sent to a peer before it.
                WirePacket hello;
                if (::recv(fd, &hello, sizeof hello, MSG_DONTWAIT) < 0 && errno == EINTR)
                    continue;
            }
            break;
        }
    }
}

bool failWith(std::string *error, const std::string &text) {
    if (error)
        *error = text;
    return false;
}

bool validBusName(const std::string &bus) {
    return !bus.empty() && bus != "." && bus != ".." && bus.find('/') == std::string::npos;
}

void wake(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

} // namespace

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
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' &&
           value <= UINT32_MAX)
        value = value * 10 + uint64_t(text[digits++] - '0');
    if (digits == 0 || text.size() > digits + 1)
        return false;
    if (digits < text.size()) {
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
    JoinedBus joined;
    std::unique_ptr<FrameQueue> queue;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<double> dropRate{0.0};
    std::thread thread;

    // Sending side: held for a whole send, and by the receive thread only
    // while it admits a joiner (rare): the joiner's hello and its place among
    // the send peers go together, so the first packet it gets is the hello
    // and every send after its open() reaches it, with no system call on the
    // send path to look for joiners.
    std::mutex sendMutex;
    std::vector<PeerPtr> sendPeers;
    std::minstd_rand sendRandom{std::random_device{}()};

    // Receive thread only.
    std::vector<PeerPtr> receivePeers;
    std::minstd_rand receiveRandom{std::random_device{}()};

    bool dropped(std::minstd_rand &random) const;
    bool acceptPeers();
    bool sendTo(PeerSocket &peer, const WirePacket &packet);
    bool drain(const PeerSocket &peer);
    void run();
    void stopThread();
    void release();
};

bool Node::Impl::dropped(std::minstd_rand &random) const {
    const double rate = dropRate.load(std::memory_order_relaxed);
    if (rate <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < rate;
}

// Receive thread. False when accepting failed for want of descriptors or
// memory: the listener then stays readable, and polling it would spin.
bool Node::Impl::acceptPeers() {
    for (;;) {
        const int fd = acceptPeer(joined.listenFd);
        if (fd < 0) {
            if (errno == ECONNABORTED || errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        auto peer = std::make_shared<PeerSocket>(fd);
        receivePeers.push_back(peer);
        std::lock_guard<std::mutex> lock(sendMutex);
        const WirePacket hello = helloPacket();
        [[maybe_unused]] ssize_t n = ::send(fd, &hello, sizeof hello, MSG_NOSIGNAL);
        sendPeers.push_back(std::move(peer));
    }
}

// False when the peer is gone. A peer that stopped reading costs one send
// timeout; after that it only gets what fits until it drains again.
bool Node::Impl::sendTo(PeerSocket &peer, const WirePacket &packet) {
    const int flags = MSG_NOSIGNAL | (peer.congested ? MSG_DONTWAIT : 0);
    for (;;) {
        if (::send(peer.fd, &packet, sizeof packet, flags) == ssize_t(sizeof packet)) {
            peer.congested = false;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            peer.congested = true;
            return true;
        }
        return false;
    }
}

// Moves one batch of waiting packets into the queue. False when the peer
// hung up or its connection failed.
bool Node::Impl::drain(const PeerSocket &peer) {
    WirePacket packets[kReceiveBatch];
    iovec vectors[kReceiveBatch];
    mmsghdr messages[kReceiveBatch] = {};
    for (std::size_t i = 0; i < kReceiveBatch; ++i) {
        vectors[i] = {&packets[i], sizeof packets[i]};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int received = recvmmsg(peer.fd, messages, kReceiveBatch, MSG_DONTWAIT, nullptr);
    if (received < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    Frame frames[kReceiveBatch];
    std::size_t kept = 0;
    bool alive = true;
    for (int i = 0; i < received; ++i) {
        if (messages[i].msg_len == 0) { // end of stream: the peer closed
            alive = false;
            break;
        }
        uint32_t senderRate = 0;
        if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) == 0 &&
            decodePacket(&packets[i], messages[i].msg_len, frames[kept], senderRate) &&
            senderRate == bitrate && !dropped(receiveRandom))
            ++kept;
    }
    queue->push(frames, kept);
    return alive;
}

void Node::Impl::run() {
    std::vector<pollfd> fds;
    bool listenerUsable = true; // retried whenever a peer leaves or a wake comes
    for (;;) {
        fds.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({listenerUsable ? joined.listenFd : -1, POLLIN, 0});
        for (const PeerPtr &peer : receivePeers)
            fds.push_back({peer->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
            if (stopping.load())
                return;
        }
        std::size_t index = 2;
        const std::size_t peersBefore = receivePeers.size();
        receivePeers.erase(std::remove_if(receivePeers.begin(), receivePeers.end(),
                                          [&](const PeerPtr &peer) {
                                              const short events = fds[index++].revents;
                                              return events != 0 && !drain(*peer);
                                          }),
                           receivePeers.end());
        if (fds[0].revents || fds[1].revents || receivePeers.size() != peersBefore)
            listenerUsable = acceptPeers();
    }
}

void Node::Impl::stopThread() {
    stopping.store(true);
    wake(wakeFd);
    thread.join();
}

void Node::Impl::release() {
    // Unlinked first so that no joiner connects to a listener about to close.
    ::unlink(joined.socketPath.c_str());
    ::close(joined.listenFd);
    joined = JoinedBus{};
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        sendPeers.clear();
    }
    receivePeers.clear();
    ::close(wakeFd);
    wakeFd = -1;
    queue.reset();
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
    if (!ensurePrivateDirectory(root, error) || !ensurePrivateDirectory(dir, error))
        return false;
    auto queue = std::make_unique<FrameQueue>(kQueueCapacity);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    JoinedBus joined;
    if (!queue->valid() || wakeFd < 0) {
        if (wakeFd >= 0)
            ::close(wakeFd);
        return failWith(error, "cannot create eventfd");
    }
    if (!joinBus(dir, joined, error)) {
        ::close(wakeFd);
        return false;
    }
    awaitHellos(joined.peerFds, kHelloTimeoutMs);
    d->bus = bus;
    d->bitrate = bitsPerSecond;
    d->joined = std::move(joined);
    d->queue = std::move(queue);
    d->wakeFd = wakeFd;
    for (int fd : d->joined.peerFds) {
        auto peer = std::make_shared<PeerSocket>(fd);
        d->sendPeers.push_back(peer);
        d->receivePeers.push_back(std::move(peer));
    }
    d->joined.peerFds.clear();
    d->stopping.store(false);
    d->open = true;
    try {
        d->thread = std::thread(&Impl::run, d.get());
    } catch (const std::system_error &e) {
        d->release();
        return failWith(error, std::string("cannot start receive thread: ") + e.what());
    }
    return true;
}

void Node::close() {
    if (!d->open)
        return;
    d->stopThread();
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
    if (!d->open)
        return false;
    std::lock_guard<std::mutex> lock(d->sendMutex);
    if (d->dropped(d->sendRandom))
        return true;
    Frame stamped = frame;
    stamped.timestampUs = nowUs();
    const WirePacket packet = encodePacket(stamped, d->bitrate);
    auto &peers = d->sendPeers;
    peers.erase(std::remove_if(peers.begin(), peers.end(),
                               [&](const PeerPtr &peer) { return !d->sendTo(*peer, packet); }),
                peers.end());
    return true;
}

bool Node::deliverLocal(const Frame &frame) {
    if (!d->open)
        return false;
    Frame stamped = frame;
    stamped.timestampUs = nowUs();
    d->queue->push(&stamped, 1);
    return true;
}

Node::ReadResult Node::read(Frame &out) {
    if (!d->open)
        return ReadResult::Empty;
    return d->queue->pop(out);
}

bool Node::waitReadable(int timeoutMs) {
    if (!d->open)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fd{d->queue->eventFd(), POLLIN, 0};
    for (int wait = timeoutMs;;) {
        const int ready = ::poll(&fd, 1, wait);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return false;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
    }
}

int Node::eventFd() const {
    return d->queue ? d->queue->eventFd() : -1;
}

void Node::setDropRate(double rate) {
    d->dropRate.store(rate > 0.0 ? std::min(rate, 1.0) : 0.0); // NaN counts as 0
}

std::size_t Node::queuedCount() const {
    return d->queue ? d->queue->length() : 0;
}

std::size_t Node::overflowCount() const {
    return d->queue ? d->queue->overflowCount() : 0;
}

} // namespace vbus
