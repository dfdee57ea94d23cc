// One channel of the stand-in adapter library: a vbus node plus the channel
// settings and faults. Every operation takes the channel's lock, so an
// application may call from any thread.
#pragma once

#include "pcanbasic.h"
#include "vbusnode.h"

#include <mutex>
#include <string>

namespace vbus {

class StandInChannel {
public:
    StandInChannel(TPCANHandle handle, std::string bus);

    TPCANHandle handle() const { return handle_; }

    TPCANStatus initialize(TPCANBaudrate code);
    TPCANStatus uninitialize();
    TPCANStatus reset();
    TPCANStatus status();
    TPCANStatus read(TPCANMsg *message, TPCANTimestamp *timestamp);
    TPCANStatus write(const TPCANMsg *message);
    TPCANStatus getValue(TPCANParameter parameter, void *buffer, uint32_t bufferLength);
    TPCANStatus setValue(TPCANParameter parameter, const void *buffer, uint32_t bufferLength);

    void setWriteStatus(TPCANStatus status);
    void setUninitializeStatus(TPCANStatus status);
    void setDropRate(double rate);
    TPCANStatus receiveQueue(uint32_t *waiting, uint64_t *lost);
    // The controller's bus state as CAN_GetStatus reports it, announced by
    // a status record (or, with status records off, by the next CAN_Read).
    TPCANStatus setBusState(TPCANStatus state);
    // Held, a bus state survives CAN_Reset, as a wiring fault would.
    void holdBusState(bool hold);
    TPCANStatus injectErrorFrame(uint32_t errorType, uint8_t rxErrors, uint8_t txErrors);

private:
    struct Settings {
        bool listenOnly = false;
        bool allowStatusFrames = true;
        bool allowRtrFrames = true;
        bool allowErrorFrames = false;
        bool busOffAutoReset = false;
    };

    void applyEnvironmentFaults();
    void announceBusState();
    uint64_t adapterTimeUs(uint64_t realtimeUs) const;
    bool *settingFor(TPCANParameter parameter);

    const TPCANHandle handle_;
    const std::string bus;
    std::mutex mutex;
    Node node;
    TPCANBaudrate code = 0;
    Settings settings;
    TPCANStatus writeStatus = PCAN_ERROR_OK;
    TPCANStatus uninitializeStatus = PCAN_ERROR_OK;
    TPCANStatus busState = PCAN_ERROR_OK;
    bool busStateHeld = false;
    TPCANStatus unreadBusState = PCAN_ERROR_OK; // for CAN_Read while status records are off
    const uint64_t clockOriginUs;               // the adapter's clock starts with the library
};

// Parses a status number ("0x400", "1024") or a drop rate ("0.25") of the
// fault variables; false for anything else.
bool parseStatusNumber(const char *text, TPCANStatus &status);
bool parseDropRate(const char *text, double &rate);

} // namespace vbus
