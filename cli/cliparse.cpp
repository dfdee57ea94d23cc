/*
 * Turns single command-line words into values without side effects. Each parser checks the form
 * first, then the range, and only then narrows to the result type; a failure carries a message
 * that quotes the text concerned. deviceIds() builds on deviceId() for both ends of a range, so
 * single identifiers and lists follow the same limits.
 */
#include "cliparse.h"

#include "pcanbasic.h"

#include <QRegularExpression>

#include <cmath>

namespace CliParse {

namespace {

constexpr uint kMaxStandardId = 0x7FF;
constexpr uint kMaxExtendedId = 0x1FFFFFFF;
constexpr int kMaxDataBytes = 8;
constexpr int kMinDeviceId = 1;
constexpr int kMaxDeviceId = 127;

bool isHex(const QString &text) {
    // \z, unlike $, does not match before a trailing newline, and + makes empty text fail. The Qt
    // number conversions alone would also let a sign, blanks or a 0x prefix through.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9A-Fa-f]+\\z"));
    return hex.match(text).hasMatch();
}

} // namespace

Parsed<Frame> frame(const QString &text) {
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return Parsed<Frame>::fail(
            QStringLiteral("报文格式应为 ID#数据（如 123#11223344）：%1").arg(text));
    const QString id = text.left(hash);
    QString bytes = text.mid(hash + 1);
    Frame f;
    // The number of digits picks the frame type, not the value: "123" is a standard frame,
    // "00000123" an extended one with the same number 0x123.
    if ((id.size() != 3 && id.size() != 8) || !isHex(id))
        return Parsed<Frame>::fail(
            QStringLiteral("报文标识符应为 3 位（标准帧）或 8 位（扩展帧）十六进制数：%1").arg(id));
    f.extended = id.size() == 8;
    f.canId = id.toUInt(nullptr, 16);
    if (f.canId > (f.extended ? kMaxExtendedId : kMaxStandardId))
        return Parsed<Frame>::fail(QStringLiteral("报文标识符超出范围：%1").arg(id));
    // Tested before the hex check so that a remote frame gets its own message; only a lone R or r
    // is caught here, "R8" fails below as hex.
    if (bytes.compare(QLatin1String("R"), Qt::CaseInsensitive) == 0)
        return Parsed<Frame>::fail(QStringLiteral("不能发送远程帧：%1").arg(text));
    // Dots go before the digits are counted, wherever they stand: "11.22.33" becomes "112233",
    // three bytes, and "1.1" becomes the single byte 0x11.
    bytes.remove(QLatin1Char('.'));
    if (bytes.size() % 2 != 0 || (!bytes.isEmpty() && !isHex(bytes)))
        return Parsed<Frame>::fail(
            QStringLiteral("报文数据应为成对的十六进制数字：%1").arg(text.mid(hash + 1)));
    if (bytes.size() / 2 > kMaxDataBytes)
        return Parsed<Frame>::fail(
            QStringLiteral("报文数据最多 8 字节，此处 %1 字节").arg(bytes.size() / 2));
    // fromHex() silently skips characters that are not hex, which is why the text had to be
    // checked before. Empty text gives a frame without data.
    f.data = QByteArray::fromHex(bytes.toLatin1());
    return {f, {}};
}

Parsed<uint8_t> deviceId(const QString &text) {
    bool ok = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // Without 0x the text is decimal, so "10" is 10 and "0x10" is 16. A bare "0x" leaves empty
    // text, which toInt() refuses through `ok`.
    const int value = hex ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    if (!ok || value < kMinDeviceId || value > kMaxDeviceId)
        return Parsed<uint8_t>::fail(QStringLiteral("电机 ID 应在 1…127 之间：%1").arg(text));
    return {uint8_t(value), {}};
}

Parsed<QList<uint8_t>> deviceIds(const QString &text) {
    QList<uint8_t> ids;
    // split() keeps empty pieces, so "1,,2" or a trailing comma fails in deviceId() instead of
    // being skipped.
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QStringList ends = piece.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return Parsed<QList<uint8_t>>::fail(
                QStringLiteral("无效的电机 ID 范围：%1").arg(piece));
        // A piece without a hyphen has one end, which is then both first and last: "5" runs the
        // loop below once.
        const Parsed<uint8_t> first = deviceId(ends.first());
        const Parsed<uint8_t> last = deviceId(ends.last());
        if (!first.value || !last.value)
            return Parsed<QList<uint8_t>>::fail(first.value ? last.error : first.error);
        if (*last.value < *first.value)
            return Parsed<QList<uint8_t>>::fail(
                QStringLiteral("无效的电机 ID 范围：%1").arg(piece));
        for (int id = *first.value; id <= *last.value; ++id) {
            // A repeat is an error, not dropped: "4-6,5" appends 4, 5 and 6, then fails on 5.
            if (ids.contains(uint8_t(id)))
                return Parsed<QList<uint8_t>>::fail(
                    QStringLiteral("电机 ID 重复：%1").arg(idText(uint8_t(id))));
            ids.append(uint8_t(id));
        }
    }
    return {ids, {}};
}

Parsed<uint16_t> bitrate(const QString &text) {
    static const struct {
        const char *names[3];
        uint16_t code;
    } rates[] = {
        {{"1M", "1000K", "1000000"}, PCAN_BAUD_1M},
        {{"500K", "500000", nullptr}, PCAN_BAUD_500K},
        {{"250K", "250000", nullptr}, PCAN_BAUD_250K},
        {{"125K", "125000", nullptr}, PCAN_BAUD_125K},
    };
    for (const auto &rate : rates)
        for (const char *name : rate.names)
            if (name && text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return {rate.code, {}};
    return Parsed<uint16_t>::fail(
        QStringLiteral("波特率应为 1M、500K、250K 或 125K：%1").arg(text));
}

Parsed<uint16_t> channel(const QString &text) {
    static const QRegularExpression usb(QStringLiteral("\\Ausb([1-3])\\z"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The USB handles used here are consecutive: usb1 gives PCAN_USBBUS1 itself, usb2 the one
    // after it.
    if (const QRegularExpressionMatch m = usb.match(text); m.hasMatch())
        return {uint16_t(PCAN_USBBUS1 + m.captured(1).toInt() - 1), {}};
    bool ok = false;
    const uint handle =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && isHex(text.mid(2))
            ? text.mid(2).toUInt(&ok, 16)
            : 0;
    // The upper limit is tested on the wide value, before the cast: 0x10051 would otherwise be cut
    // to 0x51. Text without 0x leaves `ok` false and ends here too.
    if (!ok || handle == PCAN_NONEBUS || handle > 0xFFFF)
        return Parsed<uint16_t>::fail(
            QStringLiteral("通道应为 usb1、usb2、usb3 或十六进制通道号（如 0x51）：%1").arg(text));
    return {uint16_t(handle), {}};
}

Parsed<int> integer(const QString &text, int min, int max, const QString &what) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return Parsed<int>::fail(
            QStringLiteral("%1应为 %2…%3 之间的整数：%4").arg(what).arg(min).arg(max).arg(text));
    return {value, {}};
}

Parsed<double> seconds(const QString &text, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > max)
        return Parsed<double>::fail(
            QStringLiteral("秒数应为大于 0、不超过 %1 的数：%2").arg(max).arg(text));
    return {value, {}};
}

QString idText(uint8_t id) {
    // toUpper() also raises the x: 10 becomes "0x0a", then "0X0A".
    return QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace CliParse
