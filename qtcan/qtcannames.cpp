/*
 * Joins plugin and device into one display text and splits it again, and tells which plugins
 * accept a bit rate.
 */
#include "qtcannames.h"

namespace QtCanNames {

namespace {
const QString kSeparator = QStringLiteral(": ");
} // namespace

QString displayName(const QString &plugin, const QString &device) {
    return plugin + kSeparator + device;
}

std::optional<DeviceName> parseDisplayName(const QString &text) {
    const qsizetype at = text.indexOf(kSeparator);
    // Both parts must be non-empty; the first separator splits, so "a: b: c" gives device "b: c".
    if (at <= 0 || at + kSeparator.size() >= text.size())
        return std::nullopt;
    return DeviceName{text.left(at), text.mid(at + kSeparator.size())};
}

bool pluginSetsBitrate(const QString &plugin) {
    return plugin != QLatin1String("socketcan");
}

} // namespace QtCanNames
