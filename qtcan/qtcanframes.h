// Frame conversions between Qt's CAN bus module and the link's frames.
#pragma once

#include "canframe.h"

#include <QByteArray>
#include <QCanBusFrame>

namespace QtCanFrames {

// Classic CAN data only: a frame longer than 8 bytes (CAN FD) is no frame of
// the motors' bus and arrives as Kind::Error, like an error frame; the
// module's other records arrive as Kind::Status.
CanFrame canFrameOf(const QCanBusFrame &frame);
// At most 8 bytes go out, as over the PCAN link.
QCanBusFrame qtFrameOf(uint canId, bool extended, const QByteArray &data);

} // namespace QtCanFrames
