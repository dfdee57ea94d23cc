// The monitor page: its parameter and limit results, and the request that
// gives the selected motor a new device identifier.
#include "mainwindow.h"

#include "calibrationpage.h"
#include "canmanager.h"
#include "canprotocol.h"
#include "hexdigits.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorstatusdata.h"
#include "shellframes.h"

namespace {

// One revolution in rad, in single precision as the status model keeps it.
constexpr float kRadPerRev = 6.2831855f;

} // namespace

// Written once at once and, through setNewDeviceId, once more by the paced
// queue, which also records the identifier whose confirmation it waits for.
void MainWindow::onSetDeviceIdNew(uchar newDevId) {
    if (!canConnected) {
        MessageBoxes::warning(this, QStringLiteral("警告"), QStringLiteral("请先连接电机设备！"));
        return;
    }
    const uint target = CanProtocol::requestId(motorController->devId);
    writeAndLogFrame(target, ShellFrames::deviceIdChangeRequest(newDevId));
    calibrationPage->appendLogLine(
        QStringLiteral("[设备ID] 发送修改命令: CAN_ID=0x%1 -> 0x%2, 新ID=0x%3")
            .arg(hexDigits(target, 3), hexDigits(CanProtocol::requestId(newDevId), 3),
                 hexDigits(newDevId, 2))
            .toUpper());
    motorController->setNewDeviceId(newDevId);
}

// The control page decodes real-time torque with the same kt.
void MainWindow::onKtReceived(float kt) {
    monitorPage->showKt(kt);
    motorControlPage->setKt(kt);
}

void MainWindow::onMaxVelocitySet(bool success, float vmaxRad_s) {
    if (success)
        MessageBoxes::information(
            this, QStringLiteral("设置成功"),
            QStringLiteral("最大转速限幅: %1 rad/s").arg(vmaxRad_s, 0, 'f', 3));
    else
        MessageBoxes::warning(this, QStringLiteral("设置失败"),
                              QStringLiteral("设置电机最大转速限幅失败"));
}

void MainWindow::onMaxVelocityReceived(float vmaxRad_s) {
    monitorPage->showMaxVelocity(vmaxRad_s);
    MotorStatusData::instance()->limits.speedLimit = vmaxRad_s / kRadPerRev * 60.0f;
}

void MainWindow::onTorqueLimit12bitSet(bool success) {
    showResultBox(success, QStringLiteral("力矩限幅设置成功！"),
                  QStringLiteral("力矩限幅设置失败！"));
}

void MainWindow::onTorqueLimitSaved(bool success) {
    showResultBox(success, QStringLiteral("力矩限幅已保存！"),
                  QStringLiteral("力矩限幅保存失败！"));
}
