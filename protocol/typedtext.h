// The two texts a user types about frames: the bytes of a hand-sent frame
// and the identifier filter of the CAN log. Pure, so that they are tested
// and fuzzed without widgets.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace TypedText {

// Bytes of a typed frame: pieces between single spaces, each read as a
// hexadecimal int; unreadable, empty or out-of-range pieces give 0x00.
QByteArray manualBytes(const QString &text);

// Reads a filter text: hexadecimal identifiers (optional 0x) separated by
// commas or white space. False, leaving `ids` alone, when a piece is not
// such an identifier; an empty text gives an empty set (no filter).
bool idFilter(const QString &text, QSet<uint> &ids);

} // namespace TypedText
