#include "linkdesk.h"

#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "calibrationcontroller.h"
#include "canmanager.h"
#include "lineclock.h"
#include "linkswitch.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"
#include "pidconfigpage.h"
#include "qtcanlink.h"
#include "qtcannames.h"
#include "receivepacer.h"
#include "scancontroller.h"
#include "shellframes.h"
#include "statuslabel.h"
#include "uicolors.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

TPCANBaudrate baudrateForIndex(int index) {
    static const TPCANBaudrate codes[] = {PCAN_BAUD_1M, PCAN_BAUD_500K, PCAN_BAUD_250K,
                                          PCAN_BAUD_125K};
    return index >= 0 && index < 4 ? codes[index] : PCAN_BAUD_1M;
}

int bitrateForIndex(int index) {
    static const int rates[] = {1000000, 500000, 250000, 125000};
    return index >= 0 && index < 4 ? rates[index] : rates[0];
}

constexpr int kListMargin = 24;

const QString kSystemBitrateTip =
    QStringLiteral("该接口的波特率由系统设置（ip link set can0 up type can bitrate …）");

const QString kRx = QStringLiteral("RX");

} // namespace

LinkDesk::LinkDesk(const Parts &parts, QObject *parent)
    : QObject(parent)
    , p(parts)
    , pcanChannels(parts.cbChannel->count()) {
    listQtDevices();
    connect(p.cbChannel, &QComboBox::currentIndexChanged, this, &LinkDesk::onChannelChanged);
}

// After the PCAN channels, as "plugin: device".
// The box keeps the width of the PCAN names in the top bar; its list is as
// wide as the longest name.
void LinkDesk::listQtDevices() {
    p.cbChannel->ensurePolished(); // the style sheet sets its font and padding
    const int pcanWidth = p.cbChannel->sizeHint().width();
    const QFontMetrics metrics(p.cbChannel->font());
    int widest = 0;
    for (const QtCanLink::Device &device : QtCanLink::availableDevices()) {
        const QString name = QtCanNames::displayName(device.plugin, device.name);
        p.cbChannel->addItem(name);
        widest = qMax(widest, metrics.horizontalAdvance(name));
    }
    p.cbChannel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    p.cbChannel->setMinimumContentsLength(0);
    p.cbChannel->setMinimumWidth(pcanWidth);
    p.cbChannel->view()->setMinimumWidth(widest + kListMargin);
}

void LinkDesk::onChannelChanged(int index) {
    const auto qtDevice = index >= pcanChannels
                              ? QtCanNames::parseDisplayName(p.cbChannel->itemText(index))
                              : std::nullopt;
    const bool systemSetsRate = qtDevice && !QtCanNames::pluginSetsBitrate(qtDevice->plugin);
    p.cbBaud->setEnabled(!systemSetsRate);
    p.cbBaud->setToolTip(systemSetsRate ? kSystemBitrateTip : QString());
}

void LinkDesk::onConnect() {
    const int index = p.cbChannel->currentIndex();
    if (index >= pcanChannels) {
        // Shown open once the device says so (onLinkUp): a device of the Qt
        // module may take a while to connect, or never do.
        if (connectQtDevice(p.cbChannel->itemText(index)))
            p.motorController->devId = *p.devId;
        return; // on failure the link's errorOccurred has been shown
    }
    p.link->usePcan();
    const auto channel = TPCANHandle(PCAN_USBBUS1 + index);
    if (!p.canManager->connectDevice(channel, baudrateForIndex(p.cbBaud->currentIndex())))
        return; // the manager's errorOccurred has been shown
    showLinkState(true);
    p.motorController->devId = *p.devId;
}

bool LinkDesk::connectQtDevice(const QString &name) {
    const auto device = QtCanNames::parseDisplayName(name);
    if (!device)
        return false; // every entry after the PCAN channels is one of ours
    p.link->useQt();
    return p.qtLink->connectDevice(device->plugin, device->device,
                                   bitrateForIndex(p.cbBaud->currentIndex()));
}

void LinkDesk::onDisconnectClicked() {
    p.link->disconnectDevice();
    showLinkState(false);
}

void LinkDesk::showLinkState(bool up) {
    p.btnConnect->setVisible(!up);
    p.btnDisconnect->setVisible(up);
    showIndicator(up);
}

void LinkDesk::showIndicator(bool up) {
    setLabelColor(p.lblDot, up ? UiColors::kLinkUp : UiColors::kLinkDown);
    p.lblStatus->setText(up ? QStringLiteral("已连接") : QStringLiteral("未连接"));
}

// With a receive event the window drains whenever the adapter signals
// waiting frames, paced by the receive pacer (the event stays signalled while
// frames wait, so a drain cut short by its budget goes on at the event loop's
// next turn, and a box opened while a frame is handled does not stop it);
// without one it polls every millisecond.
void LinkDesk::onLinkUp() {
    *p.canConnected = true;
    rxAtLinkUp = rx;
    p.silenceTimer->start();
    p.link->setReceiveEventEnabled(true);
    if (!p.link->hasReceiveEvent())
        p.pollTimer->start();
    showLinkState(true);
}

// Nothing is heard from the motor any more, so its state is unknown.
void LinkDesk::forgetEnableState() {
    MotorStatusData::instance()->enableKnown = false;
}

void LinkDesk::onLinkDown() {
    *p.canConnected = false;
    forgetEnableState();
    motorQueried = false; // the next link may find other motors
    p.silenceTimer->stop();
    p.pollTimer->stop();
    p.receivePacer->stop();
    // A device of the Qt module can go away by itself (its bus's server,
    // its interface): the window must not go on showing it open.
    showLinkState(false);
}

void LinkDesk::onFramesWaiting() {
    if (!*p.canConnected) {
        // The motor is lost: frames are not fetched, so the event would
        // signal for ever.
        p.receivePacer->stop();
        return;
    }
    p.receivePacer->drained(drainFrames());
}

// Without the adapter library the text names the Windows file; the places
// searched tell a user on any system where to put it.
void LinkDesk::onError(const QString &msg) {
    QString searched;
    if (p.link->pcanInUse() && !p.canManager->isLibraryLoaded()) {
        QStringList places = p.canManager->librarySearchList();
        places.last() += QStringLiteral("（由系统加载器查找）"); // the bare name
        searched = QStringLiteral("已查找以下位置：\n") + places.join(QLatin1Char('\n'));
    }
    MessageBoxes::warning(p.window, QStringLiteral("错误"), msg, searched);
}

void LinkDesk::onPoll() {
    if (*p.canConnected)
        drainFrames();
}

int LinkDesk::drainFrames() {
    const QTime stamp = LineClock::now(); // one clock read for the whole batch
    CanFrame frame;
    int handled = 0;
    // Every consumer has handled the frame inside readFrame; the logs show
    // frames of every type, the status model takes only the motor's own.
    while (handled < ReceivePacer::kDrainBudget && p.link->readFrame(frame)) {
        ++handled;
        ++rx;
        ++fpsCount;
        p.monitorPage->appendLog(kRx, frame.canId, frame.data, stamp);
        p.monitorPage->setRxCount(qint32(rx));
        if (frame.isStandardData() && frame.canId == *p.devId + ShellFrames::kStatusFrameBase)
            storeStatusFrame(frame.data);
    }
    return handled;
}

void LinkDesk::storeStatusFrame(const QByteArray &data) {
    const std::optional<ShellFrames::StatusValues> values = ShellFrames::decodeStatus(data);
    if (!values)
        return; // a cut-short frame shows nothing rather than zeros
    MotorStatusData *status = MotorStatusData::instance();
    status->motorCurrent = values->current;
    status->motorVelocity = values->velocity;
    status->motorPosition = values->position;
}

void LinkDesk::updateFps() {
    const QString text = QStringLiteral("帧率: %1 fps").arg(qint32(fpsCount));
    if (p.lblFps->text() != text) // an unchanged label needs no relayout
        p.lblFps->setText(text);
    fpsCount = 0;
}

bool LinkDesk::requireConnection() {
    if (*p.canConnected)
        return true;
    MessageBoxes::warning(p.window, QStringLiteral("警告"), QStringLiteral("请先连接CAN设备！"));
    return false;
}

void LinkDesk::onScanDeviceId() {
    if (requireConnection())
        p.scan->start();
}

// A bus that stays silent after "连接" is most often wired or set up wrong.
void LinkDesk::onLinkSilenceTimeout() {
    if (*p.canConnected && rx == rxAtLinkUp)
        p.statusBar->showMessage(QStringLiteral("未收到任何报文：请检查波特率、终端电阻和电源"));
}

void LinkDesk::onScanTimeout() {
    // Ascending, as users read a list of identifiers; item 0 is the active one.
    const QList<uint8_t> ids = p.scan->found();
    if (ids.isEmpty()) {
        MessageBoxes::information(p.window, QStringLiteral("扫描结果"),
                                  QStringLiteral("未检测到总线上的设备！"));
        return;
    }
    p.cbNodeId->clear();
    for (uint8_t id : ids)
        p.cbNodeId->addItem(QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0')).toUpper(),
                            int(id));
    p.cbNodeId->setCurrentIndex(0);
    setSelectedDevId(ids.first());
    if (!motorQueried) // the pages show "--" until the motor's parameters are read
        p.statusBar->showMessage(
            QStringLiteral("已发现 %1 台电机：选择节点后点击“连接电机”读取参数").arg(ids.size()));
}

void LinkDesk::onNodeIdChanged(int index) {
    if (index < 0 || index >= p.cbNodeId->count())
        return;
    QString text = p.cbNodeId->itemText(index);
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    setSelectedDevId(uint8_t(ok ? value : 0));
}

void LinkDesk::setSelectedDevId(uint8_t id) {
    if (id != *p.devId)
        forgetEnableState(); // said by the motor selected before
    *p.devId = id;
    p.motorController->devId = id;
    p.advancedPidController->devId = id;
    p.calibrationController->devId = id;
    p.pidConfigPage->setNodeId(id);
    emit motorSelected(id);
    p.bootloaderController->devId = id;
    p.motorInfoPage->setDeviceId(id);
}

void LinkDesk::onConnectMotor() {
    if (!requireConnection())
        return;
    motorQueried = true;
    p.statusBar->clearMessage();
    queryAllMotorParams();
}

void LinkDesk::queryAllMotorParams() {
    p.motorController->queryPolePairs();
    p.motorController->queryGearRatio();
    p.motorController->queryInductance();
    p.motorController->queryResistance();
    p.motorController->queryKt();
    p.motorController->querySpeedAccelLimit();
    p.motorController->queryTorqueLimit12bit();
    p.motorController->queryMaxVelocity();
    p.motorController->queryCurrentPID();
    p.advancedPidController->readVelocityPID();
    p.advancedPidController->readPositionPID();
    p.advancedPidController->readUnitPositionPID();
}

void LinkDesk::onMotorDisconnected() {
    // The channel stays open and polling idles until the user reconnects.
    *p.canConnected = false;
    forgetEnableState();
    showIndicator(false);
    p.btnConnect->setText(QStringLiteral("连接"));
    p.motorInfoPage->setUpgrading(false);
}
