#include "calibrationpage.h"

#include <QTextEdit>
#include <QVBoxLayout>

CalibrationPage::CalibrationPage(QWidget *parent)
    : QWidget(parent)
    , calibLog(new QTextEdit(this)) {
    calibLog->setObjectName(QStringLiteral("calibLog"));
    calibLog->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(calibLog);
}

void CalibrationPage::appendLogLine(const QString &line) {
    calibLog->append(line);
}
