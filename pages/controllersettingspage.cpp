#include "controllersettingspage.h"
#include "statuslabel.h"

#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

namespace {

QSpinBox *wordSpinBox(const QString &name, QWidget *parent) {
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, 65535);
    return box;
}

} // namespace

ControllerSettingsPage::ControllerSettingsPage(QWidget *parent)
    : QWidget(parent)
    , spinSmAmp(wordSpinBox(QStringLiteral("spinSmAmp"), this))
    , spinSmBw(wordSpinBox(QStringLiteral("spinSmBw"), this))
    , lblSmResult(new QLabel(this))
    , lblFilterStatus(new QLabel(this)) {
    lblSmResult->setObjectName(QStringLiteral("lblSmResult"));
    setupStatusLabel(lblSmResult, QStringLiteral("等待操作..."));
    lblFilterStatus->setObjectName(QStringLiteral("lblFilterStatus"));
    setupStatusLabel(lblFilterStatus, QStringLiteral("等待操作..."));
    auto *layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("输出幅值 (amp):"), spinSmAmp);
    layout->addRow(QStringLiteral("滤波器带宽 (bw):"), spinSmBw);
    layout->addRow(lblSmResult);
    layout->addRow(lblFilterStatus);
}

void ControllerSettingsPage::setSlidingModeValues(uint16_t amp, uint16_t bw) {
    spinSmAmp->setValue(amp);
    spinSmBw->setValue(bw);
}

void ControllerSettingsPage::setSlidingModeStatus(const QString &text, bool ok) {
    showStatus(lblSmResult, text, ok);
}

void ControllerSettingsPage::setFilterStatus(const QString &text, bool ok) {
    showStatus(lblFilterStatus, text, ok);
}
