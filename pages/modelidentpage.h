// Frequency sweeps for model identification.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

namespace Ui {
class ModelIdentPage;
}

class ModelIdentPage : public QWidget {
    Q_OBJECT

public:
    explicit ModelIdentPage(QWidget *parent = nullptr);
    // Ui::ModelIdentPage is only declared here, so the destructor must be defined where that type
    // is complete.
    ~ModelIdentPage() override;

    void setSweepConfigStatus(const QString &text, bool ok);
    void setSweepEnableStatus(const QString &text, bool ok);

signals:
    // Start and step are 8-bit but the end is 16-bit: a sweep can start at 255 at most and end as
    // high as 65535.
    void requestConfigSweep(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq,
                            uint16_t prbsFreq);
    void requestEnableSweep(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period);

private slots:
    void onConfigSweepClicked();
    void onEnableSweepClicked();

private:
    void applyLook();

    std::unique_ptr<Ui::ModelIdentPage> ui;
};
