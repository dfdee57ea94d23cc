/*
 * Wires the scan core to a link: start calls, received frames and the reply timer's expiry go into
 * the core, the runner carries out the actions returned, and the core's report becomes the
 * finished signal.
 */
#include "scancontroller.h"
#include "logcategories.h"

ScanController::ScanController(CanLink *link, QObject *parent)
    : QObject(parent)
    , runner(this, link, lcScan,
             {[this](OnlyTimer t) { runner.run(core.expired(t)); },
              [this](const ScanFinished &result) { emit finished(result.ids); },
              {}}) {
    runner.timer(OnlyTimer::Reply)->setSingleShot(true); // exists, as it runs, before any scan
    if (link)
        connect(link, &CanLink::frameReceived, this, [this](uint canId, const QByteArray &data) {
            runner.run(core.frame(canId, data));
        });
}

void ScanController::start(int timeoutMs) {
    runner.run(core.start(timeoutMs));
}
