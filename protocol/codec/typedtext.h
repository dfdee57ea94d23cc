// The texts a user types about frames: the bytes and the identifier of a
// hand-sent frame and the identifier filter of the CAN log. Pure, so that they are tested
// and fuzzed without widgets.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace TypedText {

// The bytes of a typed frame, or why there are none.
struct ManualFrame {
    QByteArray bytes;
    QString error; // empty when the text was accepted
};

// Bytes of a typed frame: 1 to 8 pieces between single spaces, each one or
// two hexadecimal digits. Anything else is refused with a reason and no
// bytes, rather than sent as something the user did not type.
ManualFrame manualBytes(const QString &text);

// The identifier of a frame to send, or why there is none.
struct FrameId {
    uint id = 0;
    QString error; // empty when the text was accepted
};

// One hexadecimal identifier (optional 0x), at most 0x7FF for a standard
// frame and 0x1FFFFFFF for an extended one.
FrameId frameId(const QString &text, bool extended);

// Reads a filter text: hexadecimal identifiers (optional 0x) separated by
// commas or white space. False, leaving `ids` alone, when a piece is not
// such an identifier; an empty text gives an empty set (no filter).
bool idFilter(const QString &text, QSet<uint> &ids);

// The CAN log's filter: the identifiers typed are the ones shown, or with a
// leading "!" the ones hidden ("!181,182").
struct IdFilter {
    QSet<uint> ids;
    bool exclude = false;

    bool passes(uint canId) const { return ids.isEmpty() || ids.contains(canId) != exclude; }
    bool operator==(const IdFilter &o) const { return ids == o.ids && exclude == o.exclude; }
};
// False, leaving `filter` alone, when the identifiers are not a list as above.
bool idFilter(const QString &text, IdFilter &filter);

} // namespace TypedText
