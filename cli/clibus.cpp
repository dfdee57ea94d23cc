#include "clibus.h"

#include "busload.h"
#include "canmanager.h"
#include "cliargs.h"
#include "clioutput.h"
#include "qtcanlink.h"

#include <QTimer>

namespace {
constexpr int kDrainBudget = 256;
// Qt's virtual bus and the vendors' plugins connect in the background.
constexpr int kConnectTimeoutMs = 10000;

// Each consumer has handled a frame inside readFrame. A budget per wake-up
// keeps timers running on a full bus; the event stays signalled while
// frames wait.
template <class Link> void drainBudget(Link *link) {
    CanFrame frame;
    for (int n = 0; n < kDrainBudget && link->readFrame(frame); ++n) {
    }
}
} // namespace

CliBus::CliBus(CliOutput &output, QObject *parent)
    : QObject(parent)
    , output(output)
    , poll(new QTimer(this))
    , connecting(new QTimer(this)) {
    poll->setInterval(1);
    connect(poll, &QTimer::timeout, this, &CliBus::drain);
    connecting->setSingleShot(true);
    connecting->setInterval(kConnectTimeoutMs);
    connect(connecting, &QTimer::timeout, this, [this] {
        this->output.error(tr("连接失败: %1 未在 %2 秒内连接")
                               .arg(qtLink->deviceName())
                               .arg(kConnectTimeoutMs / 1000));
        fail();
    });
}

CliBus::~CliBus() {
    // The controllers may still be told of the closing; the link goes with us.
    if (CanLink *l = link())
        disconnect(l, nullptr, this, nullptr);
}

CanLink *CliBus::link() const {
    return qtLink ? static_cast<CanLink *>(qtLink) : manager;
}

bool CliBus::open(const CliArgs &args) {
    return args.adapterPlugin.isEmpty() ? openPcan(args.channel, args.bitrate) : openQtDevice(args);
}

bool CliBus::openPcan(uint16_t channel, uint16_t bitrate) {
    manager = new CanManager(this);
    connect(manager, &CanManager::errorOccurred, this, &CliBus::showLibraryError);
    connect(manager, &CanManager::framesWaiting, this, &CliBus::drain);
    if (!manager->connectDevice(channel, bitrate))
        return false;
    manager->setReceiveEventEnabled(true);
    if (!manager->hasReceiveEvent())
        poll->start();
    isOpen = true;
    QTimer::singleShot(0, this, &CliBus::opened);
    return true;
}

// Until the device says it is connected, an error of the device fails the
// opening; after it, errors are printed and the command's own timeouts
// tell what they cost.
bool CliBus::openQtDevice(const CliArgs &args) {
    if (!QtCanLink::plugins().contains(args.adapterPlugin)) {
        output.error(tr("没有 CAN 插件 %1（可用：%2）")
                         .arg(args.adapterPlugin, QtCanLink::plugins().join(QStringLiteral("、"))));
        return false;
    }
    qtLink = new QtCanLink(this);
    connect(qtLink, &QtCanLink::errorOccurred, this, &CliBus::showError);
    connect(qtLink, &QtCanLink::framesWaiting, this, &CliBus::drain);
    connect(qtLink, &CanLink::connected, this, [this] {
        connecting->stop();
        if (isOpen)
            return;
        isOpen = true;
        emit opened();
    });
    const std::optional<int> bitrate = BusLoad::bitsPerSecond(args.bitrate);
    if (!qtLink->connectDevice(args.adapterPlugin, args.adapterDevice, bitrate))
        return false;
    if (!qtLink->isConnected())
        connecting->start();
    return true;
}

void CliBus::drain() {
    if (qtLink)
        drainBudget(qtLink);
    else
        drainBudget(manager);
}

void CliBus::showError(const QString &message) {
    output.error(message);
    if (!isOpen && connecting->isActive()) // a refusal inside connectDevice: open() says so
        fail();
}

// As the window's error box: without the library, where it was looked for.
void CliBus::showLibraryError(const QString &message) {
    output.error(message);
    if (manager->isLibraryLoaded())
        return;
    QStringList places = manager->librarySearchList();
    places.last() += QStringLiteral("（由系统加载器查找）");
    output.error(QStringLiteral("已查找以下位置：\n") + places.join(QLatin1Char('\n')));
}

void CliBus::fail() {
    connecting->stop();
    qtLink->disconnectDevice();
    emit openFailed();
}
