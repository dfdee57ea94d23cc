// A node on a virtual CAN bus shared between processes of this machine.
//
// Every process (or object) that opens the same bus name is a node of that
// bus: each frame one node sends is received by every other node, in the
// order it was sent, never by the sender itself. A node only receives frames
// sent at its own bit rate. Received frames wait in the kernel, up to
// kQueueCapacity, however seldom the owner reads: as with an adapter's driver,
// no thread of the owner's process is woken to take them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vbus {

struct Frame {
    uint32_t id = 0;
    uint8_t type = 0; // PCAN message type flags (0 standard, 0x02 extended, ...)
    uint8_t len = 0;
    uint8_t data[8] = {};
    uint64_t timestampUs = 0; // sender's CLOCK_REALTIME in microseconds
};

// Directory that holds the buses: $AXELON_VBUS_DIR, else
// $XDG_RUNTIME_DIR/axelon-vbus, else /tmp/axelon-vbus-<uid>.
std::string busDirectory();

// Bit rate in bit/s of a PCAN bit-rate code; 0 for an unknown code.
uint32_t bitrateFromCode(uint16_t code);

// "1M", "500k", "250K", "125000" -> bit/s; false when the text is not a rate.
bool parseBitrate(const std::string &text, uint32_t &bitsPerSecond);

class Node {
public:
    static constexpr std::size_t kQueueCapacity = 32768;

    enum class ReadResult { Frame, Empty, Overrun };

    Node();
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // Joins bus `bus` (e.g. "usb1") at `bitsPerSecond`. False with a reason
    // in `error` when the bus directory or socket cannot be set up.
    bool open(const std::string &bus, uint32_t bitsPerSecond, std::string *error = nullptr);
    void close();
    bool isOpen() const;
    const std::string &busName() const;
    uint32_t bitrate() const;

    // Puts a frame on the bus. False when the node is closed. A frame lost to
    // the drop fault still counts as sent.
    bool send(const Frame &frame);

    // Puts a record of the node's own making (an adapter's status or error
    // record) into its receive queue, stamped now. False when closed.
    bool deliverLocal(const Frame &frame);

    // Non-blocking. After an overflow of the receive queue the next read
    // reports Overrun (without a frame); the frames kept are the oldest. Frames
    // lost after that report, before the queue is next read empty, belong to
    // the same overflow and are not reported again.
    ReadResult read(Frame &out);

    // Blocks until a frame is waiting or `timeoutMs` passed (-1: forever).
    bool waitReadable(int timeoutMs);

    // A descriptor that polls readable while frames are waiting, for event
    // loops (QSocketNotifier, poll, select). Valid while the node is open.
    int eventFd() const;

    // Fault injection: share (0..1) of frames lost, both sent and received.
    void setDropRate(double rate);

    // Frames waiting in the receive queue.
    std::size_t queuedCount() const;

    // Frames discarded because the receive queue was full, since open.
    std::size_t overflowCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vbus
