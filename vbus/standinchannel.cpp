#include "standinchannel.h"

#include "parameterbuffer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vbus {

namespace {

constexpr const char *kHardwareName = "PCAN-USB";
constexpr const char *kChannelVersion = "PCAN-USB stand-in on the Axelon virtual bus";
constexpr TPCANMessageType kWritableTypes = PCAN_MESSAGE_RTR | PCAN_MESSAGE_EXTENDED;

// An empty variable counts as unset.
const char *environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool validMessage(const TPCANMsg &message) {
    const uint32_t maxId = (message.MSGTYPE & PCAN_MESSAGE_EXTENDED) ? 0x1FFFFFFF : 0x7FF;
    return message.LEN <= 8 && message.ID <= maxId && (message.MSGTYPE & ~kWritableTypes) == 0;
}

void fillTimestamp(uint64_t microseconds, TPCANTimestamp &timestamp) {
    const uint64_t millis = microseconds / 1000;
    timestamp.millis = uint32_t(millis);
    timestamp.millis_overflow = uint16_t(millis >> 32);
    timestamp.micros = uint16_t(microseconds % 1000);
}

} // namespace

bool parseStatusNumber(const char *text, TPCANStatus &status) {
    if (!text || !*text || *text == '-')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX)
        return false;
    status = TPCANStatus(value);
    return true;
}

bool parseDropRate(const char *text, double &rate) {
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= 0.0 && value <= 1.0))
        return false;
    rate = value;
    return true;
}

StandInChannel::StandInChannel(TPCANHandle handle, std::string bus)
    : handle_(handle)
    , bus(std::move(bus)) {}

TPCANStatus StandInChannel::initialize(TPCANBaudrate bitrateCode) {
    std::lock_guard<std::mutex> lock(mutex);
    if (node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    const uint32_t bitsPerSecond = bitrateFromCode(bitrateCode);
    if (bitsPerSecond == 0)
        return PCAN_ERROR_ILLPARAMVAL;
    applyEnvironmentFaults();
    std::string error;
    if (!node.open(bus, bitsPerSecond, &error)) {
        std::fprintf(stderr, "pcanbasic stand-in: cannot join bus %s: %s\n", bus.c_str(),
                     error.c_str());
        return PCAN_ERROR_RESOURCE;
    }
    code = bitrateCode;
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::uninitialize() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    if (uninitializeStatus != PCAN_ERROR_OK)
        return uninitializeStatus; // the channel stays open
    node.close();
    settings = Settings{};
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    Frame discarded;
    while (node.read(discarded) != Node::ReadResult::Empty) {
    }
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::status() {
    std::lock_guard<std::mutex> lock(mutex);
    return node.isOpen() ? PCAN_ERROR_OK : PCAN_ERROR_INITIALIZE;
}

TPCANStatus StandInChannel::read(TPCANMsg *message, TPCANTimestamp *timestamp) {
    if (!message)
        return PCAN_ERROR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    Frame frame;
    for (;;) {
        const Node::ReadResult result = node.read(frame);
        if (result == Node::ReadResult::Empty)
            return PCAN_ERROR_QRCVEMPTY;
        if (result == Node::ReadResult::Overrun)
            return PCAN_ERROR_QOVERRUN;
        if (settings.allowRtrFrames || !(frame.type & PCAN_MESSAGE_RTR))
            break;
    }
    *message = TPCANMsg{};
    message->ID = frame.id;
    message->MSGTYPE = frame.type;
    message->LEN = frame.len;
    std::memcpy(message->DATA, frame.data, frame.len);
    if (timestamp)
        fillTimestamp(frame.timestampUs, *timestamp);
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::write(const TPCANMsg *message) {
    if (!message)
        return PCAN_ERROR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    if (writeStatus != PCAN_ERROR_OK)
        return writeStatus;
    if (settings.listenOnly)
        return PCAN_ERROR_ILLOPERATION;
    if (!validMessage(*message))
        return PCAN_ERROR_ILLPARAMVAL;
    Frame frame;
    frame.id = message->ID;
    frame.type = message->MSGTYPE;
    frame.len = message->LEN;
    std::memcpy(frame.data, message->DATA, message->LEN);
    node.send(frame);
    return PCAN_ERROR_OK;
}

bool *StandInChannel::settingFor(TPCANParameter parameter) {
    switch (parameter) {
    case PCAN_LISTEN_ONLY:
        return &settings.listenOnly;
    case PCAN_ALLOW_STATUS_FRAMES:
        return &settings.allowStatusFrames;
    case PCAN_ALLOW_RTR_FRAMES:
        return &settings.allowRtrFrames;
    case PCAN_ALLOW_ERROR_FRAMES:
        return &settings.allowErrorFrames;
    case PCAN_BUSOFF_AUTORESET:
        return &settings.busOffAutoReset;
    default:
        return nullptr;
    }
}

TPCANStatus StandInChannel::getValue(TPCANParameter parameter, void *buffer,
                                     uint32_t bufferLength) {
    std::lock_guard<std::mutex> lock(mutex);
    if (const bool *setting = settingFor(parameter))
        return putValue<uint32_t>(buffer, bufferLength,
                                  *setting ? PCAN_PARAMETER_ON : PCAN_PARAMETER_OFF);
    switch (parameter) {
    case PCAN_DEVICE_ID:
        return putValue<uint32_t>(buffer, bufferLength, handle_ - PCAN_USBBUS1 + 1u);
    case PCAN_CHANNEL_CONDITION:
        return putValue<uint32_t>(buffer, bufferLength,
                                  node.isOpen() ? PCAN_CHANNEL_OCCUPIED : PCAN_CHANNEL_AVAILABLE);
    case PCAN_HARDWARE_NAME:
        return putText(buffer, bufferLength, kHardwareName);
    case PCAN_CHANNEL_VERSION:
        return putText(buffer, bufferLength, kChannelVersion);
    case PCAN_CHANNEL_FEATURES:
        return putValue<uint32_t>(buffer, bufferLength, 0); // classic CAN only
    case PCAN_BITRATE_INFO:
        if (!node.isOpen())
            return PCAN_ERROR_INITIALIZE;
        return putValue<TPCANBaudrate>(buffer, bufferLength, code);
    case PCAN_RECEIVE_EVENT:
        // As on Linux: a descriptor that polls readable while frames wait.
        // Tests refuse it to try a reader's polling path.
        if (std::getenv("AXELON_VBUS_NO_RECEIVE_EVENT"))
            return PCAN_ERROR_ILLPARAMTYPE;
        if (!node.isOpen())
            return PCAN_ERROR_INITIALIZE;
        return putValue<int32_t>(buffer, bufferLength, node.eventFd());
    default:
        return PCAN_ERROR_ILLPARAMTYPE;
    }
}

// Listen-only may be chosen before the channel is initialized; the other
// settings need an open channel. All return to their defaults when the
// channel is closed.
TPCANStatus StandInChannel::setValue(TPCANParameter parameter, const void *buffer,
                                     uint32_t bufferLength) {
    std::lock_guard<std::mutex> lock(mutex);
    bool *setting = settingFor(parameter);
    if (!setting)
        return PCAN_ERROR_ILLPARAMTYPE;
    if (!node.isOpen() && parameter != PCAN_LISTEN_ONLY)
        return PCAN_ERROR_INITIALIZE;
    uint32_t value = 0;
    if (!buffer || bufferLength < sizeof value)
        return PCAN_ERROR_ILLPARAMVAL;
    std::memcpy(&value, buffer, sizeof value);
    if (value != PCAN_PARAMETER_OFF && value != PCAN_PARAMETER_ON)
        return PCAN_ERROR_ILLPARAMVAL;
    *setting = value == PCAN_PARAMETER_ON;
    return PCAN_ERROR_OK;
}

void StandInChannel::setWriteStatus(TPCANStatus status) {
    std::lock_guard<std::mutex> lock(mutex);
    writeStatus = status;
}

void StandInChannel::setUninitializeStatus(TPCANStatus status) {
    std::lock_guard<std::mutex> lock(mutex);
    uninitializeStatus = status;
}

TPCANStatus StandInChannel::receiveQueue(uint32_t *waiting, uint64_t *lost) {
    if (!waiting && !lost)
        return PCAN_ERROR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    if (waiting)
        *waiting = uint32_t(node.queuedCount());
    if (lost)
        *lost = node.overflowCount();
    return PCAN_ERROR_OK;
}

void StandInChannel::setDropRate(double rate) {
    std::lock_guard<std::mutex> lock(mutex);
    node.setDropRate(rate);
}

// The variables override what the control calls set; unset ones leave it.
void StandInChannel::applyEnvironmentFaults() {
    for (auto [name, status] :
         {std::pair{"AXELON_VBUS_WRITE_STATUS", &writeStatus},
          std::pair{"AXELON_VBUS_UNINITIALIZE_STATUS", &uninitializeStatus}}) {
        const char *text = environmentValue(name);
        if (text && !parseStatusNumber(text, *status))
            std::fprintf(stderr, "pcanbasic stand-in: ignoring %s=%s\n", name, text);
    }
    const char *dropText = environmentValue("AXELON_VBUS_DROP");
    double rate = 0.0;
    if (dropText && parseDropRate(dropText, rate))
        node.setDropRate(rate);
    else if (dropText)
        std::fprintf(stderr, "pcanbasic stand-in: ignoring AXELON_VBUS_DROP=%s\n", dropText);
}

} // namespace vbus
