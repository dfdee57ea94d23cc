// The production calibration run: the start command, the motor's progress
// replies, the end on success or failure and the silence watchdog.
#include "mainwindow.h"

#include "calibrationpage.h"
#include "canmanager.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "reentranttimer.h"
#include "wallclock.h"

namespace {
constexpr int kWatchdogMs = 100;
} // namespace

void MainWindow::onCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                             uint16_t count) {
    if (canConnected) {
        startMotorCalibration(productCode, month, day, count);
        return;
    }
    MessageBoxes::warning(this, QStringLiteral("警告"), QStringLiteral("请先连接电机设备！"));
    calibrationPage->showCalibStatus(QStringLiteral("未连接"));
}

void MainWindow::startMotorCalibration(uint8_t productCode, uint8_t month, uint8_t day,
                                       uint16_t count) {
    stopMotorCalibration();
    calibRun.start(productCode, month, day, count, wallClockMs());
    if (!calibTimer) {
        calibTimer = new ReentrantTimer(this);
        connect(calibTimer, &QTimer::timeout, this, &MainWindow::checkCalibTimeout);
    }
    // Unique, and made after the hub's connection: the hub sees every frame first.
    connect(canManager, &CanManager::frameReceived, this, &MainWindow::onMotorCalibFrameReceived,
            Qt::UniqueConnection);
    calibrationPage->showCalibItems(calibRun.items); // a new run starts from nothing
    sendProductionCalibCmd();
    calibTimer->start(kWatchdogMs);
    calibrationPage->showCalibStatus(QStringLiteral("标定中..."));
    calibrationPage->appendLogLine(QStringLiteral("[电机校准] 启动生产标定: 产品代码=%1, SN=%2")
                                       .arg(calibRun.productCode)
                                       .arg(calibRun.serial, 8, 16, QLatin1Char('0')));
}

void MainWindow::stopMotorCalibration() {
    if (!calibRun.running)
        return;
    calibRun.running = false;
    calibRun.items.interrupt();
    calibrationPage->showCalibItems(calibRun.items);
    calibTimer->stop();
    disconnect(canManager, &CanManager::frameReceived, this,
               &MainWindow::onMotorCalibFrameReceived);
    calibrationPage->showCalibStatus(QStringLiteral("已停止"));
    calibrationPage->appendLogLine(QStringLiteral("[电机校准] 生产标定已停止"));
}

void MainWindow::sendProductionCalibCmd() {
    if (!canConnected || !calibRun.running)
        return;
    writeAndLogFrame(CanProtocol::requestId(devId), CalibCodec::startCommand());
}

void MainWindow::onMotorCalibFrameReceived(uint canId, QByteArray data) {
    if (!calibRun.accepts(canId, data, CanProtocol::replyId(devId)))
        return;
    calibRun.lastReplyMs = wallClockMs();
    const CalibCodec::Progress p = CalibCodec::decodeProgress(data);
    calibrationPage->showCalibStatus(p.stateText);
    calibrationPage->showCalibStep(p.itemText);
    calibrationPage->showCalibDetail(p.detailText);
    calibRun.items.apply(data);
    calibrationPage->showCalibItems(calibRun.items);
    calibrationPage->appendLogLine(QStringLiteral("[电机校准] 状态=%1, 当前项=%2, %3")
                                       .arg(p.stateText, p.itemText, p.detailText));
    if (p.ends())
        endCalibration(p.state == CalibCodec::kStateSuccess);
}

void MainWindow::endCalibration(bool success) {
    stopMotorCalibration();
    calibrationPage->showCalibStatus(success ? QStringLiteral("标定成功")
                                             : QStringLiteral("标定失败"));
    calibrationPage->appendLogLine(success ? QStringLiteral("[电机校准] 生产标定成功完成!")
                                           : QStringLiteral("[电机校准] 生产标定失败!"));
    calibrationPage->setCalibButtonsIdle();
}

void MainWindow::checkCalibTimeout() {
    if (!calibRun.silentTooLong(wallClockMs()))
        return;
    stopMotorCalibration();
    calibrationPage->showCalibStatus(QStringLiteral("电机断联"));
    calibrationPage->showCalibDetail(QStringLiteral("持续3秒未接收到电机回包"));
    calibrationPage->appendLogLine(
        QStringLiteral("[电机校准] 错误: 电机断联，持续3秒未接收到回包"));
}
