/*
 * Turns UTC milliseconds into a local time of day by adding a zone offset kept between calls.
 */
#include "lineclock.h"

#include <QDateTime>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

} // namespace

QTime LineClock::now() {
    static qint64 offsetMs = 0;
    static qint64 validUntil = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    if (utc >= validUntil) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
        validUntil = utc - utc % kMinuteMs + kMinuteMs;
    }
    // The second remainder brings a negative sum into the day: -1 becomes 86399999.
    const qint64 local = ((utc + offsetMs) % kDayMs + kDayMs) % kDayMs;
    return QTime::fromMSecsSinceStartOfDay(int(local));
}
