// The stand-in adapter library: the nine entry points over the virtual bus,
// plus the fault controls for tests. Channels 0x51..0x53 are buses
// usb1..usb3.
#include "errortext.h"
#include "parameterbuffer.h"
#include "pcanbasic.h"
#include "standinchannel.h"
#include "standincontrol.h"

#include <array>

// C linkage gives the unmangled names a caller looks up at run time; the attribute keeps them
// visible when the build hides symbols by default.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vbus::StandInChannel;

constexpr const char *kApiVersion = "4.6.0.0";

// Built on the first call, which C++ makes thread-safe, and kept until the process exits. That
// first call also fixes each channel's clock origin. The elements are constructed in place, since
// a channel holds a mutex and cannot be copied or moved.
std::array<StandInChannel, 3> &channels() {
    static std::array<StandInChannel, 3> all{StandInChannel(PCAN_USBBUS1, "usb1"),
                                             StandInChannel(PCAN_USBBUS2, "usb2"),
                                             StandInChannel(PCAN_USBBUS3, "usb3")};
    return all;
}

// Null for any handle other than the three above, PCAN_NONEBUS included; callers turn that into a
// status.
StandInChannel *channelFor(TPCANHandle handle) {
    for (StandInChannel &channel : channels())
        if (channel.handle() == handle)
            return &channel;
    return nullptr;
}

// No C++ exception may cross into the caller (C, Python's ctypes).
template <typename Call> TPCANStatus guarded(Call call) noexcept {
    // Exceptions such as std::bad_alloc end here as PCAN_ERROR_UNKNOWN; as the function is
    // noexcept, one that got past the catch would terminate the process.
    try {
        return call();
    } catch (...) {
        return PCAN_ERROR_UNKNOWN;
    }
}

// The common path of the entry points: find the channel, run the call on it, and answer
// PCAN_ERROR_ILLHW for a handle without one. The lookup sits inside guarded() because the first
// one constructs the channels, which can throw.
template <typename Call> TPCANStatus onChannel(TPCANHandle handle, Call call) noexcept {
    return guarded([&] {
        StandInChannel *channel = channelFor(handle);
        return channel ? call(*channel) : PCAN_ERROR_ILLHW;
    });
}

} // namespace

// Only the bit rate code reaches the channel; the hardware type, I/O port and interrupt are
// accepted and ignored.
STANDIN_EXPORT TPCANStatus CAN_Initialize(TPCANHandle channel, TPCANBaudrate btr0btr1, TPCANType,
                                          uint32_t, uint16_t) {
    return onChannel(channel, [&](StandInChannel &c) { return c.initialize(btr0btr1); });
}

// PCAN_NONEBUS closes every open channel; a channel told to refuse closing
// stays open and its status is returned.
STANDIN_EXPORT TPCANStatus CAN_Uninitialize(TPCANHandle channel) {
    if (channel != PCAN_NONEBUS)
        return onChannel(channel, [](StandInChannel &c) { return c.uninitialize(); });
    return guarded([] {
        TPCANStatus result = PCAN_ERROR_OK;
        for (StandInChannel &c : channels()) {
            const TPCANStatus status = c.uninitialize();
            // PCAN_ERROR_INITIALIZE only says that this channel was not open, so it does not count
            // as a refusal. The first refusal is kept and the loop goes on: if usb1 refuses, usb2
            // and usb3 still get their turn to close and usb1's status is returned.
            if (status != PCAN_ERROR_OK && status != PCAN_ERROR_INITIALIZE &&
                result == PCAN_ERROR_OK)
                result = status;
        }
        return result;
    });
}

STANDIN_EXPORT TPCANStatus CAN_Reset(TPCANHandle channel) {
    return onChannel(channel, [](StandInChannel &c) { return c.reset(); });
}

STANDIN_EXPORT TPCANStatus CAN_GetStatus(TPCANHandle channel) {
    return onChannel(channel, [](StandInChannel &c) { return c.status(); });
}

STANDIN_EXPORT TPCANStatus CAN_Read(TPCANHandle channel, TPCANMsg *message,
                                    TPCANTimestamp *timestamp) {
    return onChannel(channel, [&](StandInChannel &c) { return c.read(message, timestamp); });
}

STANDIN_EXPORT TPCANStatus CAN_Write(TPCANHandle channel, TPCANMsg *message) {
    return onChannel(channel, [&](StandInChannel &c) { return c.write(message); });
}

STANDIN_EXPORT TPCANStatus CAN_GetErrorText(TPCANStatus error, TPCANLanguage language,
                                            char *buffer) {
    return guarded([&] { return vbus::writeStatusText(error, language, buffer); });
}

STANDIN_EXPORT TPCANStatus CAN_SetValue(TPCANHandle channel, TPCANParameter parameter, void *buffer,
                                        uint32_t bufferLength) {
    return onChannel(
        channel, [&](StandInChannel &c) { return c.setValue(parameter, buffer, bufferLength); });
}

// The API version is known without a channel; channels other than ours exist
// only as unavailable ones.
STANDIN_EXPORT TPCANStatus CAN_GetValue(TPCANHandle channel, TPCANParameter parameter, void *buffer,
                                        uint32_t bufferLength) {
    if (parameter == PCAN_API_VERSION)
        return vbus::putText(buffer, bufferLength, kApiVersion);
    // Answered before onChannel(), which would return PCAN_ERROR_ILLHW to an application that is
    // only scanning for channels.
    if (!channelFor(channel) && parameter == PCAN_CHANNEL_CONDITION)
        return vbus::putValue<uint32_t>(buffer, bufferLength, PCAN_CHANNEL_UNAVAILABLE);
    return onChannel(
        channel, [&](StandInChannel &c) { return c.getValue(parameter, buffer, bufferLength); });
}

// Works on a closed channel too, so a test can arrange the fault before CAN_Initialize.
STANDIN_EXPORT TPCANStatus vbus_set_write_status(TPCANHandle channel, TPCANStatus status) {
    return onChannel(channel, [&](StandInChannel &c) {
        c.setWriteStatus(status);
        return PCAN_ERROR_OK;
    });
}

STANDIN_EXPORT TPCANStatus vbus_set_uninitialize_status(TPCANHandle channel, TPCANStatus status) {
    return onChannel(channel, [&](StandInChannel &c) {
        c.setUninitializeStatus(status);
        return PCAN_ERROR_OK;
    });
}

STANDIN_EXPORT TPCANStatus vbus_get_receive_queue(TPCANHandle channel, uint32_t *waiting,
                                                  uint64_t *lost) {
    return onChannel(channel, [&](StandInChannel &c) { return c.receiveQueue(waiting, lost); });
}

STANDIN_EXPORT TPCANStatus vbus_set_drop_rate(TPCANHandle channel, double rate) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(rate >= 0.0 && rate <= 1.0))
        return PCAN_ERROR_ILLPARAMVAL;
    return onChannel(channel, [&](StandInChannel &c) {
        c.setDropRate(rate);
        return PCAN_ERROR_OK;
    });
}

STANDIN_EXPORT TPCANStatus vbus_set_bus_state(TPCANHandle channel, TPCANStatus state) {
    return onChannel(channel, [&](StandInChannel &c) { return c.setBusState(state); });
}

// Unlike vbus_set_bus_state, this is accepted on a closed channel and then applies to the next
// opening.
STANDIN_EXPORT TPCANStatus vbus_hold_bus_state(TPCANHandle channel, int hold) {
    return onChannel(channel, [&](StandInChannel &c) {
        c.holdBusState(hold != 0);
        return PCAN_ERROR_OK;
    });
}

STANDIN_EXPORT TPCANStatus vbus_inject_error_frame(TPCANHandle channel, uint32_t errorType,
                                                   uint8_t rxErrors, uint8_t txErrors) {
    return onChannel(channel, [&](StandInChannel &c) {
        return c.injectErrorFrame(errorType, rxErrors, txErrors);
    });
}
