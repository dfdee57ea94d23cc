// What the protocol needs of a CAN adapter: write a frame, be told of the
// frames that arrive and of the channel opening and closing. Controllers
// hold a CanLink, so the protocol runs over any adapter (and over a test
// link in process) without knowing which one.
#pragma once

#include "canframe.h"

#include <QByteArray>
#include <QObject>

class CanLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Puts one frame on the bus; false when the adapter refused it.
    virtual bool sendFrame(uint canId, bool extended, const QByteArray &data) = 0;
    virtual bool isConnected() const = 0;

signals:
    // Every frame read, of any type, before any consumer of frameReceived
    // sees it: for the frame logs and the recorder.
    void frameRead(CanFrame frame);
    // Standard data frames only, the frames a motor sends.
    void frameReceived(uint canId, QByteArray data);
    // A channel has been opened: the adapter's channel and bit rate codes.
    void connected(quint16 channel, quint16 baudrate);
    void disconnected();
};
