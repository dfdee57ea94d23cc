/*
 * Puts two CAN adapters behind one interface: calls go down to the link that pcanActive selects,
 * while signals come up from both, whatever the flag says. usePcan and useQt only set the flag and
 * close nothing, so an open link must be closed before the flag moves, or disconnectDevice would
 * reach the other adapter. The channel queries turn each adapter's own form of answer into a
 * shared one, with none for what is not known.
 */
#include "linkswitch.h"

#include "bushealth.h"
#include "busload.h"
#include "canmanager.h"
#include "qtcanlink.h"

LinkSwitch::LinkSwitch(CanManager *pcan, QtCanLink *qt, QObject *parent)
    : CanLink(parent)
    , pcan(pcan)
    , qt(qt) {
    forward(pcan);
    forward(qt);
    connect(qt, &QtCanLink::busStateReported, this, &LinkSwitch::busStateReported);
}

// Made before anyone else listens, so every listener of the switch hears a
// frame in the order it connected, as it would on the link itself.
template <typename Link> void LinkSwitch::forward(Link *link) {
    connect(link, &Link::frameRead, this, &LinkSwitch::frameRead);
    connect(link, &Link::frameReceived, this, &LinkSwitch::frameReceived);
    connect(link, &Link::connected, this, &LinkSwitch::connected);
    connect(link, &Link::disconnected, this, &LinkSwitch::disconnected);
    connect(link, &Link::frameWritten, this, &LinkSwitch::frameWritten);
    connect(link, &Link::errorOccurred, this, &LinkSwitch::errorOccurred);
    connect(link, &Link::statusChanged, this, &LinkSwitch::statusChanged);
    connect(link, &Link::framesWaiting, this, &LinkSwitch::framesWaiting);
}

bool LinkSwitch::sendFrame(uint canId, bool extended, const QByteArray &data) {
    return pcanActive ? pcan->sendFrame(canId, extended, data)
                      : qt->sendFrame(canId, extended, data);
}

bool LinkSwitch::isConnected() const {
    return pcanActive ? pcan->isConnected() : qt->isConnected();
}

bool LinkSwitch::readFrame(CanFrame &frame) {
    return pcanActive ? pcan->readFrame(frame) : qt->readFrame(frame);
}

bool LinkSwitch::hasReceiveEvent() const {
    return pcanActive ? pcan->hasReceiveEvent() : qt->hasReceiveEvent();
}

void LinkSwitch::setReceiveEventEnabled(bool enabled) {
    if (pcanActive)
        pcan->setReceiveEventEnabled(enabled);
    else
        qt->setReceiveEventEnabled(enabled);
}

bool LinkSwitch::disconnectDevice() {
    return pcanActive ? pcan->disconnectDevice() : qt->disconnectDevice();
}

// Null once the manager is destroyed: the switch holds it through a QPointer.
CanManager *LinkSwitch::pcanLink() const {
    return pcan;
}

std::optional<BusState> LinkSwitch::channelState() const {
    if (!pcanActive)
        return qt->channelState();
    // The PCAN link gives a raw status code, translated here into a bus state; the Qt link already
    // answers in that form.
    if (const std::optional<TPCANStatus> status = pcan->channelStatus())
        return BusHealth::stateOfStatus(*status);
    return std::nullopt;
}

bool LinkSwitch::resetChannel() {
    // One link answers with a status code and the other with a bool, hence the comparison on the
    // PCAN side only.
    return pcanActive ? pcan->resetChannel() == PCAN_ERROR_OK : qt->resetController();
}

std::optional<uint32_t> LinkSwitch::bitsPerSecond() const {
    if (!isConnected())
        return std::nullopt;
    if (!pcanActive) {
        const std::optional<int> rate = qt->bitrate();
        return rate ? std::optional<uint32_t>(uint32_t(*rate)) : std::nullopt;
    }
    const uint32_t rate = BusLoad::bitsPerSecond(pcan->bitrateCode());
    // A rate of 0 becomes none, so callers have one test for an unknown PCAN rate.
    return rate ? std::optional<uint32_t>(rate) : std::nullopt;
}
