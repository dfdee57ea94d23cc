// One record as the adapter handed it over: identifier, type, length, bytes
// and the adapter's receive time. Only a standard data frame can be a
// motor's: 29-bit frames belong to other devices, a remote frame carries no
// data, and the adapter's status and error records are no frames of a node.
#pragma once

#include <QByteArray>
#include <QMetaType>

struct CanFrame {
    enum class Kind : quint8 {
        Data,
        Remote,
        Status, // the adapter's bus state, a 32-bit status number big-endian in bytes 0..3
        Error,  // an error frame the controller saw; its identifier names the error
    };

    uint canId = 0;
    bool extended = false; // 29-bit identifier
    Kind kind = Kind::Data;
    quint8 dlc = 0; // as the adapter reported it; `data` holds at most 8 bytes
    QByteArray data;
    quint64 timestampUs = 0; // the adapter's clock, 0 where it gives none

    bool isStandardData() const { return kind == Kind::Data && !extended; }
    bool isBusFrame() const { return kind == Kind::Data || kind == Kind::Remote; }
};
Q_DECLARE_METATYPE(CanFrame)
