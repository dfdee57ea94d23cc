/*
 * Joins the calibration page to the controller that runs the calibration. The controller's signals
 * go straight to the page, while start, abort and received frames pass through the desk to the
 * controller, with the window's link flag checked or handed on where a command would be sent.
 */
#include "calibrationdesk.h"

#include "calibrationcontroller.h"
#include "calibrationpage.h"
#include "messageboxes.h"

CalibrationDesk::CalibrationDesk(const Parts &parts, QObject *parent)
    : QObject(parent)
    , p(parts) {
    using C = CalibrationController;
    connect(p.controller, &C::statusChanged, p.page, &CalibrationPage::showCalibStatus);
    connect(p.controller, &C::stepChanged, p.page, &CalibrationPage::showCalibStep);
    connect(p.controller, &C::detailChanged, p.page, &CalibrationPage::showCalibDetail);
    connect(p.controller, &C::itemsChanged, p.page, &CalibrationPage::showCalibItems);
    connect(p.controller, &C::logLine, p.page, &CalibrationPage::appendLogLine);
    // Silence leaves the buttons running: the operator ends with abort.
    connect(p.controller, &C::finished, p.page, [this](CalibrationOutcome outcome) {
        if (outcome == CalibrationOutcome::Success || outcome == CalibrationOutcome::Failure)
            p.page->setCalibButtonsIdle();
    });
}

void CalibrationDesk::onCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                                  uint16_t count) {
    // The flag is read through the pointer at each request, so it must be set and outlive the
    // desk.
    if (*p.canConnected) {
        startMotorCalibration(productCode, month, day, count);
        return;
    }
    MessageBoxes::warning(p.window, QStringLiteral("警告"), QStringLiteral("请先连接电机设备！"));
    p.page->showCalibStatus(QStringLiteral("未连接"));
}

void CalibrationDesk::startMotorCalibration(uint8_t productCode, uint8_t month, uint8_t day,
                                            uint16_t count) {
    // Makes no link check of its own but hands the flag to start(). The motor is whichever one the
    // controller's devId names at this moment.
    p.controller->start(p.controller->devId, {productCode, month, day, count}, *p.canConnected);
}

void CalibrationDesk::stopMotorCalibration() {
    p.controller->cancel();
}

void CalibrationDesk::sendProductionCalibCmd() {
    // Without a link this does nothing and opens no box, unlike the page's start request.
    if (*p.canConnected)
        p.controller->sendStartCommand();
}

void CalibrationDesk::onMotorCalibFrameReceived(uint canId, const QByteArray &data) {
    p.controller->handleFrame(canId, data);
}
