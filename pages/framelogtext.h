// Text pieces shared by the two frame logs (monitor page and CAN log page).
#pragma once

#include <QByteArray>
#include <QString>

namespace FrameLogText {

// True for the received direction; the comparison is exact ("rx" is not).
bool isRx(const QString &direction);
// Cyan for received frames, yellow for everything else.
QString colour(bool rx);
// "↓" for received frames, "↑" for everything else.
QString arrow(bool rx);
// At least three hex digits, the whole text in upper case: 0x181 -> "0X181".
QString identifier(uint canId);
// "01 02 0A FF"; empty for a frame without data.
QString bytes(const QByteArray &data);

} // namespace FrameLogText
