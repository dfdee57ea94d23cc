#include "busjoin.h"
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vbus {

namespace {

// A peer whose receive thread stalls (stopped process) must not block the
// sender forever; a thread that keeps up empties the socket long before.
constexpr int kSendTimeoutMs = 250;
constexpr int kSendBufferBytes = 1 << 20;
constexpr int kListenBacklog = 128;
constexpr const char *kSocketSuffix = ".sock";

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

bool makeAddress(const std::string &path, sockaddr_un &address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool endsWith(const std::string &text, const std::string &suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void configurePeer(int fd) {
    timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
}

// Holds the bus directory's lock file locked for its lifetime.
class BusLock {
public:
    explicit BusLock(const std::string &busDir)
        : fd(::open((busDir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~BusLock() {
        if (fd >= 0)
            ::close(fd); // closing releases the lock
    }
    BusLock(const BusLock &) = delete;
    BusLock &operator=(const BusLock &) = delete;
    bool locked() const { return fd >= 0; }

private:
    int fd;
};

// Connects without blocking: a listener with a full backlog (a stopped
// process) is skipped rather than waited for. -1 when the node is not there;
// its socket file is removed when nobody listens on it any more.
int connectPeer(const std::string &path) {
    sockaddr_un address;
    if (!makeAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED)
            ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    configurePeer(fd);
    return fd;
}

std::vector<std::string> listSockets(const std::string &busDir) {
    std::vector<std::string> paths;
    DIR *dir = opendir(busDir.c_str());
    if (!dir)
        return paths;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (endsWith(name, kSocketSuffix))
            paths.push_back(busDir + "/" + name);
    }
    closedir(dir);
    return paths;
}

std::string uniqueSocketPath(const std::string &busDir) {
    // One process may hold several copies of this code (the stand-in library
    // and a test executable each link it): the counter's address tells them apart.
    static std::atomic<unsigned> counter{0};
    char copy[32];
    std::snprintf(copy, sizeof copy, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&counter) & 0xFFFFFFF));
    return busDir + "/" + std::to_string(getpid()) + "-" + copy + "-" + std::to_string(counter++) +
           kSocketSuffix;
}

int listenOn(const std::string &path, std::string *error) {
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        failPlain(error, "socket path too long: " + path);
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail(error, "socket");
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        fail(error, "cannot listen on " + path);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool ensurePrivateDirectory(const std::string &path, std::string *error) {
    if (path.empty())
        return failPlain(error, "empty bus directory");
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create " + prefix);
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return fail(error, "cannot examine " + path);
    if (!S_ISDIR(info.st_mode))
        return failPlain(error, path + " is not a directory");
    if (info.st_uid != getuid())
        return failPlain(error, path + " belongs to another user");
    return true;
}

bool joinBus(const std::string &busDir, JoinedBus &joined, std::string *error) {
    BusLock lock(busDir);
    if (!lock.locked())
        return fail(error, "cannot lock " + busDir);
    const std::string ownPath = uniqueSocketPath(busDir);
    std::vector<int> peers;
    for (const std::string &path : listSockets(busDir)) {
        const int fd = connectPeer(path);
        if (fd >= 0)
            peers.push_back(fd);
    }
    const int listenFd = listenOn(ownPath, error);
    if (listenFd < 0) {
        for (int fd : peers)
            ::close(fd);
        return false;
    }
    joined.listenFd = listenFd;
    joined.socketPath = ownPath;
    joined.peerFds = std::move(peers);
    return true;
}

int acceptPeer(int listenFd) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        configurePeer(fd);
    return fd;
}

} // namespace vbus
