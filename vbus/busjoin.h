// Membership of one bus directory. Every node owns two files there: its
// inbox, a FIFO that the other nodes write their frames into, and its record,
// one shared page with the node's bit rate and the count of frames its full
// inbox turned away. A frame is thus queued in the kernel like a real
// adapter's, and no process needs a thread of its own to take it in.
//
// Nodes join and leave under an exclusive lock on the directory's lock file,
// whose first bytes hold the bus's generation: every join and leave bumps it,
// so a sender notices a change with one load and only then reopens the
// inboxes it writes to. A node holds a shared lock on its record for its
// lifetime; a record that can be locked exclusively belongs to a process that
// died, and its files are removed by the next node that looks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vbus {

struct NodeRecord {
    uint32_t magic;
    uint32_t bitrate;
    std::atomic<uint64_t> lost; // frames the full inbox turned away
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

// One node's files as a process holds them: the inbox open for reading and
// writing (a FIFO with a reader never raises SIGPIPE, and never blocks with
// O_NONBLOCK) and the record mapped.
class Mailbox {
public:
    Mailbox() = default;
    ~Mailbox();
    Mailbox(Mailbox &&other) noexcept;
    Mailbox &operator=(Mailbox &&other) noexcept;
    Mailbox(const Mailbox &) = delete;
    Mailbox &operator=(const Mailbox &) = delete;

    const std::string &path() const { return path_; } // common prefix of the two files
    int inboxFd() const { return inboxFd_; }
    NodeRecord *record() const { return record_; }

    // Another node's mailbox, as a sender holds it; empty (no record) when
    // its files are half gone.
    static Mailbox openPeer(const std::string &path);

private:
    friend class BusMembership;
    void reset();

    std::string path_;
    int inboxFd_ = -1;
    int recordFd_ = -1; // kept open by the owner only: it carries the shared lock
    NodeRecord *record_ = nullptr;
};

// Creates `path` and missing parents with mode 0700. False with a reason when
// it cannot, or when it is not a directory owned by this user.
bool ensurePrivateDirectory(const std::string &path, std::string *error);

class BusMembership {
public:
    // Frames an inbox holds: 32-byte packets in a 1 MiB pipe.
    static constexpr std::size_t kInboxBytes = 1 << 20;

    BusMembership() = default;
    ~BusMembership();
    BusMembership(const BusMembership &) = delete;
    BusMembership &operator=(const BusMembership &) = delete;

    // Creates this node's mailbox in `busDir` (removing those of processes
    // that died) and announces it. Once this returns, every send of another
    // node reaches it.
    bool join(const std::string &busDir, uint32_t bitrate, std::string *error);
    void leave();

    const Mailbox &own() const { return own_; }

    // The other nodes' mailboxes, reopened when the bus changed since the
    // last call. Not thread-safe: the caller serialises its sends.
    std::vector<Mailbox> &peers();

private:
    bool mapGeneration(std::string *error);
    bool createOwn(uint32_t bitrate, std::string *error);

    std::string busDir;
    Mailbox own_;
    int lockFd = -1;
    std::atomic<uint64_t> *generation = nullptr; // mapped from the lock file
    uint64_t peersGeneration = 0;
    std::vector<Mailbox> peers_;
};

} // namespace vbus
