// One classic CAN frame as the simulator sees it on the bus.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace motorsim {

struct SimFrame {
    quint32 id = 0;
    QByteArray data;
    bool extended = false;
    bool remote = false;
    int delayMs = 0; // sent this long after the frame it answers

    bool operator==(const SimFrame &o) const {
        return id == o.id && data == o.data && extended == o.extended && remote == o.remote;
    }
};

} // namespace motorsim
