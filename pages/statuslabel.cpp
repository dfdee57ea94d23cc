#include "statuslabel.h"

#include <QLabel>

void showStatus(QLabel *label, const QString &text, bool ok) {
    label->setText(text);
    label->setStyleSheet(ok ? QStringLiteral("color:#22c55e;font-size:12px;")
                            : QStringLiteral("color:#f85149;font-size:12px;"));
}
