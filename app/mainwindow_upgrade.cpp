// The motor information page: firmware upgrade, version and factory reset.
#include "mainwindow.h"

#include "bootloadercontroller.h"
#include "hexdigits.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorinfopage.h"

void MainWindow::onStartUpgradeRequested(const QString &binFilePath) {
    // The page is put back to its idle state on this path too, because the controller is never
    // started and so no completion would follow to do it. With a blocking box that happens after
    // the user closes the warning.
    if (!canConnected) {
        MessageBoxes::warning(this, QStringLiteral("警告"),
                              QStringLiteral("请先连接电机设备再进行升级！"));
        motorInfoPage->setUpgrading(false);
        return;
    }
    // Set before the start: if the controller reported a completion from within startUpgrade, the
    // state cleared by onUpgradeCompleted would otherwise be switched on again.
    motorInfoPage->setUpgrading(true);
    bootloaderController->startUpgrade(binFilePath, devId);
}

void MainWindow::onCancelUpgradeRequested() {
    bootloaderController->cancelUpgrade();
    motorInfoPage->setUpgrading(false);
}

void MainWindow::onUpgradeProgress(int percentage, QString message) {
    motorInfoPage->setUpgradeProgress(percentage, message);
}

void MainWindow::onUpgradeCompleted(bool success, QString message) {
    // Cleared ahead of the boxes below, which can block until the user closes them.
    motorInfoPage->setUpgrading(false);
    // A failure is shown on the page as well as in the box, so the reason can stay readable after
    // the box is closed.
    if (!success)
        motorInfoPage->showUpgradeFailure(message);
    if (success)
        MessageBoxes::information(this, QStringLiteral("升级成功"), message);
    else
        MessageBoxes::warning(this, QStringLiteral("升级失败"), message);
}

void MainWindow::showVersionOnInfoPage(const QString &version) {
    motorInfoPage->setProductInfo(QStringLiteral("Axelon V0"), version);
}

void MainWindow::showOperationOnInfoPage(bool success, const QString &description) {
    if (success)
        motorInfoPage->onOperationSuccess(description);
    else
        motorInfoPage->onOperationFailed(description);
}

// The erase cannot be undone: nothing is sent without a Yes.
void MainWindow::confirmFactoryReset() {
    // Only the digits are put in upper case; the 0x prefix comes from the message text and keeps
    // its small x.
    const QString id = hexDigits(devId, 2).toUpper();
    if (MessageBoxes::question(
            this, QStringLiteral("恢复出厂设置"),
            QStringLiteral("将清除电机 0x%1 的全部用户参数，确定继续？").arg(id)))
        motorController->eraseUserParams();
}
