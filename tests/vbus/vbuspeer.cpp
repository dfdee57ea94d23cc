// A node in a process of its own, for the tests: joins a bus, prints "ready"
// and then, until its standard input closes, either sends back every frame
// it receives ("echo") or sends a numbered sequence and exits ("send").
//
//   vbus-test-peer echo <bus> <bit/s>
//   vbus-test-peer send <bus> <bit/s> <count>
#include "vbusnode.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int echo(vbus::Node &node) {
    pollfd fds[2] = {{node.eventFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return 0;
        }
        vbus::Frame frame;
        vbus::Node::ReadResult result;
        while ((result = node.read(frame)) != vbus::Node::ReadResult::Empty)
            if (result == vbus::Node::ReadResult::Frame)
                node.send(frame);
    }
}

int sendSequence(vbus::Node &node, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
        vbus::Frame frame;
        frame.id = 0x100;
        frame.len = 8;
        std::memcpy(frame.data, &i, 4);
        node.send(frame);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    uint32_t bitrate = 0;
    if ((mode != "echo" || argc != 4) && (mode != "send" || argc != 5)) {
        std::fprintf(stderr, "usage: %s echo|send <bus> <bit/s> [count]\n", argv[0]);
        return 2;
    }
    if (!vbus::parseBitrate(argv[3], bitrate)) {
        std::fprintf(stderr, "bad bit rate %s\n", argv[3]);
        return 2;
    }
    vbus::Node node;
    std::string error;
    if (!node.open(argv[2], bitrate, &error)) {
        std::fprintf(stderr, "cannot join %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return mode == "echo" ? echo(node) : sendSequence(node, std::strtoul(argv[4], nullptr, 10));
}
