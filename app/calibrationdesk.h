// The production calibration concern of the main window: the page's start
// and abort requests, the run (CalibrationController) and what the page
// shows of it. The window's slots of this concern forward here.
#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>

class CalibrationController;
class CalibrationPage;
class QWidget;

class CalibrationDesk : public QObject {
    Q_OBJECT

public:
    struct Parts {
        QWidget *window = nullptr; // the parent of its boxes
        CalibrationController *controller = nullptr;
        CalibrationPage *page = nullptr;
        const bool *canConnected = nullptr; // the window's link flag
    };

    explicit CalibrationDesk(const Parts &parts, QObject *parent = nullptr);

    void onCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                     uint16_t count);
    void startMotorCalibration(uint8_t productCode, uint8_t month, uint8_t day, uint16_t count);
    void stopMotorCalibration();
    void sendProductionCalibCmd();
    void onMotorCalibFrameReceived(uint canId, const QByteArray &data);

private:
    Parts p;
};
