#include "modelidentpage.h"
#include "statuslabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *resultLabel(const QString &name, const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    setupStatusLabel(label, text);
    return label;
}

} // namespace

ModelIdentPage::ModelIdentPage(QWidget *parent)
    : QWidget(parent)
    , lblConfigResult(
          resultLabel(QStringLiteral("lblConfigResult"), QStringLiteral("等待配置..."), this))
    , lblEnableResult(
          resultLabel(QStringLiteral("lblEnableResult"), QStringLiteral("等待启动..."), this)) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblConfigResult);
    layout->addWidget(lblEnableResult);
    layout->addStretch();
}

void ModelIdentPage::setSweepConfigStatus(const QString &text, bool ok) {
    showStatus(lblConfigResult, text, ok);
}

void ModelIdentPage::setSweepEnableStatus(const QString &text, bool ok) {
    showStatus(lblEnableResult, text, ok);
}
