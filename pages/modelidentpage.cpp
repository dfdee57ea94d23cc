/*
 * Turns two groups of spin boxes into sweep requests and shows how they went. A click emits the
 * group's values as a signal and puts a progress text beside its button; whoever handles the
 * request reports back through the two status setters. The page itself does not talk to the
 * device.
 */
#include "modelidentpage.h"

#include "cardstyle.h"
#include "statuslabel.h"
#include "ui_modelidentpage.h"

ModelIdentPage::ModelIdentPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ModelIdentPage>()) {
    ui->setupUi(this);
    // Needs the widgets that setupUi() creates, so it must follow it.
    applyLook();
    connect(ui->btnConfigSweep, &QPushButton::clicked, this, &ModelIdentPage::onConfigSweepClicked);
    connect(ui->btnEnableSweep, &QPushButton::clicked, this, &ModelIdentPage::onEnableSweepClicked);
}

// Defined where the Ui class is complete, as the unique_ptr deletes it here.
ModelIdentPage::~ModelIdentPage() = default;

void ModelIdentPage::applyLook() {
    CardStyle::styleSpinBoxes(this);
    for (QLabel *label : {ui->lblStartFreq, ui->lblFreqStep, ui->lblEndFreq, ui->lblPrbsFreq,
                          ui->lblSweepAmp, ui->lblSweepMode, ui->lblIdenMode, ui->lblPeriod})
        CardStyle::styleParameterLabel(label);
    ui->btnConfigSweep->setStyleSheet(CardStyle::kGreenButton);
    ui->btnEnableSweep->setStyleSheet(CardStyle::kOrangeButton);
    for (QFrame *card : {ui->sweepConfigFrame, ui->sweepEnableFrame})
        CardStyle::styleCard(card);
}

void ModelIdentPage::setSweepConfigStatus(const QString &text, bool ok) {
    showStatus(ui->lblConfigResult, text, ok);
}

void ModelIdentPage::setSweepEnableStatus(const QString &text, bool ok) {
    showStatus(ui->lblEnableResult, text, ok);
}

// The spin box ranges are the argument widths, so the casts cut nothing.
void ModelIdentPage::onConfigSweepClicked() {
    emit requestConfigSweep(static_cast<uint8_t>(ui->spinStartFreq->value()),
                            static_cast<uint8_t>(ui->spinFreqStep->value()),
                            static_cast<uint16_t>(ui->spinEndFreq->value()),
                            static_cast<uint16_t>(ui->spinPrbsFreq->value()));
    // Passed as ok because a request under way is not a failure; a later report replaces the text.
    setSweepConfigStatus(QStringLiteral("正在配置扫频参数..."), true);
}

void ModelIdentPage::onEnableSweepClicked() {
    // The amplitude is passed as 16 bits, the mode, identification and period values as 8. A wider
    // range in the form needs a wider argument here and in the signal.
    emit requestEnableSweep(static_cast<uint16_t>(ui->spinSweepAmp->value()),
                            static_cast<uint8_t>(ui->spinSweepMode->value()),
                            static_cast<uint8_t>(ui->spinIdenMode->value()),
                            static_cast<uint8_t>(ui->spinPeriod->value()));
    setSweepEnableStatus(QStringLiteral("正在启动扫频测试..."), true);
}
