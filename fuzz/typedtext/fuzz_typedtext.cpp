// What users type: the hand-sent frame's bytes (accepted exactly when the
// text is 1 to 8 pieces of one or two hex digits between single spaces, one
// byte per piece, the bytes written back as hex reading back the same), the
// transmit list's identifier (accepted exactly when it is one hex number of
// up to 8 digits, optionally after 0x, within the frame type's range, and
// written back it reads back the same) and the CAN log's identifier filter
// (an accepted filter, written back, reads back to the same set; a refused
// one leaves the old set alone).
#include "fuzzinput.h"
#include "typedtext.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

void checkManualBytes(const QString &text) {
    static const QRegularExpression frame(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{1,2}( [0-9A-Fa-f]{1,2}){0,7}")));
    const TypedText::ManualFrame typed = TypedText::manualBytes(text);
    const bool accepted = typed.error.isEmpty();
    FUZZ_REQUIRE(accepted == frame.match(text).hasMatch());
    if (!accepted) {
        FUZZ_REQUIRE(typed.bytes.isEmpty());
        return;
    }
    FUZZ_REQUIRE(typed.bytes.size() == text.split(QLatin1Char(' ')).size());
    const TypedText::ManualFrame again =
        TypedText::manualBytes(QString::fromLatin1(typed.bytes.toHex(' ')));
    FUZZ_REQUIRE(again.error.isEmpty() && again.bytes == typed.bytes);
}

void checkFrameId(const QString &text) {
    static const QRegularExpression hexId(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:0[xX])?[0-9A-Fa-f]{1,8}")));
    const bool isHex = hexId.match(text).hasMatch();
    for (const bool extended : {false, true}) {
        const TypedText::FrameId typed = TypedText::frameId(text, extended);
        const uint max = extended ? 0x1FFFFFFFu : 0x7FFu;
        const bool inRange =
            isHex && text.mid(text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? 2 : 0)
                             .toUInt(nullptr, 16) <= max;
        FUZZ_REQUIRE(typed.error.isEmpty() == inRange);
        if (!typed.error.isEmpty()) {
            FUZZ_REQUIRE(typed.id == 0);
            continue;
        }
        FUZZ_REQUIRE(typed.id <= max);
        const TypedText::FrameId again =
            TypedText::frameId(QString::number(typed.id, 16), extended);
        FUZZ_REQUIRE(again.error.isEmpty() && again.id == typed.id);
    }
}

void checkIdFilter(const QString &text) {
    const QSet<uint> before{0xDEADu};
    QSet<uint> ids = before;
    if (!TypedText::idFilter(text, ids)) {
        FUZZ_REQUIRE(ids == before);
        return;
    }
    QStringList written;
    for (uint id : ids)
        written << QStringLiteral("0x%1").arg(id, 0, 16);
    QSet<uint> again;
    FUZZ_REQUIRE(TypedText::idFilter(written.join(QStringLiteral(", ")), again) && again == ids);
    // The same list after a "!" hides what it showed.
    TypedText::IdFilter hidden;
    FUZZ_REQUIRE(TypedText::idFilter(QStringLiteral("!") + text, hidden) && hidden.exclude &&
                 hidden.ids == ids);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(raw);
    checkManualBytes(text);
    checkFrameId(text);
    checkIdFilter(text);
    return 0;
}
