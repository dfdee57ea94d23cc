// Variable-structure speed PID, sliding-mode controller and auto-tuning filters.
#pragma once

#include <QWidget>

class QLabel;
class QSpinBox;

class ControllerSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit ControllerSettingsPage(QWidget *parent = nullptr);

    void setSlidingModeValues(uint16_t amp, uint16_t bw);
    void setSlidingModeStatus(const QString &text, bool ok);

private:
    QSpinBox *spinSmAmp = nullptr;
    QSpinBox *spinSmBw = nullptr;
    QLabel *lblSmResult = nullptr;
};
