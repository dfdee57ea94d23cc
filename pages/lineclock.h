// The wall-clock time of day that log lines carry, cheap enough for every
// frame of a full bus. QTime::currentTime() looks the local zone up again on
// each call (a stat of /etc/localtime); here the zone's offset is looked up
// once a minute, at the minute's turn, when offsets change.
#pragma once

#include <QTime>

class LineClock {
public:
    static QTime now();
};
