// One received frame as the adapter handed it over: identifier, type and
// bytes. Only a standard data frame can be a motor's: 29-bit frames belong
// to other devices, a remote frame carries no data, and the adapter's
// status and error records are no frames of the bus at all.
#pragma once

#include <QByteArray>
#include <QMetaType>

struct CanFrame {
    enum class Kind : quint8 {
        Data,
        Remote,
        Other, // the adapter's status and error records, types unknown here
    };

    uint canId = 0;
    bool extended = false; // 29-bit identifier
    Kind kind = Kind::Data;
    QByteArray data;

    bool isStandardData() const { return kind == Kind::Data && !extended; }
};
Q_DECLARE_METATYPE(CanFrame)
