/*
 * Runs two worker threads on a virtual bus: one tallies each frame it reads, the other sends
 * random frames at a set share of the bit rate. Both follow the same pattern: start() opens the
 * node before launching the thread, run() loops until the running flag drops, and stop() clears
 * the flag and joins. Tallies and frame totals change under the mutex, so the getters can be
 * called mid-run; the CPU, bit and time figures are atomics. Both sides key their tallies with
 * countKey, which makes them comparable.
 */
#include "soakbus.h"
#include "benchsupport.h"

#include <chrono>
#include <random>

namespace soak {

namespace {
constexpr uint8_t kExtended = 0x02; // PCAN message type flag
constexpr double kBitsPerSecond = 1e6;
constexpr uint32_t kReplyBase = 0x780;
constexpr int kMotors = 3;

struct Range {
    uint32_t first;
    uint32_t last;
};
// Standard identifiers that no motor, real-time command, feedback, scan or
// typed frame uses.
constexpr Range kFreeStandard[] = {{0x000, 0x07F}, {0x280, 0x37F}, {0x680, 0x77F}};

// Draws about 4% short frames on reply identifiers 0x781 to 0x783, 20% extended frames and 76%
// standard ones. The draws come in a fixed order, so a given seed repeats the same sequence of
// frames.
vbus::Frame randomFrame(std::mt19937 &random) {
    vbus::Frame f;
    const uint32_t kind = random() % 100;
    if (kind < 4) {
        // Too short for any reply: no function code and status byte.
        f.id = kReplyBase | (1 + random() % kMotors);
        f.len = uint8_t(random() % 2);
    } else if (kind < 24) {
        f.type = kExtended;
        // Spans 0x800 to 0x1FFFFFFF, the top of the 29-bit range; starting above 0x7FF is what
        // lets countKey recognise these frames by number alone.
        f.id = 0x800 + random() % (0x20000000u - 0x800);
        f.len = uint8_t(random() % 9);
    } else {
        const Range &r = kFreeStandard[random() % 3];
        // Both ends of a range belong to it, hence the + 1: 0x280 to 0x37F gives 256 identifiers.
        f.id = r.first + random() % (r.last - r.first + 1);
        f.len = uint8_t(random() % 9);
    }
    for (int i = 0; i < f.len; ++i)
        f.data[i] = uint8_t(random());
    return f;
}

uint64_t nowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}
} // namespace

// With 8 data bytes a standard frame comes to 47 + 64 = 111 bits and an extended one to 131.
int frameBits(const vbus::Frame &f) {
    // SOF, identifier(s), control, CRC, delimiters, ACK, EOF and interframe space.
    return (f.type & kExtended ? 67 : 47) + 8 * f.len;
}

// ---- observer ---------------------------------------------------------------

BusObserver::~BusObserver() {
    stop();
}

bool BusObserver::start(const char *bus) {
    if (!node.open(bus, uint32_t(kBitsPerSecond)))
        return false;
    // Must be set before the thread exists, or run() could see false and return at once.
    running = true;
    thread = std::thread([this] { run(); });
    return true;
}

void BusObserver::stop() {
    running = false;
    // Lets stop() be called before start() or twice, as happens when the destructor follows an
    // explicit stop.
    if (thread.joinable())
        thread.join();
}

void BusObserver::run() {
    vbus::Frame f;
    while (running) {
        cpu = BenchSupport::threadCpuSeconds();
        if (!node.waitReadable(50))
            continue;
        // Taken only after the wait, so counts() and total() are not held up while the bus is
        // idle.
        std::lock_guard<std::mutex> lock(mutex);
        while (node.read(f) == vbus::Node::ReadResult::Frame) {
            ++seen[countKey(f.id)];
            ++frames;
        }
    }
}

FrameCounts BusObserver::counts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

uint64_t BusObserver::total() const {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
}

std::size_t BusObserver::overflows() const {
    return node.overflowCount();
}

// ---- foreign device -----------------------------------------------------------

ForeignSender::~ForeignSender() {
    stop();
}

bool ForeignSender::start(const char *bus, double busShare, uint32_t seed) {
    if (busShare <= 0 || !node.open(bus, uint32_t(kBitsPerSecond)))
        return false;
    running = true;
    thread = std::thread([this, busShare, seed] { run(busShare, seed); });
    return true;
}

void ForeignSender::stop() {
    running = false;
    if (thread.joinable())
        thread.join();
}

// Sends whatever the bit budget allows every millisecond; after a stall of
// the thread longer than 100 ms it goes on from now rather than in a burst.
void ForeignSender::run(double busShare, uint32_t seed) {
    std::mt19937 random(seed);
    const double bitsPerUs = busShare * kBitsPerSecond / 1e6;
    const uint64_t start = nowUs();
    // The time at which the next frame is due, in microseconds. Each frame pushes it on by its own
    // cost: at a share of 0.5, a 111-bit frame adds 222.
    double budgetUs = double(start);
    while (running) {
        const uint64_t now = nowUs();
        activeUs = now - start;
        cpu = BenchSupport::threadCpuSeconds();
        if (budgetUs < double(now) - 100000)
            budgetUs = double(now);
        while (budgetUs <= double(now)) {
            vbus::Frame f = randomFrame(random);
            f.timestampUs = now;
            node.send(f);
            const int bits = frameBits(f);
            budgetUs += bits / bitsPerUs;
            sentBits += uint64_t(bits);
            std::lock_guard<std::mutex> lock(mutex);
            ++sent[countKey(f.id)];
            ++frames;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FrameCounts ForeignSender::counts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
}

uint64_t ForeignSender::total() const {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
}

// Also accepts kExtendedKey, so the keys of a tally can be tested directly. Reply identifiers such
// as 0x781 give false, although run() sends short frames on them.
bool ForeignSender::isForeignRange(uint32_t id) {
    if (id > 0x7FF)
        return true;
    for (const Range &r : kFreeStandard) {
        if (id >= r.first && id <= r.last)
            return true;
    }
    return false;
}

} // namespace soak
