// Production calibration, zero-position calibration and gear aging test.
#pragma once

#include <QWidget>

class QTextEdit;

class CalibrationPage : public QWidget {
    Q_OBJECT

public:
    explicit CalibrationPage(QWidget *parent = nullptr);

    // One line in the calibration log.
    void appendLogLine(const QString &line);

private:
    QTextEdit *calibLog = nullptr;
};
