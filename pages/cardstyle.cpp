#include "cardstyle.h"

#include <QAbstractSpinBox>
#include <QFrame>
#include <QLabel>

namespace CardStyle {

void styleSpinBoxes(QWidget *root) {
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>()) {
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setMinimumWidth(80); // room for five digits
        // A read-mode field must look as locked as it is.
        box->setStyleSheet(QStringLiteral(
            "QAbstractSpinBox{color:#22d3ee;background:#0d1117;border:1px solid #30363d;"
            "border-radius:4px;padding:3px 6px;}"
            "QAbstractSpinBox:disabled{color:#6e7681;background:#161b22;}"));
    }
}

void styleParameterLabel(QLabel *label) {
    label->setStyleSheet(QStringLiteral("color:#8b949e;border:none;background:transparent;"));
}

void styleCard(QFrame *card) {
    card->setStyleSheet(
        QStringLiteral("QFrame#%1{background:#161b22;border:1px solid #30363d;border-radius:8px;}")
            .arg(card->objectName()));
}

void styleRow(QFrame *row) {
    row->setStyleSheet(
        QStringLiteral("QFrame#%1{background:#21262d;border:1px solid #30363d;border-radius:6px;}")
            .arg(row->objectName()));
}

} // namespace CardStyle
