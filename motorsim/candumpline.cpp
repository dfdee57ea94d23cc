/*
 * Formats a simulated frame as one text line, zero-padding the microseconds to six digits, so that
 * 1000042 prints as 1.000042 and not as 1.42.
 */
#include "candumpline.h"

namespace motorsim {

QByteArray candumpLine(quint64 timestampUs, const QByteArray &bus, const SimFrame &frame) {
    const int idDigits = frame.extended ? 8 : 3;
    QByteArray line =
        '(' + QByteArray::number(timestampUs / 1000000) + '.' +
        QByteArray::number(timestampUs % 1000000).rightJustified(6, '0') + ") " + bus + ' ' +
        QByteArray::number(frame.id, 16).toUpper().rightJustified(idDigits, '0') + '#';
    line += frame.remote ? QByteArray("R") : frame.data.toHex().toUpper();
    return line;
}

} // namespace motorsim
