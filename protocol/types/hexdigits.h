// Numbers as the log lines and identifier lists show them: lowercase
// hexadecimal without a prefix, padded with zeros to at least `digits`.
#pragma once

#include <QString>

inline QString hexDigits(uint value, int digits = 0) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}
