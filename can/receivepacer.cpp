#include "receivepacer.h"

#include "canmanager.h"

ReceivePacer::ReceivePacer(CanManager *manager, QObject *parent)
    : QObject(parent)
    , manager(manager) {
    timer.setSingleShot(true);
    timer.setInterval(kCoalesceMs);
    connect(&timer, &QTimer::timeout, this, &ReceivePacer::onTimeout);
    connect(manager, &CanManager::frameWritten, this, &ReceivePacer::onFrameWritten);
}

void ReceivePacer::drained(int handled) {
    const bool replyAwaited = sinceWrite.isValid() && !sinceWrite.hasExpired(kReplyWindowMs);
    if (handled == 0 || handled >= kDrainBudget || replyAwaited) {
        useEvent();
        return;
    }
    manager->setReceiveEventEnabled(false);
    timer.start();
}

void ReceivePacer::stop() {
    timer.stop();
    manager->setReceiveEventEnabled(false);
}

void ReceivePacer::onFrameWritten() {
    sinceWrite.start();
    if (timer.isActive())
        useEvent();
}

// The event is on while the drain runs, so that a box opened by a frame's
// handler does not hold the rest of the queue back: its event loop drains.
void ReceivePacer::onTimeout() {
    manager->setReceiveEventEnabled(true);
    emit drainDue();
}

void ReceivePacer::useEvent() {
    timer.stop();
    manager->setReceiveEventEnabled(true);
}
