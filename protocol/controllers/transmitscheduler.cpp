/*
 * Connects the transmit core to a link: public calls and timer expiries run through the core, and
 * the runner executes the resulting actions. Write outcomes return to the core, whose events
 * report() turns into signals. When the link disconnects, the running rows are stopped.
 */
#include "transmitscheduler.h"
#include "canlink.h"
#include "logcategories.h"

TransmitScheduler::TransmitScheduler(CanLink *link, QObject *parent)
    : QObject(parent)
    , runner(this, link, lcTransmit,
             {[this](TransmitTimer t) { runner.run(core.expired(t)); },
              [this](const TransmitEvent &event) { report(event); },
              [this](const TransmitCore::Action &send, bool written) {
                  // The send action carries its row's timer name, which is how the outcome finds
                  // the row again.
                  runner.run(core.written(send.timer, written));
              }}) {
    if (link)
        connect(link, &CanLink::disconnected, this, &TransmitScheduler::stopAll);
}

void TransmitScheduler::start(int row, const TransmitRow &frame) {
    runner.run(core.start(row, frame));
}

void TransmitScheduler::stop(int row) {
    runner.run(core.stop(row));
}

void TransmitScheduler::remove(int row) {
    runner.run(core.remove(row));
}

void TransmitScheduler::stopAll() {
    runner.run(core.stopAll());
}

void TransmitScheduler::report(const TransmitEvent &event) {
    switch (event.kind) {
    case TransmitEvent::Sent:
        emit sent(event.row, event.count, event.frame);
        break;
    case TransmitEvent::Stopped:
        emit stopped(event.row);
        break;
    case TransmitEvent::Refused:
        emit refused(event.row);
        break;
    }
}
