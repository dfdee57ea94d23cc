/*
 * Connects the control page to the motor controller and to the real-time loop, and shows what
 * comes back. Page requests become controller calls; each result can reach the user twice, through
 * reportResult() on the page and through the on… operations as a box. The real-time loop talks to
 * the page directly, its sent frames go to the monitor log, and the feedback the page passes on is
 * stored in the shared MotorStatusData.
 */
#include "controldesk.h"

#include "canlink.h"
#include "logcategories.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorstatusdata.h"
#include "realtimeloop.h"

#include <QDebug>
#include <QMainWindow>
#include <QStatusBar>

#include <utility>

namespace {

// What the selected motor said of its state; a failed reply tells nothing.
void storeEnableState(bool success, bool enabled) {
    if (!success)
        return;
    // The value is the state that was asked for, not one read from the reply: true from
    // onMotorEnabled(), false from onMotorDisabled(). After a failure the earlier state stands.
    MotorStatusData::instance()->enabled = enabled;
    MotorStatusData::instance()->enableKnown = true;
}

// The unnamed parameters only fill out the signal's signature. All five are floats, so the
// compiler would not notice two of them swapped.
void storeRealtimeData(float position, float velocity, float, float, float windingTemp) {
    MotorStatusData *status = MotorStatusData::instance();
    status->motorPosition = position;
    status->motorVelocity = velocity;
    status->motorTemperature = windingTemp;
}

} // namespace

// Only stores its parts; no signal is connected until connectPage() is called.
ControlDesk::ControlDesk(QMainWindow *window, MotorControlPage *page, MonitorPage *monitor,
                         MotorController *motor, RealtimeLoop *loop, CanLink *link,
                         std::function<bool()> quiet)
    : QObject(window)
    , window(window)
    , page(page)
    , monitor(monitor)
    , motor(motor)
    , loop(loop)
    , link(link)
    , quiet(std::move(quiet)) {}

// Call this once: a second call would connect everything again and send each request twice. Slots
// of one signal run in the order they were connected, so moving rows can change behaviour. For the
// current loop only Kp and Ki are forwarded, and the third gain is fixed at 0.
void ControlDesk::connectPage() {
    /* 19 */ connect(page, &MotorControlPage::requestSetCurrentPID, motor,
                     [this](CurrentPID_t pid) { motor->setCurrentPID(pid.Kp, pid.Ki, 0); });
    /* 20 */ connect(page, &MotorControlPage::requestSetVelocityPID, motor,
                     [this](VelocityPID_t pid) { motor->setVelocityPID(pid.Kp, pid.Ki, pid.Kd); });
    /* 21 */ connect(
        page, &MotorControlPage::requestSetPositionSinglePID, motor,
        [this](PositionSinglePID_t pid) { motor->setPositionSinglePID(pid.Kp, pid.Ki, pid.Kd); });
    /* 22 */ connect(
        page, &MotorControlPage::requestSetPositionTriplePID, motor,
        [this](PositionTriplePID_t pid) { motor->setPositionPID(pid.Kp, pid.Ki, pid.Kd); });
    /* 23 */ connect(page, &MotorControlPage::requestSetRefCurrent, motor,
                     &MotorController::setRefCurrent);
    /* 24 */ connect(page, &MotorControlPage::requestSetRefVelocity, motor,
                     &MotorController::setRefVelocity);
    /* 25 */ connect(page, &MotorControlPage::requestSetRefPosition, motor,
                     &MotorController::setRefPosition);
    /* 26 */ connect(page, &MotorControlPage::requestSetControlMode, motor,
                     &MotorController::setControlMode);
    /* 27 */ connect(page, &MotorControlPage::requestMotorEnable, motor, [this](bool enable) {
        // One page request splits into two commands here, and their results come back through
        // separate signals, motorEnabled and motorDisabled.
        if (enable)
            motor->enableMotor();
        else
            motor->disableMotor();
    });
    /* 28 */ connect(motor, &MotorController::motorEnabled, this,
                     [this](bool ok) { reportResult(QStringLiteral("电机使能"), ok); });
    /* 29 */ connect(motor, &MotorController::motorDisabled, this,
                     [this](bool ok) { reportResult(QStringLiteral("电机失能"), ok); });
    /* 30 */ connect(motor, &MotorController::controlModeSet, this,
                     [this](bool ok) { reportResult(QStringLiteral("控制模式设置"), ok); });
    /* 31 */ connect(motor, &MotorController::pidParamsSet, this,
                     [this](bool ok) { reportResult(QStringLiteral("PID参数设置"), ok); });
    /* 32 */ connect(motor, &MotorController::limitsSet, this,
                     [this](bool ok) { reportResult(QStringLiteral("限幅参数设置"), ok); });
    /* 33 */ connect(motor, &MotorController::limitsSaved, this,
                     [this](bool ok) { reportResult(QStringLiteral("限幅参数保存"), ok); });
    // The loop must be joined to the page for start, stop and input changes to have any effect.
    joinLoop(page, loop);
    connect(loop, &RealtimeLoop::warning, this, &ControlDesk::showPageWarning);
    /* 34 */ connect(loop, &RealtimeLoop::frameSent, monitor,
                     [this](uint canId, const QByteArray &data) {
                         // Frames the loop sends are logged as TX, so real-time commands appear in
                         // the monitor as well.
                         monitor->appendLog(QStringLiteral("TX"), canId, data);
                     });
    /* 35 */ connect(page, &MotorControlPage::realtimeDataUpdated, this, &storeRealtimeData);
    /* 36 */ connect(page, &MotorControlPage::realtimeControlStarted, this,
                     &ControlDesk::onRealtimeStarted);
    /* 37 */ connect(page, &MotorControlPage::realtimeControlStopped, this,
                     &ControlDesk::onRealtimeStopped);
    // The page's own warnings (nothing to export, a failed export).
    connect(page, &MotorControlPage::warningRequested, this, &ControlDesk::showPageWarning);
    /* 38 */ connect(link, &CanLink::frameReceived, loop, &RealtimeLoop::onFrameReceived);
}

// Static and free of desk state, so a page and a loop can be joined without a ControlDesk. Start
// and stop go one way as requests; the page is told the outcome by the loop's started and stopped
// signals.
void ControlDesk::joinLoop(MotorControlPage *page, RealtimeLoop *loop) {
    connect(page, &MotorControlPage::requestRealtimeStart, loop, &RealtimeLoop::start);
    connect(page, &MotorControlPage::requestRealtimeStop, loop, &RealtimeLoop::stop);
    connect(page, &MotorControlPage::realtimeInputChanged, loop, &RealtimeLoop::setInput);
    connect(loop, &RealtimeLoop::started, page, &MotorControlPage::showRealtimeStarted);
    connect(loop, &RealtimeLoop::stopped, page, &MotorControlPage::showRealtimeStopped);
    connect(loop, &RealtimeLoop::feedbackReceived, page, &MotorControlPage::showRealtimeFeedback);
}

// Shows the result on the page itself. It does not ask quiet(), so results still appear there
// while their boxes are held back.
void ControlDesk::reportResult(const QString &desc, bool success) {
    if (success)
        page->onOperationSuccess(desc);
    else
        page->onOperationFailed(desc);
}

void ControlDesk::showResultBox(bool success, const QString &done, const QString &failed) {
    MessageBoxes::result(window, success, done, failed);
}

void ControlDesk::onMotorEnabled(bool success) {
    // Stored before the box opens, so the shared status is already up to date while the message is
    // on screen.
    storeEnableState(success, true);
    showResultBox(success, QStringLiteral("电机已使能！"), QStringLiteral("电机使能失败！"));
}

void ControlDesk::onMotorDisabled(bool success) {
    storeEnableState(success, false);
    showResultBox(success, QStringLiteral("电机已失能！"), QStringLiteral("电机失能失败！"));
}

void ControlDesk::onVersionReceived(const QString &version) {
    // Asked when the reply arrives, not when the request was made, so a reply that comes after a
    // backup has ended opens its box. quiet must hold a callable; calling an empty std::function
    // throws.
    if (quiet())
        return;
    MessageBoxes::information(window, QStringLiteral("版本信息"),
                              QStringLiteral("电机固件版本: %1").arg(version));
}

// Has no quiet() test, as with enabling and disabling: these results open a box even during a
// backup or restore.
void ControlDesk::onControlModeSet(bool success) {
    showResultBox(success, QStringLiteral("控制模式切换成功！"),
                  QStringLiteral("控制模式切换失败！"));
}

void ControlDesk::onPIDParamsSet(bool success) {
    if (quiet())
        return;
    showResultBox(success, QStringLiteral("PID参数设置成功！"),
                  QStringLiteral("PID参数设置失败！"));
}

// Setting and saving limits are reported separately, here and in onLimitsSaved(), and each can
// succeed or fail on its own.
void ControlDesk::onLimitsSet(bool success) {
    if (quiet())
        return;
    showResultBox(success, QStringLiteral("限幅参数设置成功！"),
                  QStringLiteral("限幅参数设置失败！"));
}

void ControlDesk::onLimitsSaved(bool success) {
    if (quiet())
        return;
    showResultBox(success, QStringLiteral("限幅参数已保存！"),
                  QStringLiteral("限幅参数保存失败！"));
}

// Goes to the debug log only, with success written as 1 or 0; the user sees nothing from here.
void ControlDesk::onOperationCompleted(bool success, const QString &desc) {
    qCDebug(lcMainWindow).noquote()
        << QStringLiteral("[MainWindow] 操作完成: %1, 成功=%2").arg(desc).arg(success ? 1 : 0);
}

void ControlDesk::onRealtimeStarted(int controlMode, uchar nodeId) {
    // The node id is logged in decimal, so node 0x10 reads as 16.
    qCDebug(lcMainWindow).noquote()
        << "[MainWindow] 实时控制启动, 模式=" << controlMode << "节点=" << int(nodeId);
}

// The status bar note has no timeout, so it stays until another message replaces it or it is
// cleared.
void ControlDesk::onRealtimeStopped() {
    qCDebug(lcMainWindow).noquote() << "[MainWindow] 实时控制停止";
    // Stopping the commands does not stop the motor: say so.
    window->statusBar()->showMessage(
        QStringLiteral("实时控制已停止：电机保持最后一条指令，点击“失能”停止电机"));
}

// Serves the warnings of both the loop and the page. The box is parented to the page, while the
// result boxes belong to the window.
void ControlDesk::showPageWarning(const QString &title, const QString &text) {
    MessageBoxes::warning(page, title, text);
}
