#include "simlink.h"

#include <QTimer>

SimLink::SimLink(const QList<quint8> &ids, QObject *parent)
    : CanLink(parent)
    , sim(ids) {
    clock.start();
}

bool SimLink::sendFrame(uint canId, bool extended, const QByteArray &data) {
    const qint64 now = clock.nsecsElapsed();
    sim.advance(double(now - modelNs) / 1e9);
    modelNs = now;
    for (const motorsim::SimFrame &reply : sim.handleFrame({canId, data, extended})) {
        // Queued, never inside the write: a reply reaches the controller
        // after the write has returned, as from a bus.
        QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, this,
                           [this, reply] { deliver(reply); });
    }
    return true;
}

void SimLink::deliver(const motorsim::SimFrame &frame) {
    CanFrame f;
    f.canId = frame.id;
    f.extended = frame.extended;
    f.kind = frame.remote ? CanFrame::Kind::Remote : CanFrame::Kind::Data;
    f.data = frame.data;
    emit frameRead(f);
    if (f.isStandardData())
        emit frameReceived(f.canId, f.data);
}
