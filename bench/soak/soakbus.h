// The soak's own nodes on the virtual bus, each on a thread of its own so
// that the window's event loop does not set their pace: an observer that
// counts every frame the bus carries, and a foreign device that fills a share
// of the bus with frames no motor sends.
#pragma once

#include "vbusnode.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace soak {

using FrameCounts = std::map<uint32_t, uint64_t>; // countKey -> frames

// Standard identifiers count one by one; every extended one (the foreign
// device sends them at least 0x800, so the number alone tells them apart)
// counts under 0x800, or the tallies would grow with each random identifier.
constexpr uint32_t kExtendedKey = 0x800;
constexpr uint32_t countKey(uint32_t id) {
    return id > 0x7FF ? kExtendedKey : id;
}

// Counts every frame on the bus by countKey.
class BusObserver {
public:
    ~BusObserver();
    bool start(const char *bus);
    void stop();
    FrameCounts counts() const;
    uint64_t total() const;
    std::size_t overflows() const;
    double cpuSeconds() const { return cpu.load(); } // of its thread, so far

private:
    void run();

    vbus::Node node;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<double> cpu{0};
    mutable std::mutex mutex;
    FrameCounts seen;
    uint64_t frames = 0;
};

// A device that is none of ours: random identifiers outside every range the
// motors and the window use (standard and extended), random lengths and
// bytes, paced so that its frames take `busShare` of the bit time at
// 1 Mbit/s. A small part are frames of 0 or 1 byte on the motors' reply
// identifiers, which no reply decoder may take for an answer.
class ForeignSender {
public:
    ~ForeignSender();
    bool start(const char *bus, double busShare, uint32_t seed);
    void stop();
    FrameCounts counts() const;
    uint64_t total() const;
    uint64_t bits() const { return sentBits.load(); }
    double activeSeconds() const { return activeUs.load() / 1e6; } // from start to stop
    double cpuSeconds() const { return cpu.load(); }               // of its thread, so far

    // Identifiers a foreign frame may carry besides the short ones on reply
    // identifiers: 0x000-0x07F, 0x280-0x37F, 0x680-0x77F and extended ones.
    static bool isForeignRange(uint32_t id);

private:
    void run(double busShare, uint32_t seed);

    vbus::Node node;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> sentBits{0};
    std::atomic<uint64_t> activeUs{0};
    std::atomic<double> cpu{0};
    mutable std::mutex mutex;
    FrameCounts sent;
    uint64_t frames = 0;
};

// Bits of a classic data frame on the wire before stuffing.
int frameBits(const vbus::Frame &f);

} // namespace soak
