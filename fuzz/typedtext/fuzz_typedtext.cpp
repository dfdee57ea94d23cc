// What users type: the hand-sent frame's bytes (one byte per piece between
// single spaces, the bytes written back as hex reading back the same) and
// the CAN log's identifier filter (an accepted filter, written back, reads
// back to the same set; a refused one leaves the old set alone).
#include "fuzzinput.h"
#include "typedtext.h"

#include <QStringList>

namespace {

void checkManualBytes(const QString &text) {
    const QByteArray bytes = TypedText::manualBytes(text);
    const QStringList pieces = text.split(QLatin1Char(' '));
    FUZZ_REQUIRE(bytes.size() == pieces.size());
    FUZZ_REQUIRE(TypedText::manualBytes(QString::fromLatin1(bytes.toHex(' '))) == bytes);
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(raw);
    checkManualBytes(text);
    checkIdFilter(text);
    return 0;
}
