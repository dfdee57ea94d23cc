/*
 * Applies style sheets built from the UiColors palette to widgets that already exist. Widgets
 * created afterwards are not reached, so these functions run once a page or row has been built.
 */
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
        box->setStyleSheet(
            QStringLiteral("QAbstractSpinBox{color:%1;background:%2;border:1px solid %3;"
                           "border-radius:4px;padding:3px 6px;}"
                           "QAbstractSpinBox:disabled{color:%4;background:%5;}")
                .arg(UiColors::kFieldText, UiColors::kFieldBackground, UiColors::kBorder,
                     UiColors::kDisabledText, UiColors::kCardBackground));
    }
}

// The explicit empty border and background keep a label plain when a parent's sheet would draw
// them.
void styleParameterLabel(QLabel *label) {
    label->setStyleSheet(
        QStringLiteral("color:%1;border:none;background:transparent;").arg(UiColors::kLabelText));
}

// The object name is read at the time of the call: it must be set before, and a later rename
// leaves the rule without a match.
void styleCard(QFrame *card) {
    card->setStyleSheet(
        QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;border-radius:8px;}")
            .arg(card->objectName(), UiColors::kCardBackground, UiColors::kBorder));
}

// Needs the object name beforehand, as styleCard does.
void styleRow(QFrame *row) {
    row->setStyleSheet(
        QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;border-radius:6px;}")
            .arg(row->objectName(), UiColors::kRowBackground, UiColors::kBorder));
}

} // namespace CardStyle
