#include "clibus.h"

#include "canmanager.h"
#include "clioutput.h"

#include <QTimer>

namespace {
constexpr int kDrainBudget = 256;
} // namespace

CliBus::CliBus(CliOutput &output, QObject *parent)
    : QObject(parent)
    , output(output)
    , manager(new CanManager(this))
    , poll(new QTimer(this)) {
    poll->setInterval(1);
    connect(manager, &CanManager::errorOccurred, this, &CliBus::showError);
    connect(manager, &CanManager::framesWaiting, this, &CliBus::drain);
    connect(poll, &QTimer::timeout, this, &CliBus::drain);
}

CliBus::~CliBus() {
    // The controllers may still be told of the closing; the manager goes with us.
    disconnect(manager, nullptr, this, nullptr);
}

bool CliBus::open(uint16_t channel, uint16_t bitrate) {
    if (!manager->connectDevice(channel, bitrate))
        return false;
    manager->setReceiveEventEnabled(true);
    if (!manager->hasReceiveEvent())
        poll->start();
    return true;
}

// Each consumer has handled a frame inside readFrame. A budget per wake-up
// keeps timers running on a full bus; the event stays signalled while
// frames wait.
void CliBus::drain() {
    CanFrame frame;
    for (int n = 0; n < kDrainBudget && manager->readFrame(frame); ++n) {
    }
}

// As the window's error box: without the library, where it was looked for.
void CliBus::showError(const QString &message) {
    output.error(message);
    if (manager->isLibraryLoaded())
        return;
    QStringList places = manager->librarySearchList();
    places.last() += QStringLiteral("（由系统加载器查找）");
    output.error(QStringLiteral("已查找以下位置：\n") + places.join(QLatin1Char('\n')));
}
