/*
 * Turns typed hexadecimal text into bytes or a set of identifiers; the first tolerates bad pieces,
 * the second rejects the whole text.
 */
#include "typedtext.h"

#include <QRegularExpression>

namespace TypedText {

QByteArray manualBytes(const QString &text) {
    QByteArray bytes;
    for (const QString &piece : text.split(QLatin1Char(' '))) {
        bool ok = false;
        const int value = piece.toInt(&ok, 16);
        // Only the low byte is kept, so 1FF becomes 0xFF.
        bytes.append(char(ok ? value & 0xFF : 0));
    }
    return bytes;
}

bool idFilter(const QString &text, QSet<uint> &ids) {
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    static const QRegularExpression hexId(QStringLiteral("^(?:0[xX])?([0-9A-Fa-f]{1,8})$"));
    QSet<uint> parsed;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = hexId.match(piece);
        if (!match.hasMatch())
            return false;
        parsed.insert(match.captured(1).toUInt(nullptr, 16));
    }
    // Assigned only after every piece has matched, so a failure midway leaves no partial filter.
    ids = parsed;
    return true;
}

} // namespace TypedText
