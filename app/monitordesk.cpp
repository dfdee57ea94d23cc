/*
 * Connects the monitor page to the motor link. A request for a new device identifier is sent as a
 * frame, logged on two pages and then handed to the controller. Results come back the other way:
 * received values go to the pages or the shared status model, while outcomes of set and save
 * operations only open boxes. The connection and quiet checks are callbacks, asked afresh at each
 * event.
 */
#include "monitordesk.h"

#include "calibrationpage.h"
#include "canlink.h"
#include "canprotocol.h"
#include "hexdigits.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorstatusdata.h"
#include "shellframes.h"

#include <QWidget>

#include <utility>

namespace {

// One revolution in rad, in single precision as the status model keeps it.
constexpr float kRadPerRev = 6.2831855f;

} // namespace

// The window is also the QObject parent and so deletes this object with itself. The link,
// controller and pages are held as plain pointers, are used without null checks and must outlive
// the calls made here.
MonitorDesk::MonitorDesk(QWidget *window, CanLink *link, MotorController *controller,
                         const Pages &pages, std::function<bool()> linkUp,
                         std::function<bool()> quiet)
    : QObject(window)
    , window(window)
    , link(link)
    , controller(controller)
    , pages(pages)
    , linkUp(std::move(linkUp))
    , quiet(std::move(quiet)) {}

// Written once at once and, through setNewDeviceId, once more by the paced
// queue, which also records the identifier whose confirmation it waits for.
void MonitorDesk::onSetDeviceIdNew(uchar newDevId) {
    if (!linkUp()) {
        MessageBoxes::warning(window, QStringLiteral("警告"), QStringLiteral("请先连接电机设备！"));
        return;
    }
    // Addressed with the identifier the motor has now; the new one appears only in the request's
    // data and in the log.
    const uint target = CanProtocol::requestId(controller->devId);
    const QByteArray request = ShellFrames::deviceIdChangeRequest(newDevId);
    link->sendFrame(target, false, request);
    pages.monitor->appendLog(QStringLiteral("TX"), target, request);
    pages.calibration->appendLogLine(
        QStringLiteral("[设备ID] 发送修改命令: CAN_ID=0x%1 -> 0x%2, 新ID=0x%3")
            .arg(hexDigits(target, 3), hexDigits(CanProtocol::requestId(newDevId), 3),
                 hexDigits(newDevId, 2))
            .toUpper());
    // Comes last, after the target was computed and the first frame was sent under the current
    // identifier.
    controller->setNewDeviceId(newDevId);
}

// The control page decodes real-time torque with the same kt.
void MonitorDesk::onKtReceived(float kt) {
    pages.monitor->showKt(kt);
    pages.motorControl->setKt(kt);
}

void MonitorDesk::onMaxVelocitySet(bool success, float vmaxRad_s) {
    // A quiet period drops the outcome altogether, failures included, as the box is its only
    // output here.
    if (quiet())
        return;
    if (success)
        MessageBoxes::information(
            window, QStringLiteral("设置成功"),
            QStringLiteral("最大转速限幅: %1 rad/s").arg(vmaxRad_s, 0, 'f', 3));
    else
        MessageBoxes::warning(window, QStringLiteral("设置失败"),
                              QStringLiteral("设置电机最大转速限幅失败"));
}

void MonitorDesk::onMaxVelocityReceived(float vmaxRad_s) {
    pages.monitor->showMaxVelocity(vmaxRad_s);
    // The page gets rad/s but the model keeps revolutions per minute: 62.831855 rad/s is 10
    // revolutions per second, stored as 600.
    MotorStatusData::instance()->limits.speedLimit = vmaxRad_s / kRadPerRev * 60.0f;
}

void MonitorDesk::onTorqueLimit12bitSet(bool success) {
    if (quiet())
        return;
    MessageBoxes::result(window, success, QStringLiteral("力矩限幅设置成功！"),
                         QStringLiteral("力矩限幅设置失败！"));
}

void MonitorDesk::onTorqueLimitSaved(bool success) {
    if (quiet())
        return;
    MessageBoxes::result(window, success, QStringLiteral("力矩限幅已保存！"),
                         QStringLiteral("力矩限幅保存失败！"));
}
