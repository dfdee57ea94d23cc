// Every signal connection of the main window, the received-frame hub and the
// transmit loggers. The two tables below are made in this order; within one
// signal, slots run in the order they were connected.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "calibrationpage.h"
#include "canmanager.h"
#include "canprotocol.h"
#include "controldesk.h"
#include "controllersettingspage.h"
#include "linkswitch.h"
#include "logpage.h"
#include "messageboxes.h"
#include "modelidentpage.h"
#include "monitordesk.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorinfopage.h"
#include "pidconfigpage.h"
#include "receivepacer.h"
#include "scancontroller.h"
#include "servicesdesk.h"
#include "tracedesk.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

// First group: page requests, made right after the pages exist.
void MainWindow::makePageConnections() {
    /* 1 */ connect(monitorPage, &MonitorPage::sendFrame, this, &MainWindow::writeAndLogFrame);
    /* 2 */ connect(calibrationPage, &CalibrationPage::zeroCalibrationRequested, servicesDesk,
                    &ServicesDesk::onZeroCalibrationRequested);
    /* 3 */ connect(monitorPage, &MonitorPage::requestSetDeviceIdNew, monitorDesk,
                    &MonitorDesk::onSetDeviceIdNew);
    /* 4 */ connect(monitorPage, &MonitorPage::requestSetSpeedAccelLimit, motorController,
                    &MotorController::setSpeedAccelLimit);
    /* 5 */ connect(monitorPage, &MonitorPage::requestQuerySpeedAccelLimit, motorController,
                    &MotorController::querySpeedAccelLimit);
    /* 6 */ connect(monitorPage, &MonitorPage::requestSaveSpeedAccelLimit, motorController,
                    &MotorController::saveLimits);
    /* 7 */ connect(monitorPage, &MonitorPage::requestSetTorqueLimit12bit, motorController,
                    &MotorController::setTorqueLimit12bit);
    /* 8 */ connect(monitorPage, &MonitorPage::requestQueryTorqueLimit12bit, motorController,
                    &MotorController::queryTorqueLimit12bit);
    /* 9 */ connect(monitorPage, &MonitorPage::requestSaveTorqueLimit, motorController,
                    &MotorController::saveTorqueLimit);
    /* 10 */ connect(motorInfoPage, &MotorInfoPage::requestQueryVersion, motorController,
                     &MotorController::queryVersion);
    /* 11 */ connect(monitorPage, &MonitorPage::requestQueryMotorParams, this,
                     &MainWindow::queryAllMotorParams);
    /* 12 */ connect(monitorPage, &MonitorPage::requestSetMaxVelocity, motorController,
                     &MotorController::setMaxVelocity);
    /* 13 */ connect(monitorPage, &MonitorPage::requestQueryMaxVelocity, motorController,
                     &MotorController::queryMaxVelocity);
    /* 14 */ connect(motorInfoPage, &MotorInfoPage::requestStartUpgrade, this,
                     &MainWindow::onStartUpgradeRequested);
    /* 15 */ connect(motorInfoPage, &MotorInfoPage::requestCancelUpgrade, this,
                     &MainWindow::onCancelUpgradeRequested);
    /* 16 */ connect(motorInfoPage, &MotorInfoPage::requestEraseUserParams, this,
                     &MainWindow::confirmFactoryReset);
    /* 17 */ connect(motorController, &MotorController::versionReceived, this,
                     &MainWindow::showVersionOnInfoPage);
    /* 18 */ connect(motorController, &MotorController::operationCompleted, this,
                     &MainWindow::showOperationOnInfoPage);
    /* 19-38 */ controlDesk->connectPage(); // the control page and real-time control
    /* 39 */ connect(pidConfigPage, &PIDConfigPage::readRequested, this,
                     &MainWindow::onPidReadRequested);
    /* 40 */ connect(motorController, &MotorController::currentPIDReceived, this,
                     &MainWindow::onCurrentPIDReceived);
    /* 41 */ connect(pidConfigPage, &PIDConfigPage::writeRequested, this,
                     &MainWindow::onPidWriteRequested);
    /* 42 */ connect(pidConfigPage, &PIDConfigPage::saveRequested, motorController,
                     [this](int card) {
                         // controlLoopAt gives an empty optional for a card number that has no
                         // loop; the request then ends here and no save command is issued. The
                         // loop passed on is a ControlLoop, the type savedLoopName is indexed by,
                         // not the selector of the advanced loops.
                         if (const std::optional<ControlLoop> loop = controlLoopAt(card))
                             motorController->savePIDToFlash(*loop);
                     });
    /* 43 */ connect(motorController, &MotorController::pidSaved, this, &MainWindow::onPidSaved);
    /* 44 */ connect(pidConfigPage, &PIDConfigPage::requestSetVelocityAdvancedPID,
                     advancedPidController, &AdvancedPIDController::writeVelocityPID);
    /* 45 */ connect(pidConfigPage, &PIDConfigPage::requestSetPositionSingleAdvancedPID,
                     advancedPidController, &AdvancedPIDController::writeUnitPositionPID);
    /* 46 */ connect(pidConfigPage, &PIDConfigPage::requestSetPositionTripleAdvancedPID,
                     advancedPidController, &AdvancedPIDController::writePositionPID);
    /* 47 */ connect(pidConfigPage, &PIDConfigPage::requestReadVelocityAdvancedPID,
                     advancedPidController, &AdvancedPIDController::readVelocityPID);
    /* 48 */ connect(pidConfigPage, &PIDConfigPage::requestReadPositionSingleAdvancedPID,
                     advancedPidController, &AdvancedPIDController::readUnitPositionPID);
    /* 49 */ connect(pidConfigPage, &PIDConfigPage::requestReadPositionTripleAdvancedPID,
                     advancedPidController, &AdvancedPIDController::readPositionPID);
    /* 50 */ connect(pidConfigPage, &PIDConfigPage::readAllRequested, this,
                     &MainWindow::onPidReadAll);
    /* 51 */ connect(pidConfigPage, &PIDConfigPage::writeAllRequested, this,
                     &MainWindow::startWriteAll);
    /* 52 */ connect(advancedPidController, &AdvancedPIDController::velocityPIDReceived, this,
                     [this](bool ok, const CanProtocol::AdvancedPIDParams &p) {
                         // Takes only the first two values of the signal, which Qt allows; the
                         // message is left to the second connection of the same signal, window
                         // connection 37. That one writes the debug line or shows the failure box,
                         // while this one just fills the card and does nothing when ok is false.
                         fillAdvancedCard(PIDLoop::Velocity, ok, p);
                     });
    /* 53 */ connect(advancedPidController, &AdvancedPIDController::positionPIDReceived, this,
                     [this](bool ok, const CanProtocol::AdvancedPIDParams &p) {
                         // The position loop of the advanced controller is the triple loop on the
                         // page: window connection 38 takes this same signal to
                         // onPositionTripleAdvancedPIDReceived. The selector has to agree with the
                         // cases of fillAdvancedCard, where 1 is the triple card.
                         fillAdvancedCard(PIDLoop::Position, ok, p);
                     });
    /* 54 */ connect(advancedPidController, &AdvancedPIDController::unitPositionPIDReceived, this,
                     [this](bool ok, const CanProtocol::AdvancedPIDParams &p) {
                         // The unit position loop is the page's single-loop card. fillAdvancedCard
                         // reaches that card by its default branch, so a selector other than 0 or
                         // 1 ends up there.
                         fillAdvancedCard(PIDLoop::UnitPosition, ok, p);
                     });
    /* 55 */ connect(controllerSettingsPage, &ControllerSettingsPage::requestReadVariablePID,
                     servicesDesk, &ServicesDesk::readVariablePID);
    /* 56 */ connect(controllerSettingsPage, &ControllerSettingsPage::requestWriteVariablePID,
                     servicesDesk, &ServicesDesk::writeVariablePID);
    /* 57 */ connect(controllerSettingsPage, &ControllerSettingsPage::requestReadSlidingMode,
                     servicesDesk, &ServicesDesk::readSlidingMode);
    /* 58 */ connect(controllerSettingsPage, &ControllerSettingsPage::requestWriteSlidingMode,
                     servicesDesk, &ServicesDesk::writeSlidingMode);
    /* 59 */ connect(controllerSettingsPage, &ControllerSettingsPage::requestConfigFilter,
                     servicesDesk, &ServicesDesk::configFilter);
    /* 60 */ connect(controllerSettingsPage, &ControllerSettingsPage::requestConfigFilterNum,
                     servicesDesk, &ServicesDesk::configFilterNum);
    /* 61 */ connect(modelIdentPage, &ModelIdentPage::requestConfigSweep, servicesDesk,
                     &ServicesDesk::configSweep);
    /* 62 */ connect(modelIdentPage, &ModelIdentPage::requestEnableSweep, servicesDesk,
                     &ServicesDesk::enableSweep);
    /* 63 */ connect(calibrationPage, &CalibrationPage::motorCalibrationStartRequested, this,
                     &MainWindow::onCalibrationStartRequested);
    /* 64 */ connect(calibrationPage, &CalibrationPage::motorCalibrationAbortRequested, this,
                     &MainWindow::stopMotorCalibration);
    /* 65 */ connect(calibrationPage, &CalibrationPage::gearAgingTestRequested, servicesDesk,
                     &ServicesDesk::onGearAgingTestRequested);
}

// Second group: the window's own controls, the link and the controller results.
void MainWindow::makeWindowConnections() {
    /*  1 */ connect(ui->btnConnect, &QPushButton::clicked, this, &MainWindow::onConnect);
    /*  2 */ connect(ui->btnDisconnect, &QPushButton::clicked, this,
                     &MainWindow::onDisconnectClicked);
    /*  3 */ connect(ui->navList, &QListWidget::currentRowChanged, this, &MainWindow::onNavChanged);
    /*  4 */ connect(pollTimer, &QTimer::timeout, this, &MainWindow::onPoll);
    /* 4+ */ connect(link, &LinkSwitch::framesWaiting, this, &MainWindow::onFramesWaiting);
    /* 4+ */ connect(receivePacer, &ReceivePacer::drainDue, this, &MainWindow::onFramesWaiting);
    /*  5 */ connect(fpsTimer, &QTimer::timeout, this, &MainWindow::updateFps);
    /*  6 */ connect(link, &LinkSwitch::connected, this, &MainWindow::onLinkUp);
    /*  7 */ connect(link, &LinkSwitch::disconnected, this, &MainWindow::onLinkDown);
    /*  8 */ connect(link, &LinkSwitch::errorOccurred, this, &MainWindow::onError);
    // The scan takes the frames from here on: after the real-time handler, before the hub.
    /*  9 */ scanController = new ScanController(link, this);
    /* 10 */ connect(scanController, &ScanController::finished, this, &MainWindow::onScanTimeout);
    /* 10+ */ connect(silenceTimer, &QTimer::timeout, this, &MainWindow::onLinkSilenceTimeout);
    /* 11 */ connect(ui->btnScanId, &QPushButton::clicked, this, &MainWindow::onScanDeviceId);
    /* 12 */ connect(ui->btnConnectMotor, &QPushButton::clicked, this, &MainWindow::onConnectMotor);
    /* 13 */ connect(ui->cbNodeId, &QComboBox::currentIndexChanged, this,
                     &MainWindow::onNodeIdChanged);
    /* 14 */ connect(motorController, &MotorController::motorEnabled, this,
                     &MainWindow::onMotorEnabled);
    /* 15 */ connect(motorController, &MotorController::motorDisabled, this,
                     &MainWindow::onMotorDisabled);
    /* 16 */ connect(motorController, &MotorController::versionReceived, this,
                     &MainWindow::onVersionReceived);
    /* 17 */ connect(motorController, &MotorController::polePairsReceived, monitorPage,
                     &MonitorPage::showPolePairs);
    /* 18 */ connect(motorController, &MotorController::resistanceReceived, monitorPage,
                     &MonitorPage::showResistance);
    /* 19 */ connect(motorController, &MotorController::inductanceReceived, monitorPage,
                     &MonitorPage::showInductance);
    /* 20 */ connect(motorController, &MotorController::ktReceived, monitorDesk,
                     &MonitorDesk::onKtReceived);
    /* 21 */ connect(motorController, &MotorController::gearRatioReceived, monitorPage,
                     &MonitorPage::showGearRatio);
    /* 22 */ connect(motorController, &MotorController::maxVelocitySet, monitorDesk,
                     &MonitorDesk::onMaxVelocitySet);
    /* 23 */ connect(motorController, &MotorController::maxVelocityReceived, monitorDesk,
                     &MonitorDesk::onMaxVelocityReceived);
    /* 24 */ connect(motorController, &MotorController::speedAccelLimitReceived, monitorPage,
                     &MonitorPage::showSpeedAccelLimit);
    /* 25 */ connect(motorController, &MotorController::torqueLimit12bitReceived, monitorPage,
                     &MonitorPage::showTorqueLimit12bit);
    /* 26 */ connect(motorController, &MotorController::torqueLimit12bitSet, monitorDesk,
                     &MonitorDesk::onTorqueLimit12bitSet);
    /* 27 */ connect(motorController, &MotorController::torqueLimitSaved, monitorDesk,
                     &MonitorDesk::onTorqueLimitSaved);
    /* 28 */ connect(motorController, &MotorController::controlModeSet, this,
                     &MainWindow::onControlModeSet);
    /* 29 */ connect(motorController, &MotorController::pidParamsSet, this,
                     &MainWindow::onPIDParamsSet);
    /* 30 */ connect(motorController, &MotorController::limitsSet, this, &MainWindow::onLimitsSet);
    /* 31 */ connect(motorController, &MotorController::limitsSaved, this,
                     &MainWindow::onLimitsSaved);
    /* 32 */ connect(motorController, &MotorController::operationCompleted, this,
                     &MainWindow::onOperationCompleted);
    /* 33 */ connect(motorController, &MotorController::deviceIdChanged, this,
                     &MainWindow::onDeviceIdChanged);
    // An unanswered command gets a status bar text and a CAN log line, and showMissingReply then
    // passes the function code to writeAllCommandEnded. That last step lets a write-all go on to
    // the speed card when the motor does not answer the current card's write.
    connect(motorController, &MotorController::replyMissing, this, &MainWindow::showMissingReply);
    // A command that never left gets no status text or log line from this connection; only a
    // running write-all is told. Without it the run would stay at step 0 after an unsent
    // current-loop write, and startWriteAll would return at once on each later request.
    connect(motorController, &MotorController::commandNotSent, this, [this](uint8_t, uint8_t func) {
        // Function codes other than CurrentPid are ignored by the callee. For the current card
        // this text becomes the reason in the closing box, as in "电流环 PI（未发送）".
        writeAllCommandEnded(func, QStringLiteral("未发送"));
    });
    /* 34 */ connect(advancedPidController, &AdvancedPIDController::velocityPIDSet, this,
                     &MainWindow::onVelocityAdvancedPIDSet);
    /* 35 */ connect(advancedPidController, &AdvancedPIDController::positionPIDSet, this,
                     &MainWindow::onPositionTripleAdvancedPIDSet);
    /* 36 */ connect(advancedPidController, &AdvancedPIDController::unitPositionPIDSet, this,
                     &MainWindow::onPositionSingleAdvancedPIDSet);
    /* 37 */ connect(advancedPidController, &AdvancedPIDController::velocityPIDReceived, this,
                     &MainWindow::onVelocityAdvancedPIDReceived);
    /* 38 */ connect(advancedPidController, &AdvancedPIDController::positionPIDReceived, this,
                     &MainWindow::onPositionTripleAdvancedPIDReceived);
    /* 39 */ connect(advancedPidController, &AdvancedPIDController::unitPositionPIDReceived, this,
                     &MainWindow::onPositionSingleAdvancedPIDReceived);
    /* 40 */ connect(bootloaderController, &BootloaderController::upgradeProgress, this,
                     &MainWindow::onUpgradeProgress);
    /* 41 */ connect(bootloaderController, &BootloaderController::upgradeCompleted, this,
                     &MainWindow::onUpgradeCompleted);
    /* 42 */ connect(bootloaderController, &BootloaderController::motorDisconnected, this,
                     &MainWindow::onMotorDisconnected);
    /* 43 */ connect(bootloaderController, &BootloaderController::frameSent, this,
                     &MainWindow::logSentFrame);
    /* 44 */ connect(advancedPidController, &AdvancedPIDController::frameSent, this,
                     &MainWindow::logSentFrame);
    /* 45 */ connect(link, &LinkSwitch::frameReceived, this, &MainWindow::onFrameHub);
}

// Offers each frame to four handlers in a fixed order. None of them returns a verdict here, so a
// frame taken by one still reaches the others, and each handler has to recognise its own replies
// and let the rest pass. A new handler added here sees the replies meant for the others too.
void MainWindow::onFrameHub(uint canId, const QByteArray &data) {
    // If pidParamsSet is emitted during this call, a running write-all leaves step 0 and calls
    // writeVelocityPID before the advanced controller is given this same frame. The reply to the
    // current-loop write can therefore reach handleResponse with a speed write already begun.
    motorController->parseResponse(canId, data);
    // Results of the advanced loops start here: a set result may move write-all to its next card,
    // a read result fills a card.
    advancedPidController->handleResponse(canId, data);
    // Gets the frames outside an upgrade as well; the hub keeps no upgrade state and does not
    // choose between normal operation and the bootloader.
    bootloaderController->handleResponse(canId, data);
    servicesDesk->handleFrame(canId, data);
}

// Common end of three paths: frames reported by the bootloader controller, frames reported by the
// advanced PID controller, and frames the window writes itself. The two controllers report through
// frameSent, connections 43 and 44, so their frames are only logged here and not written again.
void MainWindow::logSentFrame(uint canId, const QByteArray &data) {
    monitorPage->appendLog(QStringLiteral("TX"), canId, data);
}

// For frames the window sends itself, such as those of the monitor page's sendFrame signal,
// connection 1, and the identifier change in onSetDeviceIdNew. It writes directly to the link and
// does not pass through a controller, so no controller is told by this call to expect a reply.
void MainWindow::writeAndLogFrame(uint canId, const QByteArray &data) {
    link->sendFrame(canId, false, data);
    // Logged by a direct call because no frameSent signal reports this write. The line follows
    // without a check of the outcome, so a TX entry records that the frame was handed to the link,
    // not that it reached the motor.
    logSentFrame(canId, data);
}
