// The packet one node writes to each peer for one frame. Nodes of a bus run
// on the same machine, so fields are in host byte order.
#pragma once

#include "vbusnode.h"

#include <cstddef>
#include <cstdint>

namespace vbus {

struct WirePacket {
    uint32_t magic;
    uint32_t bitrate; // sender's bit rate in bit/s
    uint32_t id;
    uint8_t type;
    uint8_t len;
    uint8_t data[8];
    uint16_t flags; // the node's own, set by the writing node (0 for a bus frame)
    uint64_t timestampUs;
};

static_assert(sizeof(WirePacket) == 32, "packet layout");

constexpr uint32_t kWireMagic = 0x31425841; // "AXB1"

// Length is capped at 8 bytes; the timestamp is taken from `frame`.
WirePacket encodePacket(const Frame &frame, uint32_t bitrate);

// False for anything that is not a well-formed packet (wrong size or magic,
// length above 8).
bool decodePacket(const void *bytes, std::size_t size, Frame &frame, uint32_t &bitrate);

} // namespace vbus
