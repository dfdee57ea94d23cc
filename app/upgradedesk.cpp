// The motor information page's concern: firmware upgrade, version and
// factory reset.
#include "upgradedesk.h"

#include "bootloadercontroller.h"
#include "hexdigits.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorinfopage.h"

#include <QWidget>

UpgradeDesk::UpgradeDesk(QWidget *window, BootloaderController *bootloader, MotorController *motor,
                         MotorInfoPage *page)
    : QObject(window)
    , window(window)
    , bootloader(bootloader)
    , motor(motor)
    , page(page) {}

void UpgradeDesk::startRequested(const QString &binFilePath, bool connected, uint8_t devId) {
    if (!connected) {
        MessageBoxes::warning(window, QStringLiteral("警告"),
                              QStringLiteral("请先连接电机设备再进行升级！"));
        // Brings the page back to idle, in case it had already switched over on the click.
        page->setUpgrading(false);
        return;
    }
    // Set before the start: if the upgrade fails at once and showCompleted() runs inside the call,
    // its reset must come last, or the page would stay in the upgrading state.
    page->setUpgrading(true);
    bootloader->startUpgrade(binFilePath, devId);
}

void UpgradeDesk::cancelRequested() {
    bootloader->cancelUpgrade();
    page->setUpgrading(false);
}

void UpgradeDesk::showProgress(int percentage, const QString &message) {
    page->setUpgradeProgress(percentage, message);
}

void UpgradeDesk::showCompleted(bool success, const QString &message) {
    // Released before the box, which may stay open until the user closes it. A failure is also
    // written on the page, so the reason is still there afterwards.
    page->setUpgrading(false);
    if (!success)
        page->showUpgradeFailure(message);
    if (success)
        MessageBoxes::information(window, QStringLiteral("升级成功"), message);
    else
        MessageBoxes::warning(window, QStringLiteral("升级失败"), message);
}

void UpgradeDesk::showVersion(const QString &version) {
    page->setProductInfo(QStringLiteral("Axelon V0"), version);
}

void UpgradeDesk::showOperation(bool success, const QString &description) {
    if (success)
        page->onOperationSuccess(description);
    else
        page->onOperationFailed(description);
}

// The erase cannot be undone: nothing is sent without a Yes.
void UpgradeDesk::confirmFactoryReset(uint8_t devId) {
    // Upper case is applied to the digits alone, so the 0x in the text stays as it is. The id only
    // serves the question: eraseUserParams() takes none, so the caller must pass the motor that
    // the controller addresses.
    const QString id = hexDigits(devId, 2).toUpper();
    if (MessageBoxes::question(
            window, QStringLiteral("恢复出厂设置"),
            QStringLiteral("将清除电机 0x%1 的全部用户参数，确定继续？").arg(id)))
        motor->eraseUserParams();
}
