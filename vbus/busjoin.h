// Joining the socket mesh of one bus directory. Every node listens on a
// socket file of its own in the directory; a joining node connects to all
// listeners it finds and then adds its own, under an exclusive lock on the
// directory's lock file, so every pair of nodes ends up with exactly one
// connection and no joiner misses a node that joined before it.
#pragma once

#include <string>
#include <vector>

namespace vbus {

struct JoinedBus {
    int listenFd = -1;        // non-blocking listening socket
    std::string socketPath;   // its file, removed again when the node closes
    std::vector<int> peerFds; // connections to the nodes already on the bus
};

// Creates `path` and missing parents with mode 0700. False with a reason when
// it cannot, or when it is not a directory owned by this user.
bool ensurePrivateDirectory(const std::string &path, std::string *error);

// Connects to the live nodes of `busDir` (removing socket files of processes
// that died) and binds a fresh listening socket of this node there.
bool joinBus(const std::string &busDir, JoinedBus &joined, std::string *error);

// Accepts one pending peer connection; -1 with errno set when none is
// pending or accepting failed.
int acceptPeer(int listenFd);

} // namespace vbus
