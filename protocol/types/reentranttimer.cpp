#include "reentranttimer.h"

#include <QList>
#include <QPointer>

namespace {

// Timers whose timeout is being handled, innermost last.
QList<QPointer<ReentrantTimer>> &running() {
    static QList<QPointer<ReentrantTimer>> timers;
    return timers;
}

} // namespace

void ReentrantTimer::timerEvent(QTimerEvent *event) {
    running().append(this);
    QTimer::timerEvent(event);
    running().removeLast(); // deliveries nest, so ours is the last entry
}

void ReentrantTimer::rearmRunning() {
    for (const QPointer<ReentrantTimer> &timer : std::as_const(running())) {
        // A single-shot timer restarted in its slot is already a fresh one.
        if (timer && timer->isActive() && !timer->isSingleShot())
            timer->start();
    }
}
