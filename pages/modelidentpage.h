// Frequency sweeps for model identification.
#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;

class ModelIdentPage : public QWidget {
    Q_OBJECT

public:
    explicit ModelIdentPage(QWidget *parent = nullptr);

    void setSweepConfigStatus(const QString &text, bool ok);
    void setSweepEnableStatus(const QString &text, bool ok);

signals:
    void requestConfigSweep(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq,
                            uint16_t prbsFreq);
    void requestEnableSweep(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period);

private:
    QLabel *lblConfigResult = nullptr;
    QLabel *lblEnableResult = nullptr;
};
