// Virtual bus figures between two processes: frames per second from one
// sender to one receiver (with a loss and order check), and the latency of
// one frame from a ping-pong (round trip / 2) and from the sender's stamp.
//
//   bench_vbus [frames]     (default 200000)
#include "vbusnode.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPings = 20000;

// latency() subtracts a frame's stamp from this value, so it has to be wall-clock time in
// microseconds since the epoch. The steady clock, used for the round trips, has no fixed epoch to
// compare a stamp with.
uint64_t wallUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string freshBusDirectory() {
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/axelon-vbus-bench-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    // Set before any fork, so that the child processes inherit it and join the same bus directory.
    setenv("AXELON_VBUS_DIR", dir, 1);
    return dir;
}

bool openNode(vbus::Node &node) {
    std::string error;
    if (node.open("bench", 1000000, &error))
        return true;
    std::fprintf(stderr, "cannot join: %s\n", error.c_str());
    return false;
}

// Blocks until the next frame; false after 5 s of silence.
bool nextFrame(vbus::Node &node, vbus::Frame &frame) {
    for (;;) {
        switch (node.read(frame)) {
        case vbus::Node::ReadResult::Frame:
            return true;
        case vbus::Node::ReadResult::Overrun:
            std::fprintf(stderr, "receive queue overran\n");
            continue;
        case vbus::Node::ReadResult::Empty:
            // A successful wait only says that something is there. Control leaves the switch and
            // the next pass of the loop reads it.
            if (!node.waitReadable(5000))
                return false;
        }
    }
}

// Runs `child` in a process of its own once the parent wrote to the pipe.
pid_t spawn(int (*child)(long), long argument, int &goFd) {
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[1]);
        char go;
        // The child has closed its own copy of the write end, so if the parent ends without
        // writing, this read returns 0 and the child exits instead of blocking for good.
        if (::read(fds[0], &go, 1) != 1)
            _exit(1);
        // _exit() skips the stdio flush. Text that the parent had buffered before the fork, such
        // as the throughput line, would otherwise be printed twice.
        _exit(child(argument));
    }
    ::close(fds[0]);
    goFd = fds[1];
    return pid;
}

void release(int goFd) {
    const char go = 1;
    if (::write(goFd, &go, 1) != 1)
        std::exit(1);
    ::close(goFd);
}

int sender(long frames) {
    vbus::Node node;
    if (!openNode(node))
        return 1;
    for (long i = 0; i < frames; ++i) {
        vbus::Frame frame;
        frame.id = 0x181;
        frame.len = 8;
        // The running number is the payload, and throughput() checks it against its own count.
        std::memcpy(frame.data, &i, sizeof i);
        node.send(frame);
    }
    return 0;
}

int echoer(long pings) {
    vbus::Node node;
    if (!openNode(node))
        return 1;
    vbus::Frame frame;
    for (long i = 0; i < pings && nextFrame(node, frame); ++i)
        node.send(frame);
    return 0;
}

bool throughput(long frames) {
    vbus::Node receiver;
    int goFd = -1;
    // Fork before joining the bus, so that the child inherits no open node. The pipe then holds
    // the sender back until the receiver has joined, and no frame goes out unheard.
    const pid_t pid = spawn(sender, frames, goFd);
    if (!openNode(receiver))
        return false;
    release(goFd);
    vbus::Frame frame;
    long received = 0;
    long outOfOrder = 0;
    Clock::time_point first;
    while (received < frames && nextFrame(receiver, frame)) {
        // The clock starts at the first frame, which keeps the child's start and its joining out
        // of the rate.
        if (received == 0)
            first = Clock::now();
        long number = 0;
        std::memcpy(&number, frame.data, sizeof number);
        // The expected number is the count so far, so after one loss the later frames count as
        // well: 0, 1, 3, 4 gives two out of order and one lost.
        outOfOrder += number != received;
        ++received;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    waitpid(pid, nullptr, 0);
    std::printf("throughput: %ld of %ld frames in %.3f s = %.0f frames/s; lost %ld, out of "
                "order %ld, queue overflow %zu\n",
                received, frames, seconds, received / seconds, frames - received, outOfOrder,
                receiver.overflowCount());
    return received == frames && outOfOrder == 0;
}

// Sorts its own copy and needs at least one value. A share of 0.99 over 19,999 values picks index
// 19,799; the minimum keeps a share of 1.0 inside the vector.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * values.size()))];
}

bool latency() {
    vbus::Node pinger;
    int goFd = -1;
    const pid_t pid = spawn(echoer, kPings, goFd);
    if (!openNode(pinger))
        return false;
    release(goFd);
    // The echoer's node must have joined before the first ping: wait for its
    // answer to a first probe, repeated until it comes.
    vbus::Frame frame;
    do
        pinger.send(frame);
    while (!pinger.waitReadable(100));
    pinger.read(frame);

    std::vector<double> halfTrips;
    std::vector<double> oneWay;
    // Starts at 1 because the answered probe was the first of the echoer's kPings frames. The
    // remaining 19,999 let the echoer finish its loop and exit by itself.
    for (int i = 1; i < kPings; ++i) {
        const Clock::time_point sent = Clock::now();
        pinger.send(frame);
        if (!nextFrame(pinger, frame))
            break;
        halfTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count() /
                            2);
        oneWay.push_back(double(wallUs() - frame.timestampUs));
    }
    waitpid(pid, nullptr, 0);
    if (halfTrips.size() != std::size_t(kPings - 1))
        return false;
    std::printf("latency (round trip / 2): median %.1f us, 99th percentile %.1f us\n",
                percentile(halfTrips, 0.5), percentile(halfTrips, 0.99));
    std::printf("latency (one way, sender's stamp): median %.1f us, 99th percentile %.1f us\n",
                percentile(oneWay, 0.5), percentile(oneWay, 0.99));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    const std::string dir = freshBusDirectory();
    // A failed throughput run skips the latency run, but the directory is removed either way.
    const bool ok = throughput(frames) && latency();
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return ok ? 0 : 1;
}
