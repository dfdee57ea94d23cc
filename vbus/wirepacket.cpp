/*
 * Converts a Frame to and from the fixed-size packet; encoding caps an oversized length, while
 * decoding rejects it.
 */
#include "wirepacket.h"

#include <algorithm>
#include <cstring>

namespace vbus {

WirePacket encodePacket(const Frame &frame, uint32_t bitrate) {
    // Zeroing leaves flags at 0, meaning a bus frame, and clears data bytes past len.
    WirePacket p{};
    p.magic = kWireMagic;
    p.bitrate = bitrate;
    p.id = frame.id;
    p.type = frame.type;
    p.len = std::min<uint8_t>(frame.len, 8);
    std::memcpy(p.data, frame.data, p.len);
    p.timestampUs = frame.timestampUs;
    return p;
}

bool decodePacket(const void *bytes, std::size_t size, Frame &frame, uint32_t &bitrate) {
    WirePacket p;
    if (size != sizeof p)
        return false;
    std::memcpy(&p, bytes, sizeof p);
    // Must precede the copy below, which len bounds; rejected input leaves both outputs untouched.
    if (p.magic != kWireMagic || p.len > 8)
        return false;
    frame = Frame{};
    frame.id = p.id;
    frame.type = p.type;
    frame.len = p.len;
    std::memcpy(frame.data, p.data, p.len);
    frame.timestampUs = p.timestampUs;
    bitrate = p.bitrate;
    return true;
}

} // namespace vbus
