/*
 * Puts the adapter's call semantics on top of a bus node: operations lock the channel, check that
 * the node is open where they need it, and translate between adapter messages and bus frames.
 * initialize() applies the environment's faults and joins the bus; uninitialize() closes the node
 * and resets settings and bus state. Injected write, closing and drop faults are kept apart from
 * the settings and outlive a closing. A bus state change reaches the reader as a status record in
 * the receive queue or, with such records off, as the return value of the next read().
 */
#include "standinchannel.h"

#include "parameterbuffer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Identifiers are limited to 29 bits in extended frames and 11 bits in standard ones: 0x800 passes
// only with PCAN_MESSAGE_EXTENDED set. Type bits outside kWritableTypes are refused, so an
// application cannot send status or error records.
bool validMessage(const TPCANMsg &message) {
    const uint32_t maxId = (message.MSGTYPE & PCAN_MESSAGE_EXTENDED) ? 0x1FFFFFFF : 0x7FF;
    return message.LEN <= 8 && message.ID <= maxId && (message.MSGTYPE & ~kWritableTypes) == 0;
}

uint64_t realtimeUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

void putBe32(uint8_t *bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (24 - 8 * i));
}

void fillTimestamp(uint64_t microseconds, TPCANTimestamp &timestamp) {
    const uint64_t millis = microseconds / 1000;
    // The milliseconds are split into a low 32-bit part and an overflow count, which steps up
    // about every 49.7 days; 1234567 us gives millis 1234, millis_overflow 0 and micros 567.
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
    // Base 0 takes the notation from the prefix: "0x400" and "1024" both give 1024, while "010" is
    // octal and gives 8. Trailing characters, overflow and values above 32 bits are refused, and
    // `status` is then left untouched.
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
    // An overflowing text gives infinity and fails the range check, as does NaN, so errno needs no
    // look.
    if (*end != '\0' || !(value >= 0.0 && value <= 1.0))
        return false;
    rate = value;
    return true;
}

StandInChannel::StandInChannel(TPCANHandle handle, std::string bus)
    : handle_(handle)
    , bus(std::move(bus))
    , clockOriginUs(realtimeUs()) {}

// Frames carry the sender's wall clock; the adapter counts from its start.
uint64_t StandInChannel::adapterTimeUs(uint64_t stampUs) const {
    // Stamps at or before the origin give 0; the wall clock can be set back, and the unsigned
    // difference would then wrap to a huge value.
    return stampUs > clockOriginUs ? stampUs - clockOriginUs : 0;
}

TPCANStatus StandInChannel::initialize(TPCANBaudrate bitrateCode) {
    std::lock_guard<std::mutex> lock(mutex);
    if (node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    const uint32_t bitsPerSecond = bitrateFromCode(bitrateCode);
    if (bitsPerSecond == 0)
        return PCAN_ERROR_ILLPARAMVAL;
    // Applied before the node opens, so that the drop rate already holds for the first frame. A
    // failed opening below leaves these faults in place.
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
    // writeStatus, uninitializeStatus and the node's drop rate are not reset here and still apply
    // after the next initialize(), unless the environment overrides them.
    settings = Settings{};
    busState = PCAN_ERROR_OK;
    busStateHeld = false;
    unreadBusState = PCAN_ERROR_OK;
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    // Overrun reports are drained along with the frames. The drain comes before the announcement,
    // since it would otherwise swallow the status record that tells of the return to OK.
    Frame discarded;
    while (node.read(discarded) != Node::ReadResult::Empty) {
    }
    if (!busStateHeld && busState != PCAN_ERROR_OK) {
        busState = PCAN_ERROR_OK;
        announceBusState();
    }
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::status() {
    std::lock_guard<std::mutex> lock(mutex);
    return node.isOpen() ? busState : PCAN_ERROR_INITIALIZE;
}

TPCANStatus StandInChannel::setBusState(TPCANStatus state) {
    if (state != PCAN_ERROR_OK && state != PCAN_ERROR_BUSLIGHT && state != PCAN_ERROR_BUSHEAVY &&
        state != PCAN_ERROR_BUSPASSIVE && state != PCAN_ERROR_BUSOFF)
        return PCAN_ERROR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    busState = state;
    announceBusState();
    return PCAN_ERROR_OK;
}

void StandInChannel::holdBusState(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    busStateHeld = hold;
}

// A status record holds the status number big-endian in bytes 0..3.
void StandInChannel::announceBusState() {
    // The caller holds the channel's lock. Without status records the state waits in
    // unreadBusState, where a newer state replaces an unread one.
    if (!settings.allowStatusFrames) {
        unreadBusState = busState; // a read cannot say that all is well again
        return;
    }
    Frame record;
    record.type = PCAN_MESSAGE_STATUS;
    record.len = 4;
    putBe32(record.data, busState);
    // Goes through the node's own inbox, so the record is read after the frames that were already
    // waiting.
    node.deliverLocal(record);
}

// An error frame names the error in its identifier (1 bit, 2 form, 4 stuff,
// 8 other); bytes: direction, error code capture, receive and transmit
// error counters. Delivered only where error frames are allowed.
TPCANStatus StandInChannel::injectErrorFrame(uint32_t errorType, uint8_t rxErrors,
                                             uint8_t txErrors) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    if (!settings.allowErrorFrames)
        return PCAN_ERROR_ILLOPERATION;
    Frame record;
    record.id = errorType;
    record.type = PCAN_MESSAGE_ERRFRAME;
    record.len = 4;
    record.data[2] = rxErrors;
    record.data[3] = txErrors;
    node.deliverLocal(record);
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::read(TPCANMsg *message, TPCANTimestamp *timestamp) {
    if (!message)
        return PCAN_ERROR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    // Comes ahead of the waiting frames and is cleared before returning, so it is reported once;
    // `message` is not filled.
    if (unreadBusState != PCAN_ERROR_OK) {
        const TPCANStatus state = unreadBusState;
        unreadBusState = PCAN_ERROR_OK;
        return state;
    }
    Frame frame;
    // Loops only to skip remote frames while these are turned off; they are consumed, not left in
    // the queue. Empty and overrun end the call without touching `message`.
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
    // The message was zeroed above, so data bytes past the frame's length read as 0.
    std::memcpy(message->DATA, frame.data, frame.len);
    if (timestamp)
        fillTimestamp(adapterTimeUs(frame.timestampUs), *timestamp);
    return PCAN_ERROR_OK;
}

TPCANStatus StandInChannel::write(const TPCANMsg *message) {
    if (!message)
        return PCAN_ERROR_ILLPARAMVAL;
    std::lock_guard<std::mutex> lock(mutex);
    if (!node.isOpen())
        return PCAN_ERROR_INITIALIZE;
    // The injected status goes ahead of bus-off, listen-only and the message check, so a test gets
    // it for whatever message it writes on an open channel.
    if (writeStatus != PCAN_ERROR_OK)
        return writeStatus;
    if (busState == PCAN_ERROR_BUSOFF)
        return PCAN_ERROR_BUSOFF; // a controller off the bus sends nothing
    if (settings.listenOnly)
        return PCAN_ERROR_ILLOPERATION;
    // Must precede the copy below, which relies on LEN being at most 8.
    if (!validMessage(*message))
        return PCAN_ERROR_ILLPARAMVAL;
    Frame frame;
    frame.id = message->ID;
    frame.type = message->MSGTYPE;
    frame.len = message->LEN;
    std::memcpy(frame.data, message->DATA, message->LEN);
    // A frame lost to the drop rate or to a peer's full inbox still returns PCAN_ERROR_OK.
    node.send(frame);
    return PCAN_ERROR_OK;
}

// The single map from parameter to flag for getValue() and setValue(); a parameter added here
// becomes readable and writable at once. The pointer leads into `settings`, so it may be used only
// under the lock.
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
        // Numbers the channels from 1: PCAN_USBBUS2, one above PCAN_USBBUS1, gives 1 + 1 = 2.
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
        // The node keeps ownership: the descriptor is closed with the channel, so a caller must
        // fetch it anew after reopening.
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
    // Counts packets, including ones read() will skip later, such as remote frames while these are
    // turned off.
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
        // "0" is a valid number and clears a fault set earlier; a text that does not parse leaves
        // the old status in force.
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
