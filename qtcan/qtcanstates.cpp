#include "qtcanstates.h"

namespace QtCanStates {

namespace {

// The controller byte of an error frame of class ControllerError.
constexpr int kControllerByte = 1;
constexpr quint8 kRxWarning = 0x04;
constexpr quint8 kTxWarning = 0x08;
constexpr quint8 kRxPassive = 0x10;
constexpr quint8 kTxPassive = 0x20;
constexpr quint8 kBackToActive = 0x40;

std::optional<BusState> stateOfController(quint8 controller) {
    if (controller & (kRxPassive | kTxPassive))
        return BusState::Passive;
    if (controller & (kRxWarning | kTxWarning))
        return BusState::Warning;
    if (controller & kBackToActive)
        return BusState::Normal;
    return std::nullopt; // overflows, unspecified: nothing of the bus
}

} // namespace

std::optional<BusState> stateOfFrame(const QCanBusFrame &frame) {
    if (frame.frameType() != QCanBusFrame::ErrorFrame)
        return std::nullopt;
    const QCanBusFrame::FrameErrors errors = frame.error();
    const QByteArray payload = frame.payload();
    if (errors & QCanBusFrame::BusOffError)
        return BusState::Off;
    if ((errors & QCanBusFrame::ControllerError) && payload.size() > kControllerByte)
        if (const auto state = stateOfController(quint8(payload.at(kControllerByte))))
            return state;
    if (errors & QCanBusFrame::ControllerRestartError)
        return BusState::Normal;
    // The error counters (bytes 6 and 7) are left alone: every change of the
    // controller's state comes with the classes above, and the module names
    // the kernel's "counters valid" class only as UnknownError.
    return std::nullopt;
}

std::optional<BusState> stateOfStatus(QCanBusDevice::CanBusStatus status) {
    switch (status) {
    case QCanBusDevice::CanBusStatus::Good:
        return BusState::Normal;
    case QCanBusDevice::CanBusStatus::Warning:
        return BusState::Warning;
    case QCanBusDevice::CanBusStatus::Error:
        return BusState::Passive;
    case QCanBusDevice::CanBusStatus::BusOff:
        return BusState::Off;
    case QCanBusDevice::CanBusStatus::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace QtCanStates
