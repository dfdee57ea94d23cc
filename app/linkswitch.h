// The one link the window's controllers, desks and pages hold, whichever
// adapter is open: it forwards to the PCAN-Basic link or to the link over
// Qt's CAN bus module, the one the user connected last, and passes on the
// signals of both (only the open one has any to give). Both links have the
// same shape, so everything above runs the same over either.
#pragma once

#include "busstate.h"
#include "canframe.h"
#include "canlink.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class CanManager;
class QtCanLink;

class LinkSwitch : public CanLink {
    Q_OBJECT

public:
    LinkSwitch(CanManager *pcan, QtCanLink *qt, QObject *parent = nullptr);

    // Which link the next connection opens; the PCAN link to begin with.
    void usePcan() { pcanActive = true; }
    void useQt() { pcanActive = false; }
    bool pcanInUse() const { return pcanActive; }

    bool sendFrame(uint canId, bool extended, const QByteArray &data) override;
    bool isConnected() const override;
    bool readFrame(CanFrame &frame);
    bool hasReceiveEvent() const;
    void setReceiveEventEnabled(bool enabled);
    bool disconnectDevice();

    // The PCAN link itself, for what only it reports (its status records
    // and read statuses).
    CanManager *pcanLink() const;
    // The open channel's bus state as its adapter reports it on request.
    std::optional<BusState> channelState() const;
    // Takes the channel out of bus-off; false when that failed.
    bool resetChannel();
    // The open channel's bit rate in bit/s; none where it is not known.
    std::optional<uint32_t> bitsPerSecond() const;

signals:
    void frameWritten(uint canId, bool extended, QByteArray data);
    void errorOccurred(QString msg);
    void statusChanged(QString msg);
    void framesWaiting();
    // A state the Qt link's device stated in an error frame.
    void busStateReported(BusState state);

private:
    template <typename Link> void forward(Link *link);

    QPointer<CanManager> pcan;
    QPointer<QtCanLink> qt;
    bool pcanActive = true;
};
