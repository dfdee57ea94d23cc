/*
 * Turns a whole trace file into a list of TraceFrame values, line by line. read() drops a UTF-8
 * byte-order mark, trims each line and hands the non-empty ones to the Reader method for the
 * format. Header lines change Reader's start time, column letters or CSV flag, which later lines
 * depend on, so lines must be taken in file order. A line method returns true both when it appends
 * a frame and when it skips a valid record that is not one. The first false ends the read and
 * leaves the caller's list as it was.
 */
#include "traceoracle.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace TraceOracle {
namespace {

using Tokens = std::vector<std::string>;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Keeps empty pieces: "a,,b" gives three and empty text gives one. csv() needs this, because an
// empty data field must still count towards its seven fields.
Tokens splitOn(const std::string &text, char separator) {
    Tokens out(1);
    for (char c : text) {
        if (c == separator)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// A run of white space separates only once, so no token is ever empty and callers may use front()
// and back() on each.
Tokens words(const std::string &text) {
    Tokens out;
    std::string word;
    for (char c : text) {
        if (isSpace(c)) {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

std::string trimmed(const std::string &text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool startsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A hexadecimal number of `minDigits`..`maxDigits` digits.
std::optional<uint64_t> hexNumber(const std::string &text, size_t minDigits, size_t maxDigits) {
    if (text.size() < minDigits || text.size() > maxDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = hexValue(c);
        if (digit < 0)
            return std::nullopt;
        // Callers allow at most 8 digits, so the value stays within 32 bits and cannot overflow
        // here.
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

// One or two digits, leading zero allowed: with max 8, "08" gives 8, while "9", "008" and "" are
// refused.
std::optional<int> smallDecimal(const std::string &text, int max) {
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value <= max ? std::optional<int>(value) : std::nullopt;
}

// A decimal count of units of 10^-scale: "-12.3456789" at scale 6 is
// -12345679 (half a unit rounds away from zero). A number with an exponent
// is a floating-point number, rounded to the unit.
std::optional<int64_t> scaled(const std::string &text, int scale) {
    if (text.find_first_of("eE") != std::string::npos) {
        char *end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so `end` must be the end of the text.
        // The 1e12 bound keeps llround in range: at scale 6 the result is at most 1e18, below the
        // int64_t limit of about 9.2e18.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
            std::fabs(value) > 1e12)
            return std::nullopt;
        return std::llround(value * std::pow(10.0, scale));
    }
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    i += negative;
    int64_t units = 0;
    int wholeDigits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++wholeDigits)
        units = units * 10 + (text[i] - '0');
    // A whole digit is required but a fraction digit is not: ".5" is refused and "5." passes.
    if (wholeDigits == 0 || wholeDigits > 18 - scale)
        return std::nullopt;
    int fractionDigits = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits) {
            // Only the first dropped digit decides the rounding. At scale 3, "1.2345" builds 1234
            // and the 5 sets roundUp, giving 1235; digits after that are checked but carry no
            // weight.
            if (fractionDigits < scale)
                units = units * 10 + (text[i] - '0');
            else if (fractionDigits == scale)
                roundUp = text[i] >= '5';
        }
    }
    if (i != text.size())
        return std::nullopt;
    // Pads a short fraction up to the scale: "1.5" at scale 3 is 15 here and becomes 1500.
    for (int d = fractionDigits; d < scale; ++d)
        units *= 10;
    units += roundUp;
    return negative ? -units : units;
}

// The bytes must be the last tokens of the line, exactly `count` of them: a surplus token is
// refused just like a missing one. A count of 0 gives empty data when nothing follows.
std::optional<QByteArray> hexBytes(const Tokens &tokens, size_t from, int count) {
    if (tokens.size() != from + size_t(count))
        return std::nullopt;
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        const auto byte = hexNumber(tokens[from + size_t(i)], 2, 2);
        if (!byte)
            return std::nullopt;
        data.append(char(*byte));
    }
    return data;
}

std::optional<QByteArray> base64(const std::string &text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body = text;
    while (!body.empty() && body.back() == '=')
        body.pop_back();
    // Padding may be left out, but at most two "=" are taken. A remainder of one character holds
    // only 6 bits, too few for a byte, so it is refused.
    if (text.size() - body.size() > 2 || body.size() % 4 == 1)
        return std::nullopt;
    QByteArray out;
    uint32_t bits = 0;
    int held = 0;
    for (char c : body) {
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            return std::nullopt;
        // At most 6 bits are waiting before the shift, so 12 are live after it, and older bits
        // shifted off the top no longer matter. "AQI=" gives 18 bits: bytes 01 and 02 come out and
        // the last 2 bits are dropped.
        bits = (bits << 6) | uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.append(char((bits >> held) & 0xFF));
        }
    }
    return out;
}

// Frames of one file, the state its headers set, and the line being read.
struct Reader {
    QList<TraceFrame> frames;
    // Added to the offset of each trc frame. It stays 0 until a start-time header is read, so
    // without one the times are plain offsets.
    int64_t trcStartUs = 0;
    // One letter per column; a letter's position is the index of its token in a version 2 line.
    std::string columns = "NOTBIdRLD";
    bool csvHeaderSeen = false;

    bool candump(const std::string &line);
    bool csv(const std::string &line);
    bool trc(const std::string &line);
    bool trcHeader(const std::string &line);
    bool trcV1(const Tokens &t);
    bool trcV2(const Tokens &t);
};

// (seconds) interface ID#data [R|T], the ID of 3 or 8 hex digits; data as
// hex pairs, or R and an optional length for a remote frame.
bool Reader::candump(const std::string &line) {
    const Tokens t = words(line);
    if (t.size() < 3 || t.size() > 4 || t[0].size() < 2 || t[0].front() != '(' ||
        t[0].back() != ')')
        return false;
    const auto us = scaled(t[0].substr(1, t[0].size() - 2), 6);
    const size_t hash = t[2].find('#');
    if (!us || hash == std::string::npos)
        return false;
    const std::string idText = t[2].substr(0, hash), payload = t[2].substr(hash + 1);
    // Eight digits select an extended identifier; any other length must be exactly three, so
    // "0381" is refused.
    const auto id = hexNumber(idText, idText.size() == 8 ? 8 : 3, idText.size() == 8 ? 8 : 3);
    if (!id)
        return false;
    // Tested before the range check below, because such an identifier is above 0x1FFFFFFF too:
    // 20000080 is skipped, while 40000000 lacks this bit and is refused.
    if (idText.size() == 8 && (*id & 0x20000000))
        return true; // an error frame
    TraceFrame frame;
    frame.timeUs = *us;
    frame.canId = uint(*id);
    frame.extended = idText.size() == 8;
    if (frame.canId > 0x1FFFFFFF)
        return false;
    if (!payload.empty() && payload[0] == 'R') {
        frame.remote = true; // what follows the R (a length) carries nothing
    } else {
        // Sixteen hex digits are 8 bytes. An empty payload passes and gives a data frame without
        // bytes.
        if (payload.size() % 2 != 0 || payload.size() > 16)
            return false;
        for (size_t i = 0; i < payload.size(); i += 2) {
            const auto byte = hexNumber(payload.substr(i, 2), 2, 2);
            if (!byte)
                return false;
            frame.data.append(char(*byte));
        }
    }
    if (t.size() == 4) {
        if (t[3] != "R" && t[3] != "T")
            return false;
        frame.rx = t[3] == "R";
    }
    frames.append(frame);
    return true;
}

// timestamp,arbitration_id,extended,remote,error,dlc,data after one header.
bool Reader::csv(const std::string &line) {
    // Only the first header is taken here. A second one falls through to the row checks and is
    // refused, since "timestamp" is not a number.
    if (!csvHeaderSeen && startsWith(line, "timestamp,")) {
        csvHeaderSeen = true;
        return true;
    }
    const Tokens f = splitOn(line, ',');
    if (f.size() != 7)
        return false;
    const auto us = scaled(f[0], 6);
    const std::string idText =
        startsWith(f[1], "0x") || startsWith(f[1], "0X") ? f[1].substr(2) : f[1];
    const auto id = hexNumber(idText, 1, 8);
    for (int i = 2; i <= 4; ++i)
        if (f[size_t(i)] != "0" && f[size_t(i)] != "1")
            return false;
    if (!us || !id || *id > 0x1FFFFFFF || !smallDecimal(f[5], 8))
        return false;
    // The row's other fields have been checked by now, but its data is skipped without being
    // decoded.
    if (f[4] == "1")
        return true; // an error frame
    const auto data = base64(f[6]);
    TraceFrame frame;
    frame.timeUs = *us;
    frame.canId = uint(*id);
    frame.extended = f[2] == "1";
    frame.remote = f[3] == "1";
    if (!data || data->size() > 8 || (frame.remote && !data->isEmpty()))
        return false;
    frame.data = *data;
    frames.append(frame);
    return true;
}

bool Reader::trcHeader(const std::string &line) {
    if (startsWith(line, ";$STARTTIME=")) {
        const std::string value = trimmed(line.substr(12));
        const size_t dot = value.find('.');
        const std::string whole = value.substr(0, dot);
        std::string fraction = dot == std::string::npos ? "" : value.substr(dot + 1);
        // Whole and fraction are joined without the sign so that one loop checks both. A second
        // dot lands in the fraction and is refused there as a non-digit.
        const std::string digits = whole.substr(!whole.empty() && whole[0] == '-') + fraction;
        if (whole.empty() || whole.size() > 8 || whole == "-")
            return false;
        for (char c : digits)
            if (!isDigit(c))
                return false;
        const int64_t days = std::strtoll(whole.c_str(), nullptr, 10);
        // Padding or cutting to 11 digits makes the fraction a count of 1e-11 day, which is 0.864
        // µs, hence 864/1000 with 500 added for rounding. For ".5" it is 50000000000, which
        // becomes 43200000000 µs, or 12 hours.
        fraction = (fraction + "00000000000").substr(0, 11); // 1e-11 day < 1 µs
        const int64_t usOfDay = (std::strtoll(fraction.c_str(), nullptr, 10) * 864 + 500) / 1000;
        // Days since 1899-12-30, local time.
        const QDateTime local(QDate(1899, 12, 30).addDays(days), QTime(0, 0), Qt::LocalTime);
        // Reads the same date and clock time as UTC, so that the time of day can be added as plain
        // microseconds. The zone offset is then looked up and subtracted: 14:00 at an offset of
        // 7200 s becomes 12:00 UTC.
        const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
        const int64_t localUs = asUtc.toMSecsSinceEpoch() * 1000 + usOfDay;
        const int offset = QDateTime::fromMSecsSinceEpoch(localUs / 1000).offsetFromUtc();
        trcStartUs = localUs - int64_t(offset) * 1000000;
        return true;
    }
    if (startsWith(line, ";$COLUMNS=")) {
        columns.clear();
        for (const std::string &name : splitOn(trimmed(line.substr(10)), ',')) {
            // Only the first letter of a column name counts. An empty name becomes '?', so two
            // empty names collide and are refused like any other duplicate.
            const char letter = name.empty() ? '?' : name[0];
            if (columns.find(letter) != std::string::npos)
                return false; // which of the two would it be?
            columns += letter;
        }
        // trcV2() uses the position of 'D' without testing that it exists, so a header lacking it
        // must be refused here.
        for (char needed : std::string("OILD"))
            if (columns.find(needed) == std::string::npos)
                return false;
    }
    return true;
}

// "N) offset [Rx|Tx] ID DLC bytes…|RTR" (versions 1.0 and 1.1).
bool Reader::trcV1(const Tokens &t) {
    size_t next = 1;
    // Token 0, the "N)" counter, is not read. Scale 3 turns milliseconds into microseconds:
    // "1059.9" gives 1059900.
    const auto offsetUs = t.size() > 1 ? scaled(t[next++], 3) : std::nullopt;
    TraceFrame frame;
    if (next < t.size() && (t[next] == "Rx" || t[next] == "Tx"))
        frame.rx = t[next++] == "Rx";
    if (!offsetUs || next + 1 >= t.size())
        return false;
    const auto id = hexNumber(t[next], 1, 8);
    const auto dlc = smallDecimal(t[next + 1], 8);
    if (!id || *id > 0x1FFFFFFF || !dlc)
        return false;
    frame.canId = uint(*id);
    // The written width decides, not the value: "0300" is standard and "00000300" is extended.
    frame.extended = t[next].size() > 4;
    frame.timeUs = trcStartUs + *offsetUs;
    next += 2;
    if (t.size() == next + 1 && t[next] == "RTR") {
        frame.remote = true;
    } else {
        const auto data = hexBytes(t, next, *dlc);
        if (!data)
            return false;
        frame.data = *data;
    }
    frames.append(frame);
    return true;
}

// Version 2.x: the columns ;$COLUMNS named (N,O,T,B,I,d,R,L,D by default).
bool Reader::trcV2(const Tokens &t) {
    // Gives null both for a column the header did not name and for a line too short to reach it,
    // because npos is never below t.size().
    auto column = [this, &t](char name) -> const std::string * {
        const size_t at = columns.find(name);
        return at < t.size() ? &t[at] : nullptr;
    };
    const std::string *offset = column('O'), *idText = column('I'), *length = column('L');
    // Without a type column each line counts as a data frame; with one, a line too short to hold
    // it is refused.
    const bool hasType = columns.find('T') != std::string::npos;
    if (!offset || !idText || !length || (hasType && !column('T')))
        return false;
    const std::string type = hasType ? *column('T') : "DT";
    if (type == "FD" || type == "FB" || type == "FE" || type == "BI")
        return false; // CAN FD
    if (type != "DT" && type != "RR")
        return true; // status, error and event records
    const auto offsetUs = scaled(*offset, 3);
    const auto id = hexNumber(*idText, 1, 8);
    const auto dlc = smallDecimal(*length, 8);
    if (!offsetUs || !id || *id > 0x1FFFFFFF || !dlc)
        return false;
    TraceFrame frame;
    frame.timeUs = trcStartUs + *offsetUs;
    frame.canId = uint(*id);
    frame.extended = idText->size() > 4;
    frame.remote = type == "RR";
    // The direction column is optional. Anything but "Tx" in it counts as received.
    if (const std::string *direction = column('d'))
        frame.rx = *direction != "Tx";
    if (!frame.remote) {
        // hexBytes() wants the bytes to run to the end of the line, so a data frame is accepted
        // only when 'D' is the last column.
        const auto data = hexBytes(t, columns.find('D'), *dlc);
        if (!data)
            return false;
        frame.data = *data;
    }
    frames.append(frame);
    return true;
}

bool Reader::trc(const std::string &line) {
    // read() passes only trimmed, non-empty lines, so line[0] and the first token below exist.
    if (line[0] == ';')
        return trcHeader(line);
    const Tokens t = words(line);
    // The version is judged on each line by its counter: "1)" goes to trcV1(), a bare "1" to
    // trcV2().
    return t[0].back() == ')' ? trcV1(t) : trcV2(t);
}

} // namespace

bool read(TraceFormat format, const QByteArray &file, QList<TraceFrame> &frames) {
    std::string text = file.toStdString();
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.erase(0, 3);
    Reader reader;
    for (const std::string &raw : splitOn(text, '\n')) {
        const std::string line = trimmed(raw);
        if (line.empty())
            continue;
        // Stays false for a format value outside the three cases, so such a call is refused at the
        // first non-empty line.
        bool ok = false;
        switch (format) {
        case TraceFormat::CandumpLog:
            ok = reader.candump(line);
            break;
        case TraceFormat::Csv:
            ok = reader.csv(line);
            break;
        case TraceFormat::Trc:
            ok = reader.trc(line);
            break;
        }
        if (!ok)
            return false;
    }
    frames = reader.frames;
    return true;
}

} // namespace TraceOracle
