/*
 * Moves frames between two threads through a ring under one mutex, and mirrors "something to pop"
 * in an eventfd. push() signals the descriptor only when that state begins, and pop() clears it
 * when the last frame leaves, so the counter changes once per filling, not once per frame. Both
 * therefore judge the state under the same lock.
 */
#include "framequeue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vbus {

FrameQueue::FrameQueue(std::size_t capacity)
    : ring(capacity)
    , eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FrameQueue::~FrameQueue() {
    if (eventFd_ >= 0)
        ::close(eventFd_);
}

void FrameQueue::push(const Frame *frames, std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    const bool wasEmpty = size == 0 && !overrunPending;
    const std::size_t room = ring.size() - size;
    const std::size_t taken = count < room ? count : room;
    // The write position wraps: with 4 slots, head 3 and size 2, the next frame goes to slot (3 +
    // 2) % 4 = 1.
    for (std::size_t i = 0; i < taken; ++i)
        ring[(head + size + i) % ring.size()] = frames[i];
    size += taken;
    if (taken < count) {
        overflow += count - taken;
        overrunPending = !overrunReported;
    }
    if (wasEmpty && (size > 0 || overrunPending))
        signalReadable();
}

Node::ReadResult FrameQueue::pop(Frame &out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (overrunPending) {
        // Reported while the queue is still full, so it stays readable.
        overrunPending = false;
        overrunReported = true;
        return Node::ReadResult::Overrun;
    }
    if (size == 0)
        return Node::ReadResult::Empty;
    out = ring[head];
    head = (head + 1) % ring.size();
    if (--size == 0) {
        overrunReported = false;
        clearReadable();
    }
    return Node::ReadResult::Frame;
}

std::size_t FrameQueue::length() const {
    std::lock_guard<std::mutex> lock(mutex);
    return size;
}

std::size_t FrameQueue::overflowCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return overflow;
}

void FrameQueue::signalReadable() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
}

void FrameQueue::clearReadable() {
    uint64_t value;
    // One read takes the whole eventfd counter back to zero.
    [[maybe_unused]] ssize_t n = ::read(eventFd_, &value, sizeof value);
}

} // namespace vbus
