// One frame as a line of `candump -L`: "(1700000000.123456) usb1 381#0148000000000000".
#pragma once

#include "simframe.h"

#include <QByteArray>

namespace motorsim {

// Standard identifiers as three hex digits, extended ones as eight; data in
// upper-case hex; remote frames as "#R". No line end.
QByteArray candumpLine(quint64 timestampUs, const QByteArray &bus, const SimFrame &frame);

} // namespace motorsim
