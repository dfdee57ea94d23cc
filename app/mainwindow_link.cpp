// Connection, polling, frame rate, device-identifier scan and motor selection.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "canmanager.h"
#include "lineclock.h"
#include "logpage.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"
#include "pidconfigpage.h"
#include "receivepacer.h"
#include "shellframes.h"
#include "statuslabel.h"
#include "uicolors.h"

#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

TPCANBaudrate baudrateForIndex(int index) {
    static const TPCANBaudrate codes[] = {PCAN_BAUD_1M, PCAN_BAUD_500K, PCAN_BAUD_250K,
                                          PCAN_BAUD_125K};
    return index >= 0 && index < 4 ? codes[index] : PCAN_BAUD_1M;
}

const QString kRx = QStringLiteral("RX");

} // namespace

void MainWindow::onConnect() {
    const auto channel = TPCANHandle(PCAN_USBBUS1 + ui->cbChannel->currentIndex());
    if (!canManager->connectDevice(channel, baudrateForIndex(ui->cbBaud->currentIndex())))
        return; // the manager's errorOccurred has been shown
    showLinkState(true);
    motorController->devId = devId;
}

void MainWindow::onDisconnectClicked() {
    canManager->disconnectDevice();
    showLinkState(false);
}

void MainWindow::showLinkState(bool up) {
    ui->btnConnect->setVisible(!up);
    ui->btnDisconnect->setVisible(up);
    showIndicator(up);
}

void MainWindow::showIndicator(bool up) {
    setLabelColor(ui->lblDot, up ? UiColors::kLinkUp : UiColors::kLinkDown);
    ui->lblStatus->setText(up ? QStringLiteral("已连接") : QStringLiteral("未连接"));
}

// With a receive event the window drains whenever the adapter signals
// waiting frames, paced by the receive pacer (the event stays signalled while
// frames wait, so a drain cut short by its budget goes on at the event loop's
// next turn, and a box opened while a frame is handled does not stop it);
// without one it polls every millisecond.
void MainWindow::onLinkUp() {
    canConnected = true;
    rxAtLinkUp = rxCount;
    silenceTimer->start();
    canManager->setReceiveEventEnabled(true);
    if (!canManager->hasReceiveEvent())
        pollTimer->start();
}

// Nothing is heard from the motor any more, so its state is unknown.
void MainWindow::forgetEnableState() {
    MotorStatusData::instance()->enableKnown = false;
}

void MainWindow::onLinkDown() {
    canConnected = false;
    forgetEnableState();
    motorQueried = false; // the next link may find other motors
    silenceTimer->stop();
    pollTimer->stop();
    receivePacer->stop();
}

void MainWindow::onFramesWaiting() {
    if (!canConnected) {
        // The motor is lost: frames are not fetched, so the event would
        // signal for ever.
        receivePacer->stop();
        return;
    }
    receivePacer->drained(drainFrames());
}

// Without the adapter library the text names the Windows file; the places
// searched tell a user on any system where to put it.
void MainWindow::onError(QString msg) {
    QString searched;
    if (!canManager->isLibraryLoaded()) {
        QStringList places = canManager->librarySearchList();
        places.last() += QStringLiteral("（由系统加载器查找）"); // the bare name
        searched = QStringLiteral("已查找以下位置：\n") + places.join(QLatin1Char('\n'));
    }
    MessageBoxes::warning(this, QStringLiteral("错误"), msg, searched);
}

void MainWindow::onPoll() {
    if (canConnected)
        drainFrames();
}

int MainWindow::drainFrames() {
    const QTime stamp = LineClock::now(); // one clock read for the whole batch
    CanFrame frame;
    int handled = 0;
    // Every consumer has handled the frame inside readFrame; the logs show
    // frames of every type, the status model takes only the motor's own.
    while (handled < ReceivePacer::kDrainBudget && canManager->readFrame(frame)) {
        ++handled;
        ++rxCount;
        ++fpsCount;
        monitorPage->appendLog(kRx, frame.canId, frame.data, stamp);
        monitorPage->setRxCount(qint32(rxCount));
        logPage->appendFrame(kRx, frame.canId, frame.data, QString(), stamp);
        if (frame.isStandardData() && frame.canId == devId + ShellFrames::kStatusFrameBase)
            storeStatusFrame(frame.data);
    }
    return handled;
}

void MainWindow::storeStatusFrame(const QByteArray &data) {
    const std::optional<ShellFrames::StatusValues> values = ShellFrames::decodeStatus(data);
    if (!values)
        return; // a cut-short frame shows nothing rather than zeros
    MotorStatusData *status = MotorStatusData::instance();
    status->motorCurrent = values->current;
    status->motorVelocity = values->velocity;
    status->motorPosition = values->position;
}

void MainWindow::updateFps() {
    const QString text = QStringLiteral("帧率: %1 fps").arg(qint32(fpsCount));
    if (ui->lblFps->text() != text) // an unchanged label needs no relayout
        ui->lblFps->setText(text);
    fpsCount = 0;
}

bool MainWindow::requireConnection() {
    if (canConnected)
        return true;
    MessageBoxes::warning(this, QStringLiteral("警告"), QStringLiteral("请先连接CAN设备！"));
    return false;
}

void MainWindow::onScanDeviceId() {
    if (!requireConnection())
        return;
    scanning = true;
    scannedIds.reset();
    canManager->sendFrame(ShellFrames::kScanId, false, ShellFrames::scanRequest());
    scanTimer->start();
}

void MainWindow::collectScanReply(uint, const QByteArray &data) {
    uint8_t id = 0;
    if (!scanning || !ShellFrames::scanReplyDeviceId(data, id))
        return;
    if (!scannedIds)
        scannedIds = std::make_unique<QSet<uint8_t>>();
    scannedIds->insert(id);
}

// A bus that stays silent after "连接" is most often wired or set up wrong.
void MainWindow::onLinkSilenceTimeout() {
    if (canConnected && rxCount == rxAtLinkUp)
        statusBar()->showMessage(QStringLiteral("未收到任何报文：请检查波特率、终端电阻和电源"));
}

void MainWindow::onScanTimeout() {
    scanning = false;
    if (!scannedIds || scannedIds->isEmpty()) {
        MessageBoxes::information(this, QStringLiteral("扫描结果"),
                                  QStringLiteral("未检测到总线上的设备！"));
        return;
    }
    // Ascending, as users read a list of identifiers; item 0 is the active one.
    QList<uint8_t> ids(scannedIds->cbegin(), scannedIds->cend());
    std::sort(ids.begin(), ids.end());
    ui->cbNodeId->clear();
    for (uint8_t id : std::as_const(ids))
        ui->cbNodeId->addItem(QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0')).toUpper(),
                              int(id));
    ui->cbNodeId->setCurrentIndex(0);
    setSelectedDevId(ids.first());
    if (!motorQueried) // the pages show "--" until the motor's parameters are read
        statusBar()->showMessage(
            QStringLiteral("已发现 %1 台电机：选择节点后点击“连接电机”读取参数").arg(ids.size()));
}

void MainWindow::onNodeIdChanged(int index) {
    if (index < 0 || index >= ui->cbNodeId->count())
        return;
    QString text = ui->cbNodeId->itemText(index);
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    setSelectedDevId(uint8_t(ok ? value : 0));
}

void MainWindow::setSelectedDevId(uint8_t id) {
    if (id != devId)
        forgetEnableState(); // said by the motor selected before
    devId = id;
    motorController->devId = id;
    advancedPidController->devId = id;
    pidConfigPage->setNodeId(id);
    showSelectionOnPages(id);
    bootloaderController->devId = id;
    motorInfoPage->setDeviceId(id);
}

void MainWindow::onConnectMotor() {
    if (!requireConnection())
        return;
    motorQueried = true;
    statusBar()->clearMessage();
    queryAllMotorParams();
}

void MainWindow::queryAllMotorParams() {
    motorController->queryPolePairs();
    motorController->queryGearRatio();
    motorController->queryInductance();
    motorController->queryResistance();
    motorController->queryKt();
    motorController->querySpeedAccelLimit();
    motorController->queryTorqueLimit12bit();
    motorController->queryMaxVelocity();
    motorController->queryCurrentPID();
    advancedPidController->readVelocityPID();
    advancedPidController->readPositionPID();
    advancedPidController->readUnitPositionPID();
}

void MainWindow::onMotorDisconnected() {
    // The channel stays open and polling idles until the user reconnects.
    canConnected = false;
    forgetEnableState();
    showIndicator(false);
    ui->btnConnect->setText(QStringLiteral("连接"));
    motorInfoPage->setUpgrading(false);
}
