/*
 * Each call replaces the label's whole style sheet, so no colour of an earlier status lingers. The
 * two status calls share one template, which also fixes the text size at 12px.
 */
#include "statuslabel.h"
#include "uicolors.h"

#include <QLabel>

namespace {

QString statusStyle(const QString &color) {
    return QStringLiteral("color:%1;font-size:12px;").arg(color);
}

} // namespace

void setupStatusLabel(QLabel *label, const QString &text) {
    label->setText(text);
    label->setStyleSheet(statusStyle(UiColors::kIdle));
}

void showStatus(QLabel *label, const QString &text, bool ok) {
    label->setText(text);
    label->setStyleSheet(statusStyle(ok ? UiColors::kSuccess : UiColors::kFailure));
}

void setLabelColor(QLabel *label, const QString &color) {
    label->setStyleSheet(QStringLiteral("color:%1;").arg(color));
}
