// Frame conversions between Qt's CAN bus module and the link's frames, and
// the names under which the window lists the module's devices.
#pragma once

#include "canframe.h"

#include <QByteArray>
#include <QCanBusFrame>
#include <QString>

#include <optional>

namespace QtCanFrames {

// Classic CAN data only: a frame longer than 8 bytes (CAN FD) is no frame of
// the motors' bus and arrives as Kind::Other, like an error frame.
CanFrame canFrameOf(const QCanBusFrame &frame);
// At most 8 bytes go out, as over the PCAN link.
QCanBusFrame qtFrameOf(uint canId, bool extended, const QByteArray &data);

struct DeviceName {
    QString plugin;
    QString device;
};
// "socketcan: can0" and back; nullopt for a text of another form.
QString displayName(const QString &plugin, const QString &device);
std::optional<DeviceName> parseDisplayName(const QString &text);
// SocketCAN's bit rate belongs to the system (`ip link`).
bool pluginSetsBitrate(const QString &plugin);

} // namespace QtCanFrames
