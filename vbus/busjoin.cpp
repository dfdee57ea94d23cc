/*
 * Creates, finds and clears away the mailboxes of a bus directory. join() opens the lock file,
 * maps the generation from it, makes this node's record and inbox, removes what dead nodes left
 * and only then raises the generation. peers() compares that number with the one it last saw and,
 * when they differ, lists the directory again under the lock, keeping the mailboxes it already
 * holds. leave() undoes join() and also tidies up after one that failed half way.
 */
#include "busjoin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vbus {

namespace {

constexpr uint32_t kRecordMagic = 0x52425841; // "AXBR"
// Size of the record file and of its mapping; createOwn(), mapRecord() and Mailbox::reset() have
// to agree on it.
constexpr std::size_t kRecordBytes = 4096;
constexpr const char *kRecordSuffix = ".node";
constexpr const char *kInboxSuffix = ".inbox";

// Reads errno, so it must run before any cleanup call that could overwrite it. It returns false so
// that a caller can return its result directly.
bool fail(std::string *error, const std::string &what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

bool failPlain(std::string *error, const std::string &what) {
    if (error)
        *error = what;
    return false;
}

bool endsWith(const std::string &text, const std::string &suffix) {
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the suffix, such as the directory entry "..".
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Holds the bus directory's lock file locked exclusively for its lifetime.
class BusLock {
public:
    // A signal can interrupt the wait, hence the retry on EINTR. Do not nest two of these on one
    // descriptor: the second flock() succeeds at once, and its destructor drops the lock the outer
    // one still relies on.
    explicit BusLock(int fd)
        : fd(fd) {
        while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~BusLock() { flock(fd, LOCK_UN); }
    BusLock(const BusLock &) = delete;
    BusLock &operator=(const BusLock &) = delete;

private:
    int fd;
};

NodeRecord *mapRecord(int fd) {
    // MAP_SHARED makes changes to the record visible to the other processes. The mapping outlives
    // the descriptor, which openPeer() closes right afterwards.
    void *page = mmap(nullptr, kRecordBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return page == MAP_FAILED ? nullptr : static_cast<NodeRecord *>(page);
}

// True when nobody holds the record's shared lock any more: its node died
// without leaving. Only asked under the bus lock, so never of a record whose
// node is still taking its lock.
bool abandoned(const std::string &recordPath) {
    const int fd = ::open(recordPath.c_str(), O_RDONLY | O_CLOEXEC);
    // A record that cannot be opened is not taken for dead; openPeer() then fails on it too and
    // peers() leaves it out.
    if (fd < 0)
        return false;
    // This open() has its own file description, so its lock conflicts with the owner's shared one.
    // LOCK_NB turns that conflict into an answer instead of a wait, and closing the descriptor
    // drops a lock that was gained.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void removeFiles(const std::string &path) {
    ::unlink((path + kRecordSuffix).c_str());
    ::unlink((path + kInboxSuffix).c_str());
}

// The mailboxes in `busDir` other than `own`, the abandoned ones removed.
std::vector<std::string> liveMailboxes(const std::string &busDir, const std::string &own) {
    std::vector<std::string> paths;
    DIR *dir = opendir(busDir.c_str());
    if (!dir)
        return paths;
    const std::string suffix = kRecordSuffix;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only record files stand for nodes; the lock file and the inboxes are passed over.
        // "7-a-0.node" yields the common prefix "7-a-0".
        if (!endsWith(name, suffix))
            continue;
        const std::string path = busDir + "/" + name.substr(0, name.size() - suffix.size());
        if (path == own)
            continue;
        if (abandoned(path + suffix))
            removeFiles(path);
        else
            paths.push_back(path);
    }
    closedir(dir);
    return paths;
}

std::string uniquePath(const std::string &busDir) {
    // One process may hold several copies of this code (the stand-in library
    // and a test executable each link it): the counter's address tells them apart.
    static std::atomic<unsigned> counter{0};
    // For process 4321, a counter at 0x7f12a5c0e040 and its first call, the name is
    // "4321-5c0e040-0": the mask keeps the low 28 bits, seven hex digits.
    char copy[32];
    std::snprintf(copy, sizeof copy, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&counter) & 0xFFFFFFF));
    return busDir + "/" + std::to_string(getpid()) + "-" + copy + "-" + std::to_string(counter++);
}

} // namespace

Mailbox::~Mailbox() {
    reset();
}

Mailbox::Mailbox(Mailbox &&other) noexcept {
    *this = std::move(other);
}

Mailbox &Mailbox::operator=(Mailbox &&other) noexcept {
    if (this != &other) {
        // Releases what this object held before taking over the other's resources. In the move
        // constructor the members still have their empty defaults, so nothing is released there.
        reset();
        path_ = std::move(other.path_);
        inboxFd_ = other.inboxFd_;
        recordFd_ = other.recordFd_;
        record_ = other.record_;
        // The source must forget its descriptors and mapping, or its destructor would close them
        // under the new owner.
        other.inboxFd_ = other.recordFd_ = -1;
        other.record_ = nullptr;
    }
    return *this;
}

// Frees only what this process holds; the files stay, and leave() unlinks them beforehand. On an
// empty mailbox it does nothing.
void Mailbox::reset() {
    if (record_)
        munmap(record_, kRecordBytes);
    if (inboxFd_ >= 0)
        ::close(inboxFd_);
    if (recordFd_ >= 0)
        ::close(recordFd_); // releases the owner's lock
    path_.clear();
    inboxFd_ = recordFd_ = -1;
    record_ = nullptr;
}

bool ensurePrivateDirectory(const std::string &path, std::string *error) {
    if (path.empty())
        return failPlain(error, "empty bus directory");
    // Creates one level per round: "/run/a/b" gives "/run", "/run/a" and, once no slash is left,
    // the whole path. The search starts at 1 to skip the leading slash.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create " + prefix);
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    // lstat() does not follow a symlink in the last component, so a link to a directory is refused
    // as well. This check is also what catches a plain file that mkdir() reported as EEXIST.
    if (::lstat(path.c_str(), &info) != 0)
        return fail(error, "cannot examine " + path);
    if (!S_ISDIR(info.st_mode))
        return failPlain(error, path + " is not a directory");
    if (info.st_uid != getuid())
        return failPlain(error, path + " belongs to another user");
    return true;
}

BusMembership::~BusMembership() {
    leave();
}

Mailbox Mailbox::openPeer(const std::string &path) {
    Mailbox box;
    const int recordFd = ::open((path + kRecordSuffix).c_str(), O_RDWR | O_CLOEXEC);
    if (recordFd < 0)
        return box;
    // recordFd_ stays -1 in a peer's mailbox: a sender must hold no lock on the record, or a dead
    // node would never look abandoned.
    NodeRecord *record = mapRecord(recordFd);
    ::close(recordFd);
    if (!record)
        return box;
    box.path_ = path;
    box.record_ = record;
    box.inboxFd_ = ::open((path + kInboxSuffix).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (box.inboxFd_ < 0 || record->magic != kRecordMagic)
        box.reset();
    return box;
}

bool BusMembership::join(const std::string &dir, uint32_t bitrate, std::string *error) {
    leave();
    lockFd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return fail(error, "cannot open " + dir + "/.lock");
    busDir = dir;
    bool joined;
    {
        BusLock lock(lockFd);
        joined = mapGeneration(error) && createOwn(bitrate, error);
        if (joined) {
            liveMailboxes(busDir, own_.path()); // clears away what dead processes left
            // Raised last, so a sender that sees the new number finds a finished record and inbox.
            generation->fetch_add(1);
        }
    }
    // Outside the lock's scope, because leave() may take the same lock itself.
    if (!joined)
        leave();
    return joined;
}

void BusMembership::leave() {
    // True after a join and also after one that failed once the record was mapped. Without a
    // mapped generation there is nothing to announce, only descriptors to close.
    if (own_.record_ && generation) {
        BusLock lock(lockFd);
        removeFiles(own_.path());
        generation->fetch_add(1);
    }
    own_.reset();
    peers_.clear();
    if (generation)
        munmap(generation, sizeof *generation);
    generation = nullptr;
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    // A join raises the generation to at least 1, starting from a zeroed lock file, so 0 makes the
    // next peers() scan the directory.
    peersGeneration = 0;
    busDir.clear();
}

std::vector<Mailbox> &BusMembership::peers() {
    // Needs a successful join(), as generation is null otherwise. The returned reference holds
    // until the next peers() or leave() changes the list.
    const uint64_t now = generation->load();
    if (now == peersGeneration)
        return peers_;
    BusLock lock(lockFd);
    std::vector<Mailbox> fresh;
    for (const std::string &path : liveMailboxes(busDir, own_.path())) {
        auto known = std::find_if(peers_.begin(), peers_.end(),
                                  [&](const Mailbox &box) { return box.path() == path; });
        // A known mailbox is moved over and keeps its open inbox; only new paths are opened. What
        // remains in the old list is closed when the list is replaced.
        Mailbox box = known != peers_.end() ? std::move(*known) : Mailbox::openPeer(path);
        if (box.record())
            fresh.push_back(std::move(box));
    }
    peers_ = std::move(fresh);
    // Read again rather than stored from `now`: if that was 5 and a join made it 6 during the wait
    // for the lock, the scan already covers 6.
    peersGeneration = generation->load(); // changes under the lock are ours to see
    return peers_;
}

// Under the bus lock: the lock file's first bytes are the generation.
bool BusMembership::mapGeneration(std::string *error) {
    struct stat info;
    // A new lock file is empty; growing it fills it with zeros, so the count starts at 0. It must
    // reach eight bytes before it is used through the mapping, as access to a page beyond the
    // file's end raises SIGBUS.
    if (fstat(lockFd, &info) != 0 ||
        (info.st_size < off_t(sizeof(uint64_t)) && ftruncate(lockFd, sizeof(uint64_t)) != 0))
        return fail(error, "cannot size " + busDir + "/.lock");
    void *shared = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, lockFd, 0);
    if (shared == MAP_FAILED)
        return fail(error, "cannot map " + busDir + "/.lock");
    generation = static_cast<std::atomic<uint64_t> *>(shared);
    return true;
}

// Under the bus lock: the record first, locked before anyone can look at it,
// then the inbox, sized to hold a full receive queue.
bool BusMembership::createOwn(uint32_t bitrate, std::string *error) {
    const std::string path = uniquePath(busDir);
    own_.path_ = path;
    own_.recordFd_ =
        ::open((path + kRecordSuffix).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (own_.recordFd_ < 0)
        return fail(error, "cannot create " + path + kRecordSuffix);
    // The shared lock lasts as long as recordFd_ stays open. The file is sized before it is
    // mapped.
    if (flock(own_.recordFd_, LOCK_SH) != 0 || ftruncate(own_.recordFd_, kRecordBytes) != 0 ||
        !(own_.record_ = mapRecord(own_.recordFd_))) {
        fail(error, "cannot set up " + path + kRecordSuffix);
        removeFiles(path);
        return false;
    }
    own_.record_->bitrate = bitrate;
    own_.record_->lost.store(0);
    own_.record_->magic = kRecordMagic;
    if (mkfifo((path + kInboxSuffix).c_str(), 0600) != 0 ||
        (own_.inboxFd_ = ::open((path + kInboxSuffix).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) <
            0) {
        // The message is built before the files are unlinked, which could change errno. The
        // mapping and descriptors are left to the leave() that join() calls on failure.
        fail(error, "cannot create " + path + kInboxSuffix);
        removeFiles(path);
        return false;
    }
    // Beyond the per-user pipe budget the kernel keeps the default size:
    // the inbox then overflows sooner, and says so like any full one.
    fcntl(own_.inboxFd_, F_SETPIPE_SZ, int(kInboxBytes));
    return true;
}

} // namespace vbus
