// Variable-structure speed PID, sliding-mode controller and auto-tuning filters.
#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class QSpinBox;

class ControllerSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit ControllerSettingsPage(QWidget *parent = nullptr);

    void setSlidingModeValues(uint16_t amp, uint16_t bw);
    void setSlidingModeStatus(const QString &text, bool ok);
    void setFilterStatus(const QString &text, bool ok);

signals:
    void requestReadVariablePID();
    void requestWriteVariablePID(uint16_t indownlmt, uint16_t inuplmt, uint16_t out_uplmt);
    void requestReadSlidingMode();
    void requestWriteSlidingMode(uint16_t amp, uint16_t bw);
    void requestConfigFilter(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw, float As);
    void requestConfigFilterNum(uint8_t num);

private:
    QSpinBox *spinSmAmp = nullptr;
    QSpinBox *spinSmBw = nullptr;
    QLabel *lblSmResult = nullptr;
    QLabel *lblFilterStatus = nullptr;
};
