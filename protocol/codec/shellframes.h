// Frames the main window builds and decodes itself: the device-identifier
// scan, the periodic status frame and the replies to its service requests.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace ShellFrames {

constexpr uint32_t kScanId = 0x3FF;
constexpr uint32_t kStatusFrameBase = 0x180; // added to the device identifier

QByteArray scanRequest();

// The request that gives a motor a new device identifier: 01 10 newId, zeros.
QByteArray deviceIdChangeRequest(uint8_t newDevId);

// The replying motor of a scan answer (any identifier, 02 10 id ...).
bool scanReplyDeviceId(const QByteArray &data, uint8_t &devId);

struct StatusValues {
    float current = 0;  // A
    float velocity = 0; // rad/s
    float position = 0; // rad
};

// Three signed 16-bit values, most significant byte first; none for a frame
// shorter than 8 bytes, which carries no status.
std::optional<StatusValues> decodeStatus(const QByteArray &data);

enum class ServiceReplyKind {
    None,
    ZeroCalibrationDone, // first = upper limit, second = lower limit
    GearAgingEnabled,
    SlidingModeRead, // first = amplitude, second = bandwidth
    SlidingModeWritten,
    SweepConfigured,
    SweepStarted,
};

struct ServiceReply {
    ServiceReplyKind kind = ServiceReplyKind::None;
    uint16_t first = 0;
    uint16_t second = 0;
};

// Which service reply a frame of the selected motor is; at most one matches.
ServiceReply decodeServiceReply(const QByteArray &data);

} // namespace ShellFrames
