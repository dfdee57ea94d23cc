/*
 * Shows one motor's id, model and firmware version, and lets the user pick a firmware file and ask
 * for an upgrade. Clicks leave as signals and results come back through the setters, so nothing
 * here talks to the motor itself. The chosen path is the state that links choosing to starting: it
 * is kept in filePath and sent along with the start request. Upgrade messages go through one
 * helper that sets text and colour together.
 */
#include "motorinfopage.h"
#include "logcategories.h"

#include "filelocations.h"
#include "ui_motorinfopage.h"
#include "uicolors.h"

#include <QDebug>
#include <QFileDialog>

MotorInfoPage::MotorInfoPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MotorInfoPage>()) {
    ui->setupUi(this);
    // The three frames share one object name so that a single style rule can match them. The ui
    // pointers still reach them, but a lookup by their form names no longer would.
    for (QFrame *card : {ui->frameSystem, ui->frameBootloader, ui->frameProduct})
        card->setObjectName(QStringLiteral("cardFrame"));
    connect(ui->btnReadVersion, &QPushButton::clicked, this, &MotorInfoPage::requestQueryVersion);
    connect(ui->btnEraseUser, &QPushButton::clicked, this, &MotorInfoPage::requestEraseUserParams);
    connect(ui->btnSelectBinFile, &QPushButton::clicked, this, &MotorInfoPage::onSelectBinFile);
    connect(ui->btnStartUpgrade, &QPushButton::clicked, this, &MotorInfoPage::onStartUpgrade);
    connect(ui->btnCancelUpgrade, &QPushButton::clicked, this,
            &MotorInfoPage::requestCancelUpgrade);
}

MotorInfoPage::~MotorInfoPage() = default;

// Start and file choice are enabled exactly when cancel is not, so these buttons cannot ask for a
// second upgrade during one. Ending empties the bar but leaves the status text, so the outcome
// stays readable.
void MotorInfoPage::setUpgrading(bool upgrading) {
    ui->btnStartUpgrade->setEnabled(!upgrading);
    ui->btnSelectBinFile->setEnabled(!upgrading);
    ui->btnCancelUpgrade->setEnabled(upgrading);
    if (!upgrading)
        ui->progressUpgrade->setValue(0);
}

void MotorInfoPage::setUpgradeProgress(int percentage, const QString &message) {
    ui->progressUpgrade->setValue(percentage);
    showUpgradeStatus(message, UiColors::kProgress);
}

void MotorInfoPage::showUpgradeFailure(const QString &message) {
    showUpgradeStatus(message, UiColors::kIdle);
}

void MotorInfoPage::setDeviceId(int id) {
    shownDevId = id;
    // Two is the least width, not a limit: 10 shows as 0x0a and 300 as 0x12c.
    ui->lblDevid->setText(QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0')));
}

void MotorInfoPage::setProductInfo(const QString &model, const QString &version) {
    ui->valProductModel->setText(model);
    ui->valFirmwareVer->setText(version);
}

void MotorInfoPage::onOperationSuccess(QString desc) {
    qCDebug(lcInfoPage).noquote() << "[MotorInfoPage]" << desc << "成功";
}

void MotorInfoPage::onOperationFailed(QString desc) {
    qCDebug(lcInfoPage).noquote() << "[MotorInfoPage]" << desc << "失败";
}

void MotorInfoPage::onSelectBinFile() {
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("选择固件文件"), FileLocations::startFolder(),
                                     tr("BIN文件 (*.bin);;所有文件 (*.*)"));
    FileLocations::remember(chosen);
    if (chosen.isEmpty())
        return; // cancelled: an earlier choice stays
    filePath = chosen;
    ui->editBinFilePath->setText(chosen);
    showUpgradeStatus(QStringLiteral("✓ 已选择固件文件"), UiColors::kFileChosen);
}

void MotorInfoPage::onStartUpgrade() {
    if (filePath.isEmpty()) {
        showUpgradeStatus(QStringLiteral("❌ 请先选择.bin固件文件"), UiColors::kFailure);
        return;
    }
    emit requestStartUpgrade(filePath);
}

void MotorInfoPage::showUpgradeStatus(const QString &text, const QString &color) {
    ui->lblUpgradeStatus->setText(text);
    // Progress arrives once a data group: restyling each time would re-polish the label.
    const QString style = QStringLiteral("font-size:11px;color:%1;").arg(color);
    if (ui->lblUpgradeStatus->styleSheet() != style)
        ui->lblUpgradeStatus->setStyleSheet(style);
}
