/*
 * Turns typed text into frame bytes, a CAN identifier or a log filter, or refuses it as a whole.
 * The frame parsers return a reason for the user along with empty bytes or a zero identifier,
 * while the filter parsers return false and leave the caller's object unchanged. Identifiers share
 * one pattern, hexId, whose captured group is the digits without the 0x. The patterns are
 * anchored, so stray characters around a number refuse it.
 */
#include "typedtext.h"

#include <QRegularExpression>

namespace TypedText {

namespace {

constexpr int kMaxFrameBytes = 8;
constexpr uint kMaxStandardId = 0x7FF;
constexpr uint kMaxExtendedId = 0x1FFFFFFF;

// One identifier as the user types it: hexadecimal, optionally after 0x.
const QRegularExpression &hexId() {
    // Eight hexadecimal digits are at most 32 bits, so the toUInt calls on the captured group
    // cannot overflow.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:0[xX])?([0-9A-Fa-f]{1,8})")));
    return pattern;
}

ManualFrame refused(const QString &reason) {
    return {QByteArray(), reason + QStringLiteral("。示例：01 48 00")};
}

} // namespace

ManualFrame manualBytes(const QString &text) {
    static const QRegularExpression hexByte(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{1,2}")));
    if (text.isEmpty())
        return refused(QStringLiteral("没有输入字节"));
    ManualFrame frame;
    // split keeps empty pieces here, so a leading, trailing or doubled space shows up as an empty
    // piece and is refused.
    for (const QString &piece : text.split(QLatin1Char(' '))) {
        if (piece.isEmpty())
            return refused(QStringLiteral("字节之间只用一个空格分隔"));
        if (!hexByte.match(piece).hasMatch())
            return refused(QStringLiteral("“%1” 不是一个字节（1～2 位十六进制数）").arg(piece));
        frame.bytes.append(char(piece.toUInt(nullptr, 16)));
    }
    // Checked after the loop so that the message can give the full number of bytes typed.
    if (frame.bytes.size() > kMaxFrameBytes)
        return refused(QStringLiteral("一帧最多 %1 个字节，输入了 %2 个")
                           .arg(kMaxFrameBytes)
                           .arg(frame.bytes.size()));
    return frame;
}

FrameId frameId(const QString &text, bool extended) {
    const QRegularExpressionMatch match = hexId().match(text);
    if (!match.hasMatch())
        return {0,
                text.isEmpty()
                    ? QStringLiteral("没有输入 ID。示例：601 或 0x601")
                    : QStringLiteral("“%1” 不是十六进制的 CAN ID。示例：601 或 0x601").arg(text)};
    const uint id = match.captured(1).toUInt(nullptr, 16);
    const uint max = extended ? kMaxExtendedId : kMaxStandardId;
    // 800 is refused for a standard frame, whose limit is 7FF, but accepted for an extended one.
    if (id > max)
        return {0, QStringLiteral("%1帧的 ID 最大为 0x%2")
                       .arg(extended ? QStringLiteral("扩展") : QStringLiteral("标准"))
                       .arg(QString::number(max, 16).toUpper())};
    return {id, QString()};
}

bool idFilter(const QString &text, QSet<uint> &ids) {
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    // Collected in a local set, so a bad piece late in the list cannot leave ids half filled.
    // Duplicates such as 181 and 0x181 merge into one entry.
    QSet<uint> parsed;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = hexId().match(piece);
        if (!match.hasMatch())
            return false;
        parsed.insert(match.captured(1).toUInt(nullptr, 16));
    }
    ids = parsed;
    return true;
}

bool idFilter(const QString &text, IdFilter &filter) {
    const QString list = text.trimmed();
    // The full-width exclamation mark U+FF01 counts as well as the ASCII one. Trimming comes first
    // so that spaces before the mark do not hide it.
    const bool exclude = list.startsWith(QLatin1Char('!')) || list.startsWith(QChar(0xFF01));
    IdFilter parsed;
    // parsed.ids is a QSet, so this calls the overload above and does not recurse. A lone mark
    // gives an empty set, with which IdFilter::passes lets each frame through despite exclude.
    if (!idFilter(exclude ? list.mid(1) : list, parsed.ids))
        return false;
    parsed.exclude = exclude;
    filter = parsed;
    return true;
}

} // namespace TypedText
