/*
 * Stateless helpers that turn a frame's direction, identifier and bytes into the pieces of a log
 * line.
 */
#include "framelogtext.h"
#include "uicolors.h"

namespace FrameLogText {

bool isRx(const QString &direction) {
    return direction == QLatin1String("RX");
}

QString colour(bool rx) {
    return rx ? UiColors::kFrameReceived : UiColors::kFrameSent;
}

QString arrow(bool rx) {
    return rx ? QStringLiteral("↓") : QStringLiteral("↑");
}

QString identifier(uint canId) {
    // Three digits is only the minimum: 0x12345 gives "0X12345".
    return QStringLiteral("0x%1").arg(canId, 3, 16, QLatin1Char('0')).toUpper();
}

QString bytes(const QByteArray &data) {
    return QString::fromLatin1(data.toHex(' ').toUpper());
}

} // namespace FrameLogText
