// The motor control page's result slots, forwarded to its desk; the names the
// motor commands go by when a reply is missing; the device-identifier change.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "calibrationpage.h"
#include "controldesk.h"
#include "functioncode.h"
#include "hexdigits.h"
#include "logpage.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"

#include <QSignalBlocker>
#include <QStatusBar>

void MainWindow::showResultBox(bool success, const QString &done, const QString &failed) {
    controlDesk->showResultBox(success, done, failed);
}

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
    controlDesk->onMotorEnabled(success);
}

void MainWindow::onMotorDisabled(bool success) {
    controlDesk->onMotorDisabled(success);
}

void MainWindow::onVersionReceived(QString version) {
    controlDesk->onVersionReceived(version);
}

void MainWindow::onControlModeSet(bool success) {
    controlDesk->onControlModeSet(success);
}

void MainWindow::onPIDParamsSet(bool success) {
    if (!takeWriteAllResult(0, success, QStringLiteral("电机返回失败状态")))
        controlDesk->onPIDParamsSet(success);
}

void MainWindow::onLimitsSet(bool success) {
    controlDesk->onLimitsSet(success);
}

void MainWindow::onLimitsSaved(bool success) {
    controlDesk->onLimitsSaved(success);
}

void MainWindow::onOperationCompleted(bool success, QString desc) {
    controlDesk->onOperationCompleted(success, desc);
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
