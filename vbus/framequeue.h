// The receive queue of a node: a bounded ring of frames filled by the receive
// thread and emptied by the owner. On overflow the oldest frames are kept and
// the next pop reports the overrun. One report covers the whole overflow
// episode: frames lost after it, while the reader has not yet caught up, are
// only counted. The episode ends when the reader empties the queue, so the
// next overflow is reported again. An eventfd polls readable exactly while
// frames (or an overrun report) wait.
#pragma once

#include "vbusnode.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace vbus {

class FrameQueue {
public:
    explicit FrameQueue(std::size_t capacity);
    ~FrameQueue();
    FrameQueue(const FrameQueue &) = delete;
    FrameQueue &operator=(const FrameQueue &) = delete;

    // False when the eventfd could not be created; the queue is unusable then.
    bool valid() const { return eventFd_ >= 0; }
    int eventFd() const { return eventFd_; }

    // Appends what fits; the rest is discarded and counted.
    void push(const Frame *frames, std::size_t count);
    Node::ReadResult pop(Frame &out);
    std::size_t length() const;
    std::size_t overflowCount() const;

private:
    void signalReadable();
    void clearReadable();

    mutable std::mutex mutex;
    std::vector<Frame> ring;
    std::size_t head = 0; // index of the oldest frame
    std::size_t size = 0;
    std::size_t overflow = 0;
    bool overrunPending = false;  // frames lost, not yet reported
    bool overrunReported = false; // this episode's report was read
    int eventFd_ = -1;
};

} // namespace vbus
