// The motor control page: its requests, real-time frames and feedback, the
// results of the motor commands it issues, and the device-identifier change.
#include "logcategories.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "calibrationpage.h"
#include "canmanager.h"
#include "functioncode.h"
#include "hexdigits.h"
#include "logpage.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"

#include <QDebug>
#include <QSignalBlocker>
#include <QStatusBar>

void MainWindow::reportResult(const QString &desc, bool success) {
    if (success)
        motorControlPage->onOperationSuccess(desc);
    else
        motorControlPage->onOperationFailed(desc);
}

void MainWindow::showResultBox(bool success, const QString &done, const QString &failed) {
    MessageBoxes::result(this, success, done, failed);
}

namespace {

// What the selected motor said of its state; a failed reply tells nothing.
void storeEnableState(bool success, bool enabled) {
    if (!success)
        return;
    MotorStatusData::instance()->enabled = enabled;
    MotorStatusData::instance()->enableKnown = true;
}

} // namespace

// The name each command's result box gives it.
QString MainWindow::commandName(uint8_t func) {
    namespace Fn = CanProtocol::Fn;
    switch (func) {
    case Fn::Enable:
        return QStringLiteral("电机使能");
    case Fn::Disable:
        return QStringLiteral("电机失能");
    case Fn::ControlMode:
        return QStringLiteral("控制模式切换");
    case Fn::SpeedAccelLimit:
        return QStringLiteral("限幅参数设置");
    case Fn::SaveLimits:
        return QStringLiteral("限幅参数保存");
    case Fn::TorqueLimit12bit:
        return QStringLiteral("力矩限幅设置");
    case Fn::SaveTorqueLimit:
        return QStringLiteral("力矩限幅保存");
    case Fn::MaxVelocity:
        return QStringLiteral("最大转速限幅设置");
    case Fn::DeviceId:
        return QStringLiteral("设备ID修改");
    case Fn::EraseUserParams:
        return QStringLiteral("恢复出厂设置");
    case Fn::CurrentPid:
    case Fn::VelocityPid:
    case Fn::PositionPid:
    case Fn::PositionSinglePid:
        return QStringLiteral("PID参数设置");
    default:
        return savedLoopName(MotorController::pidSaveLoop(func)) + QStringLiteral(" PID 参数保存");
    }
}

// In the status bar for a while and for good in the CAN log, beside the
// command that went unanswered.
void MainWindow::showMissingReply(uint8_t, uint8_t func, uint canId, const QByteArray &data) {
    const QString text = QStringLiteral("⚠ %1：电机无应答").arg(commandName(func));
    statusBar()->showMessage(text, kMissingReplyShownMs);
    logPage->appendFrame(QStringLiteral("TX"), canId, data, text);
    writeAllCommandEnded(func, QStringLiteral("电机无应答"));
}

void MainWindow::onMotorEnabled(bool success) {
    storeEnableState(success, true);
    showResultBox(success, QStringLiteral("电机已使能！"), QStringLiteral("电机使能失败！"));
}

void MainWindow::onMotorDisabled(bool success) {
    storeEnableState(success, false);
    showResultBox(success, QStringLiteral("电机已失能！"), QStringLiteral("电机失能失败！"));
}

void MainWindow::onVersionReceived(QString version) {
    MessageBoxes::information(this, QStringLiteral("版本信息"),
                              QStringLiteral("电机固件版本: %1").arg(version));
}

void MainWindow::onControlModeSet(bool success) {
    showResultBox(success, QStringLiteral("控制模式切换成功！"),
                  QStringLiteral("控制模式切换失败！"));
}

void MainWindow::onPIDParamsSet(bool success) {
    if (takeWriteAllResult(0, success, QStringLiteral("电机返回失败状态")))
        return;
    showResultBox(success, QStringLiteral("PID参数设置成功！"),
                  QStringLiteral("PID参数设置失败！"));
}

void MainWindow::onLimitsSet(bool success) {
    showResultBox(success, QStringLiteral("限幅参数设置成功！"),
                  QStringLiteral("限幅参数设置失败！"));
}

void MainWindow::onLimitsSaved(bool success) {
    showResultBox(success, QStringLiteral("限幅参数已保存！"),
                  QStringLiteral("限幅参数保存失败！"));
}

void MainWindow::onOperationCompleted(bool success, QString desc) {
    qCDebug(lcMainWindow).noquote()
        << QStringLiteral("[MainWindow] 操作完成: %1, 成功=%2").arg(desc).arg(success ? 1 : 0);
}

void MainWindow::onDeviceIdChanged(uchar oldDevId, uchar newDevId) {
    setSelectedDevId(newDevId); // the window, the controllers and the pages
    selectNodeItem(newDevId);
    calibrationPage->appendLogLine(QStringLiteral("[设备ID变更] %1 -> %2")
                                       .arg(hexDigits(oldDevId, 2), hexDigits(newDevId, 2)));
    MessageBoxes::information(this, QStringLiteral("设备ID修改成功"),
                              QStringLiteral("设备ID已从 0x%1 修改为 0x%2\n请使用新ID进行后续操作")
                                  .arg(hexDigits(oldDevId, 2), hexDigits(newDevId, 2))
                                  .toUpper());
}

// Without running onNodeIdChanged: the selection is already set.
void MainWindow::selectNodeItem(uint8_t id) {
    const QSignalBlocker blocker(ui->cbNodeId);
    int index = ui->cbNodeId->findData(int(id));
    if (index < 0) {
        ui->cbNodeId->addItem(QStringLiteral("0x%1").arg(hexDigits(id, 2)).toUpper(), int(id));
        index = ui->cbNodeId->count() - 1;
    }
    ui->cbNodeId->setCurrentIndex(index);
}

// The control page's header shows the status model's identifier.
void MainWindow::showSelectionOnPages(uint8_t id) {
    MotorStatusData::instance()->devId = id;
    motorInfoPage->setDeviceId(id);
    motorControlPage->setNodeId(id);
}

void MainWindow::writeRealtimeFrame(uint canId, const QByteArray &data) {
    if (canConnected)
        writeAndLogFrame(canId, data);
}

void MainWindow::storeRealtimeData(float position, float velocity, float, float,
                                   float windingTemp) {
    MotorStatusData *status = MotorStatusData::instance();
    status->motorPosition = position;
    status->motorVelocity = velocity;
    status->motorTemperature = windingTemp;
}

void MainWindow::onRealtimeStarted(int controlMode, uchar nodeId) {
    qCDebug(lcMainWindow).noquote()
        << "[MainWindow] 实时控制启动, 模式=" << controlMode << "节点=" << int(nodeId);
}

void MainWindow::onRealtimeStopped() {
    qCDebug(lcMainWindow).noquote() << "[MainWindow] 实时控制停止";
    // Stopping the commands does not stop the motor: say so.
    statusBar()->showMessage(
        QStringLiteral("实时控制已停止：电机保持最后一条指令，点击“失能”停止电机"));
}

void MainWindow::showControlPageWarning(QString title, QString text) {
    MessageBoxes::warning(motorControlPage, title, text);
}
