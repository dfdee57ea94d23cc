// The time in milliseconds against which the GUI's watchdogs measure silence.
#pragma once

#include <QDateTime>

inline qint64 wallClockMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
