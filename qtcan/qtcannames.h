// The names under which the window lists the devices of Qt's CAN bus module
// ("socketcan: can0"), and what a plugin lets the program set. Free of the
// module's headers, for the window.
#pragma once

#include <QString>

#include <optional>

namespace QtCanNames {

struct DeviceName {
    QString plugin;
    QString device;
};
// "socketcan: can0" and back; nullopt for a text of another form.
QString displayName(const QString &plugin, const QString &device);
std::optional<DeviceName> parseDisplayName(const QString &text);
// SocketCAN's bit rate belongs to the system (`ip link`).
bool pluginSetsBitrate(const QString &plugin);

} // namespace QtCanNames
