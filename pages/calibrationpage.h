// Production calibration, zero-position calibration and gear aging test of
// the selected motor, with one log for all of them. The page only asks: the
// main window runs the calibration and writes the log and the status texts.
#pragma once

#include "calibrationcodec.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QTableWidget;
class QTextEdit;

namespace Ui {
class CalibrationPage;
}

class CalibrationPage : public QWidget {
    Q_OBJECT

public:
    explicit CalibrationPage(QWidget *parent = nullptr);
    ~CalibrationPage() override;

    // One line in the calibration log.
    void appendLogLine(const QString &line);
    // The run's state, current item and detail.
    void showCalibStatus(const QString &text);
    void showCalibStep(const QString &text);
    void showCalibDetail(const QString &text);
    // Start enabled, abort disabled.
    void setCalibButtonsIdle();
    // Each item's row and the bar (items done of all) as the run has them.
    void showCalibItems(const CalibCodec::ItemBoard &board);

signals:
    void zeroCalibrationRequested(uint16_t uplmt, uint16_t downlmt);
    void motorCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                        uint16_t count);
    void motorCalibrationAbortRequested();
    void gearAgingTestRequested();

public slots:
    void onStartMotorCalib();
    void onAbortMotorCalib();

private:
    void applyLook();
    void fillResultsTable();
    void onZeroCalib();
    void setRunButtons(bool running);

    std::unique_ptr<Ui::CalibrationPage> ui;
    QProgressBar *calibProgress = nullptr;
    QTableWidget *calibTable = nullptr;
    QTextEdit *calibLog = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblStep = nullptr;
    QLabel *lblDetail = nullptr;
};
