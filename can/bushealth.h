// The bus state from what the adapter says: the status number of a read, of
// CAN_GetStatus or of a status record, and the error counters an error frame
// carries. Pure functions.
#pragma once

#include "busstate.h"
#include "canframe.h"

#include <QString>

#include <optional>

namespace BusHealth {

// Error counters at which a controller warns and at which it turns passive.
constexpr int kWarningCount = 96;
constexpr int kPassiveCount = 128;

// The state a status number's bus bits name (bus-off over passive over
// warning); none when it names none, as a read's queue overrun does.
std::optional<BusState> stateOfBits(quint32 status);
// A status that describes the whole bus (CAN_GetStatus, a status record):
// success is a normal bus; a failure of another kind says nothing of it.
std::optional<BusState> stateOfStatus(quint32 status);
// The state a status record or an error frame states; none for bus frames
// and for records too short to hold it.
std::optional<BusState> stateOfRecord(const CanFrame &record);

// "总线正常" / "总线告警" / "总线被动" / "总线关闭".
QString text(BusState state);

} // namespace BusHealth
