// The shell's own service requests and their replies: zero calibration, gear
// aging, sliding-mode controller and frequency sweep.
#include "mainwindow.h"

#include "calibrationpage.h"
#include "controllersettingspage.h"
#include "messageboxes.h"
#include "modelidentpage.h"
#include "shellframes.h"

// The frame is decoded once and the kind picks the page to update. The switch lists its kinds
// without a default, so a compiler that checks enum switches can point out a kind added later and
// not handled here.
void MainWindow::handleServiceReply(const QByteArray &data) {
    using K = ShellFrames::ServiceReplyKind;
    const ShellFrames::ServiceReply reply = ShellFrames::decodeServiceReply(data);
    switch (reply.kind) {
    // Data that decodes to no service reply ends here, with no page touched and no box opened.
    case K::None:
        return;
    case K::ZeroCalibrationDone:
        calibrationPage->appendLogLine(
            QStringLiteral("[零位标定] 成功! 上限=%1, 下限=%2").arg(reply.first).arg(reply.second));
        // A blocking box returns only once it is closed, so the log line is appended first and is
        // already on the page while the box is up.
        MessageBoxes::information(this, QStringLiteral("零位标定"),
                                  QStringLiteral("电机零位标定成功！"));
        return;
    case K::GearAgingEnabled:
        calibrationPage->appendLogLine(QStringLiteral("[齿轮老化测试] 使能成功 (回包 02 35)"));
        MessageBoxes::information(this, QStringLiteral("齿轮老化测试"),
                                  QStringLiteral("齿轮老化测试已使能！"));
        return;
    case K::SlidingModeRead:
        // The pair arrives as amplitude first and bandwidth second, the order the status text
        // below also relies on.
        controllerSettingsPage->setSlidingModeValues(reply.first, reply.second);
        controllerSettingsPage->setSlidingModeStatus(
            QStringLiteral("✓ 读取成功: 幅值=%1, 带宽=%2").arg(reply.first).arg(reply.second),
            true);
        return;
    case K::SlidingModeWritten:
        controllerSettingsPage->setSlidingModeStatus(QStringLiteral("✓ 写入成功"), true);
        return;
    case K::SweepConfigured:
        modelIdentPage->setSweepConfigStatus(QStringLiteral("✓ 扫频参数配置成功"), true);
        return;
    case K::SweepStarted:
        modelIdentPage->setSweepEnableStatus(QStringLiteral("▶️ 扫频测试已启动"), true);
        return;
    }
}
