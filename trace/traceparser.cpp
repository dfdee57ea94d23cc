/*
 * Turns trace text into frames, one line per call. parse() trims the line, resets the frame and
 * hands both to the reader for the format fixed at construction, which splits the line into
 * columns and passes them through strict converters that return false on malformed text. The data
 * line readers put a general hint into `error` first and replace it where a more exact one
 * applies, so `error` means something only with Result::Error. The .trc start time and columns
 * outlive a line, so headers must be parsed before the data lines they describe.
 */
#include "traceparser.h"

#include <QDateTime>

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Days from 1899-12-30, day 0 of the .trc start time, to 1970-01-01.
constexpr qint64 kOleEpochDays = 25569;
constexpr qint64 kUsPerDay = 86400LL * 1000000;
// The dates the vendor's format can hold, years 100 to 9999; beyond them the
// microseconds would not fit in 64 bits.
constexpr qint64 kOleMinDays = -657434;
constexpr qint64 kOleMaxDays = 2958465;

const QString kCandumpShape =
    QStringLiteral("应为 \"(秒.微秒) 接口 ID#数据\"，如 \"(1702000000.123456) can0 181#0011AABB\"");
const QString kTrcShape = QStringLiteral("应为 \"序号 偏移[ms] DT 总线 ID Rx/Tx - 长度 数据\"");
const QString kCsvShape =
    QStringLiteral("应为 \"timestamp,arbitration_id,extended,remote,error,dlc,data\" 七列");

// Frame times within the dates every format can write back (a .trc start is
// a date of the vendor's calendar), a day's margin for the local offset.
constexpr qint64 kMinTimeUs = (kOleMinDays + 1 - kOleEpochDays) * kUsPerDay;
constexpr qint64 kMaxTimeUs = (kOleMaxDays - 1 - kOleEpochDays) * kUsPerDay;

// A standard frame's identifier has 11 bits; a larger one is a fault of the
// file, not an identifier to put on a bus. So is a time no file can hold.
bool frameFits(const TraceFrame &frame, QString &error) {
    if (!frame.extended && frame.canId > 0x7FF) {
        error = QStringLiteral("标准帧 ID 至多为 7FF，更大的 ID 应写成扩展帧");
        return false;
    }
    if (frame.timeUs < kMinTimeUs || frame.timeUs > kMaxTimeUs) {
        error = QStringLiteral("时间应在公元 100 年至 9999 年之间");
        return false;
    }
    return true;
}

// Needed before Qt's number conversions, which would also take surrounding blanks, a sign or a
// "0x" prefix. Empty text is refused.
bool isHexDigits(const QByteArray &text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !text.isEmpty();
}

// 1 to 8 hex digits, "0x" before them only where the format writes it (.csv).
bool parseHexId(QByteArray text, uint &id, bool prefixed = false) {
    if (prefixed && (text.startsWith("0x") || text.startsWith("0X")))
        text = text.mid(2);
    if (text.size() > 8 || !isHexDigits(text))
        return false;
    const qulonglong value = text.toULongLong(nullptr, 16);
    // The largest 29-bit identifier. The 11-bit limit is left to frameFits(), because the frame's
    // kind is not known here.
    if (value > 0x1FFFFFFF)
        return false;
    id = uint(value);
    return true;
}

bool parseHexByte(const QByteArray &text, char &byte) {
    if (text.size() != 2 || !isHexDigits(text))
        return false;
    byte = char(text.toUInt(nullptr, 16));
    return true;
}

// Sixteen digits make the eight bytes a classic CAN frame can hold. Empty text is accepted as a
// frame without data.
bool parseHexRun(const QByteArray &text, QByteArray &data) {
    if (text.size() % 2 != 0 || text.size() > 16)
        return false;
    data.clear();
    for (int i = 0; i < text.size(); i += 2) {
        char byte = 0;
        if (!parseHexByte(text.mid(i, 2), byte))
            return false;
        data.append(byte);
    }
    return true;
}

bool parseFlag(const QByteArray &text, bool &flag) {
    if (text != "0" && text != "1")
        return false;
    flag = text == "1";
    return true;
}

bool isDecimalDigits(const QByteArray &text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.isEmpty();
}

bool parseDlc(const QByteArray &text, int &dlc) {
    // toInt() gives 0 for text it cannot read, so the digits are checked as well. Two places admit
    // "08"; "9" fails the limit.
    dlc = text.toInt();
    return text.size() <= 2 && isDecimalDigits(text) && dlc <= 8;
}

// The vendor's start time, days since 1899-12-30 in local time, read digit
// by digit so that a microsecond written is a microsecond read.
bool parseOleDays(const QByteArray &text, qint64 &us) {
    const int dot = text.indexOf('.');
    const QByteArray whole = text.left(dot < 0 ? text.size() : dot);
    const qint64 days = whole.toLongLong();
    QByteArray digits = dot < 0 ? QByteArray() : text.mid(dot + 1);
    if (whole.size() > 8 || !isDecimalDigits(whole.startsWith('-') ? whole.mid(1) : whole) ||
        !(digits.isEmpty() || isDecimalDigits(digits)) || days < kOleMinDays || days > kOleMaxDays)
        return false;
    bool ok = false;
    // Cut or padded to eleven digits, the fraction counts units of 0.864 µs, which is 108/125;
    // adding 62 rounds the division. ".5" becomes 50000000000 and then 43200000000 µs, which is
    // noon.
    digits = digits.left(11).leftJustified(11, '0');
    const qint64 fraction = digits.toLongLong(&ok);
    if (!ok)
        return false;
    // fraction / 1e11 of a day, in µs, rounded.
    const qint64 usOfDay = (fraction * 108 + 62) / 125;
    // The time of day is added forward even to a negative day: "-1.25" is 06:00 on 1899-12-29.
    const qint64 localUs = (days - kOleEpochDays) * kUsPerDay + usOfDay;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(localUs / 1000);
    // Local time to UTC: in a zone two hours ahead the offset is 7200 s, so 7200000000 µs are
    // taken off.
    us = localUs - qint64(local.offsetFromUtc()) * 1000000;
    return true;
}

} // namespace

bool parseScaledDecimal(const QByteArray &text, int digits, qint64 &out) {
    // Only exponent notation goes through a double; all other text is converted digit by digit
    // below.
    if (text.contains('e') || text.contains('E')) {
        for (char c : text)
            if (!std::isdigit(static_cast<unsigned char>(c)) && !(c && std::strchr("eE+-.", c)))
                return false;
        bool ok = false;
        const double value = text.toDouble(&ok);
        // Keeps the scaled value within 64 bits: 1e12 with six digits is 1e18, still below the
        // limit of about 9.2e18.
        if (!ok || !std::isfinite(value) || std::fabs(value) > 1e12)
            return false;
        out = std::llround(value * std::pow(10.0, digits));
        return true;
    }
    const bool negative = text.startsWith('-');
    const QByteArray body = negative ? text.mid(1) : text;
    const int dot = body.indexOf('.');
    const QByteArray whole = dot < 0 ? body : body.left(dot);
    QByteArray fraction = dot < 0 ? QByteArray() : body.mid(dot + 1);
    // With six digits the whole part may have twelve, so the scaled value stays within 1e18. ".5"
    // is refused for its empty whole part.
    bool ok = !whole.isEmpty() && whole.size() <= 18 - digits; // fits in 64 bits
    for (char c : whole + fraction)
        ok = ok && c >= '0' && c <= '9';
    if (!ok)
        return false;
    // Must look at the fraction before the next line cuts it. "1.2345678" with six digits keeps
    // 234567, sees the 8 and gives 1234568.
    const bool roundUp = fraction.size() > digits && fraction.at(digits) >= '5';
    fraction = fraction.left(digits).leftJustified(digits, '0');
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    const qint64 value =
        whole.toLongLong() * scale + (digits ? fraction.toLongLong() : 0) + (roundUp ? 1 : 0);
    // The sign is applied after rounding, so halves go away from zero: "-0.0000005" with six
    // digits gives -1.
    out = negative ? -value : value;
    return true;
}

TraceParser::TraceParser(TraceFormat format)
    : format(format) {
    // The layout used until a ;$COLUMNS= line replaces it. In "1 12.5 DT 1 0181 Rx - 2 00 11" the
    // type is at index 2, the identifier at 4, the length at 7 and the data starts at 8.
    const char defaults[] = "NOTBIdRLD";
    for (int i = 0; defaults[i]; ++i)
        trcColumns.insert(defaults[i], i);
}

TraceParser::Result TraceParser::parse(const QByteArray &rawLine, TraceFrame &frame,
                                       QString &error) {
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty())
        return Result::Skipped;
    // Callers may reuse one frame, as TraceFile::read() does; the .trc readers append to `data`,
    // so bytes of the previous line would otherwise remain.
    frame = TraceFrame();
    switch (format) {
    case TraceFormat::CandumpLog:
        return parseCandump(line, frame, error);
    case TraceFormat::Trc:
        return parseTrc(line, frame, error);
    case TraceFormat::Csv:
        return parseCsv(line, frame, error);
    }
    return Result::Error;
}

TraceParser::Result TraceParser::parseCandump(const QByteArray &line, TraceFrame &frame,
                                              QString &error) const {
    const QList<QByteArray> cols = line.simplified().split(' ');
    error = kCandumpShape;
    if (cols.size() < 3 || cols.size() > 4 || !cols[0].startsWith('(') || !cols[0].endsWith(')'))
        return Result::Error;
    if (!parseScaledDecimal(cols[0].mid(1, cols[0].size() - 2), 6, frame.timeUs))
        return Result::Error;
    const int hash = cols[2].indexOf('#');
    if (hash < 0)
        return Result::Error;
    // Caught before the payload is read as hex, which would fail with only the general hint.
    if (cols[2].mid(hash + 1).startsWith('#')) {
        error = QStringLiteral("不支持 CAN FD 帧 (ID##数据)");
        return Result::Error;
    }
    const QByteArray id = cols[2].left(hash);
    constexpr uint kErrorFrameFlag = 0x20000000; // error frames carry it in the identifier
    // Must precede parseHexId(), which refuses values above 1FFFFFFF: "20000004" is skipped here
    // instead of ending the reading. Unreadable text converts to 0 and fails the next check.
    if (id.size() == 8 && (id.toUInt(nullptr, 16) & kErrorFrameFlag))
        return Result::Skipped;
    // candump writes 3 digits for a standard identifier, 8 for an extended one.
    if ((id.size() != 3 && id.size() != 8) || !parseHexId(id, frame.canId))
        return Result::Error;
    frame.extended = id.size() == 8;
    if (!frameFits(frame, error))
        return Result::Error;
    const QByteArray payload = cols[2].mid(hash + 1);
    // Whatever follows the 'R' is ignored, and `data` stays empty.
    frame.remote = payload.startsWith('R');
    if (!frame.remote && !parseHexRun(payload, frame.data))
        return Result::Error;
    // Without a fourth column the frame keeps its default, received.
    if (cols.size() == 4) {
        if (cols[3] != "R" && cols[3] != "T")
            return Result::Error;
        frame.rx = cols[3] == "R";
    }
    return Result::Frame;
}

TraceParser::Result TraceParser::parseTrc(const QByteArray &line, TraceFrame &frame,
                                          QString &error) {
    if (line.startsWith(';'))
        return parseTrcHeader(line, error);
    const QList<QByteArray> cols = line.simplified().split(' ');
    error = kTrcShape;
    // A 1.x line is told by the ")" after its number, line by line, whatever the header said.
    if (cols[0].endsWith(')'))
        return parseTrcV1(cols, frame, error);
    const int offsetCol = trcColumns.value('O', -1);
    const int typeCol = trcColumns.value('T', -1);
    const int idCol = trcColumns.value('I', -1);
    const int lengthCol = trcColumns.value('L', -1);
    const int dataCol = trcColumns.value('D', -1);
    // A missing type column is -1 and passes. The data column is left out because a frame without
    // data has nothing there.
    if (qMax(qMax(offsetCol, idCol), qMax(lengthCol, typeCol)) >= cols.size())
        return Result::Error;
    const QByteArray type = typeCol >= 0 ? cols[typeCol] : QByteArray("DT");
    if (type == "FD" || type == "FB" || type == "FE" || type == "BI") {
        error = QStringLiteral("不支持 CAN FD 帧 (类型 %1)").arg(QString::fromLatin1(type));
        return Result::Error;
    }
    if (type != "DT" && type != "RR")
        return Result::Skipped; // status, error and event records
    qint64 offsetUs = 0;
    int dlc = 0;
    if (!parseScaledDecimal(cols[offsetCol], 3, offsetUs) ||
        !parseHexId(cols[idCol], frame.canId) || !parseDlc(cols[lengthCol], dlc))
        return Result::Error;
    frame.timeUs = trcStartUs + offsetUs;
    // The number of digits written decides, not the value: "0181" is a standard frame, "00000181"
    // an extended one.
    frame.extended = cols[idCol].size() > 4;
    if (!frameFits(frame, error))
        return Result::Error;
    frame.remote = type == "RR";
    const int directionCol = trcColumns.value('d', -1);
    if (directionCol >= 0 && directionCol < cols.size())
        frame.rx = cols[directionCol] != "Tx";
    // Returns before the byte count, since a remote frame's length does not stand for bytes on the
    // line.
    if (frame.remote)
        return Result::Frame;
    // The data must be the last columns and match the length exactly: starting at 8 with length 2,
    // the line has 10 columns.
    if (cols.size() != dataCol + dlc)
        return Result::Error;
    for (int i = 0; i < dlc; ++i) {
        char byte = 0;
        if (!parseHexByte(cols[dataCol + i], byte))
            return Result::Error;
        frame.data.append(byte);
    }
    return Result::Frame;
}

// Version 1.x lines: "1) 1059.9 Rx 0300 8 00 .." (1.1) or without Rx/Tx (1.0).
TraceParser::Result TraceParser::parseTrcV1(const QList<QByteArray> &cols, TraceFrame &frame,
                                            QString &error) const {
    // `next` walks the columns after the line number. With "Rx" the identifier is at 3, the length
    // at 4 and the data from 5; without it each is one lower.
    int next = 1;
    qint64 offsetUs = 0;
    if (cols.size() < 4 || !parseScaledDecimal(cols[next++], 3, offsetUs))
        return Result::Error;
    if (cols[next] == "Rx" || cols[next] == "Tx")
        frame.rx = cols[next++] == "Rx";
    int dlc = 0;
    // The bounds are checked again because a direction column has moved `next` on by one.
    if (next + 1 >= cols.size() || !parseHexId(cols[next], frame.canId) ||
        !parseDlc(cols[next + 1], dlc))
        return Result::Error;
    frame.extended = cols[next].size() > 4;
    frame.timeUs = trcStartUs + offsetUs;
    if (!frameFits(frame, error))
        return Result::Error;
    next += 2;
    // Tested before the byte count, because "RTR" fills one column whatever the length says.
    if (cols.size() == next + 1 && cols[next] == "RTR") {
        frame.remote = true;
        return Result::Frame;
    }
    if (cols.size() != next + dlc)
        return Result::Error;
    for (int i = 0; i < dlc; ++i) {
        char byte = 0;
        if (!parseHexByte(cols[next + i], byte))
            return Result::Error;
        frame.data.append(byte);
    }
    return Result::Frame;
}

TraceParser::Result TraceParser::parseTrcHeader(const QByteArray &line, QString &error) {
    if (line.startsWith(";$STARTTIME=")) {
        // parseOleDays() sets the start only on success. Without this header it stays 0 and
        // offsets count from 1970.
        if (parseOleDays(line.mid(12).trimmed(), trcStartUs))
            return Result::Skipped;
        error = QStringLiteral("应为 \";$STARTTIME=天数.小数\"");
        return Result::Error;
    }
    if (line.startsWith(";$COLUMNS=")) {
        trcColumns.clear();
        const QList<QByteArray> letters = line.mid(10).trimmed().split(',');
        for (int i = 0; i < letters.size(); ++i)
            trcColumns.insert(letters[i].isEmpty() ? '?' : letters[i].at(0), i);
        // A repeated letter overwrites its entry, so "N,O,O" leaves two keys for three letters.
        // Two empty names clash as well, both being stored as '?'.
        if (trcColumns.size() != letters.size()) {
            error = QStringLiteral("列定义中有重复的列");
            return Result::Error;
        }
        // parseTrc() uses these four indexes without testing for -1, so parsing must not go on
        // after this error; a missing 'T' or 'd' has a fallback there.
        if (!trcColumns.contains('O') || !trcColumns.contains('I') || !trcColumns.contains('L') ||
            !trcColumns.contains('D')) {
            error = QStringLiteral("列定义缺少 O、I、L 或 D");
            return Result::Error;
        }
    }
    return Result::Skipped;
}

TraceParser::Result TraceParser::parseCsv(const QByteArray &line, TraceFrame &frame,
                                          QString &error) {
    // The header line is optional and skipped once; a second one falls through to the column
    // checks and fails.
    if (!csvHeaderSeen && line.startsWith("timestamp,")) {
        csvHeaderSeen = true;
        return Result::Skipped;
    }
    error = kCsvShape;
    const QList<QByteArray> cols = line.split(',');
    bool errorFrame = false;
    int dlc = 0;
    if (cols.size() != 7 || !parseScaledDecimal(cols[0], 6, frame.timeUs) ||
        !parseHexId(cols[1], frame.canId, true) || !parseFlag(cols[2], frame.extended) ||
        !parseFlag(cols[3], frame.remote) || !parseFlag(cols[4], errorFrame) ||
        !parseDlc(cols[5], dlc))
        return Result::Error;
    // Comes before frameFits(), whose 11-bit limit is meant for real identifiers and could refuse
    // the whole file over an error record.
    if (errorFrame)
        return Result::Skipped; // its identifier holds the error's class
    if (!frameFits(frame, error))
        return Result::Error;
    // Padded, as base64 is written: a length Qt would decode in part is no data.
    const auto decoded =
        QByteArray::fromBase64Encoding(cols[6], QByteArray::AbortOnBase64DecodingErrors);
    // "AAE=" decodes to the bytes 00 01; eight bytes take twelve characters. An empty column
    // passes as no data.
    if (cols[6].size() % 4 != 0 || !decoded || decoded.decoded.size() > 8) {
        error = QStringLiteral("data 列应为 base64 编码的至多 8 个字节");
        return Result::Error;
    }
    // A remote frame asks for data and carries none.
    if (frame.remote && !decoded.decoded.isEmpty()) {
        error = QStringLiteral("远程帧的 data 列应为空");
        return Result::Error;
    }
    frame.data = decoded.decoded;
    return Result::Frame;
}
