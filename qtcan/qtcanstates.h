// The bus state the devices of Qt's CAN bus module state: in an error frame
// (SocketCAN's layout: the error classes in the identifier, the controller's
// state in byte 1) and in the device's bus status. Decided from the module's frame itself, so that
// a data frame this bus cannot carry (CAN FD, invalid) never reads as a state. Pure.
#pragma once

#include "busstate.h"

#include <QCanBusDevice>
#include <QCanBusFrame>

#include <optional>

namespace QtCanStates {

// Bus-off over the controller's own state over a restart; none for any
// other frame.
std::optional<BusState> stateOfFrame(const QCanBusFrame &frame);
// Good/Warning/Error/BusOff; none for Unknown.
std::optional<BusState> stateOfStatus(QCanBusDevice::CanBusStatus status);

} // namespace QtCanStates
