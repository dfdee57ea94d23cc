// The texts a user types on the command line, read by pure functions: each
// gives a value or says why the text is none.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace CliParse {

template <typename T> struct Parsed {
    std::optional<T> value;
    QString error; // set when there is no value

    static Parsed fail(const QString &why) { return {std::nullopt, why}; }
};

struct Frame {
    uint canId = 0;
    bool extended = false;
    QByteArray data;
};

// candump's ID#HEX: three hex digits for a standard identifier (up to 7FF),
// eight for an extended one; then 0 to 8 bytes as hex pairs, optionally split
// by dots ("123#11.22.33").
Parsed<Frame> frame(const QString &text);

// A motor identifier 1..127, decimal or 0x-hex.
Parsed<uint8_t> deviceId(const QString &text);
// Identifiers separated by commas, ranges like 4-6 allowed; each once.
Parsed<QList<uint8_t>> deviceIds(const QString &text);

// 1M, 500K, 250K, 125K (any case, also in bit/s): the adapter's bit-rate code.
Parsed<uint16_t> bitrate(const QString &text);
// usb1..usb3, or an adapter channel handle in hex (0x51).
Parsed<uint16_t> channel(const QString &text);

// A whole number in [min, max].
Parsed<int> integer(const QString &text, int min, int max, const QString &what);
// A positive number of seconds, at most `max`.
Parsed<double> seconds(const QString &text, double max);

// "0X01", as the node list shows an identifier.
QString idText(uint8_t id);

} // namespace CliParse
