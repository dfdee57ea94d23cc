// The window's slots of the production calibration: the work is CalibrationDesk's.
#include "mainwindow.h"

#include "calibrationdesk.h"

// Reached from CalibrationPage::motorCalibrationStartRequested by page connection 63; the four
// values go on in the same order.
void MainWindow::onCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                             uint16_t count) {
    calibrationDesk->onCalibrationStartRequested(productCode, month, day, count);
}

void MainWindow::startMotorCalibration(uint8_t productCode, uint8_t month, uint8_t day,
                                       uint16_t count) {
    calibrationDesk->startMotorCalibration(productCode, month, day, count);
}

// The page's abort request ends here through page connection 64.
void MainWindow::stopMotorCalibration() {
    calibrationDesk->stopMotorCalibration();
}

void MainWindow::sendProductionCalibCmd() {
    calibrationDesk->sendProductionCalibCmd();
}

// QByteArray is implicitly shared, so taking data by value and handing it on copies no frame
// bytes.
void MainWindow::onMotorCalibFrameReceived(uint canId, QByteArray data) {
    calibrationDesk->onMotorCalibFrameReceived(canId, data);
}
