// Every signal connection of the main window, the received-frame hub and the
// transmit loggers. The two tables below are made in this order; within one
// signal, slots run in the order they were connected.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "advancedpidcontroller.h"
#include "canmanager.h"
#include "canprotocol.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "pidconfigpage.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

// First group: page requests, made right after the pages exist.
void MainWindow::makePageConnections() {
    /* 1 */ connect(monitorPage, &MonitorPage::sendFrame, this, &MainWindow::writeAndLogFrame);
    /* 39 */ connect(pidConfigPage, &PIDConfigPage::readRequested, this,
                     &MainWindow::onPidReadRequested);
    /* 40 */ connect(motorController, &MotorController::currentPIDReceived, this,
                     &MainWindow::onCurrentPIDReceived);
    /* 41 */ connect(pidConfigPage, &PIDConfigPage::writeRequested, this,
                     &MainWindow::onPidWriteRequested);
    /* 42 */ connect(pidConfigPage, &PIDConfigPage::saveRequested, motorController,
                     &MotorController::savePIDToFlash);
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
                     &MainWindow::writeCurrentPID);
    /* 52 */ connect(
        advancedPidController, &AdvancedPIDController::velocityPIDReceived, this,
        [this](bool ok, const CanProtocol::AdvancedPIDParams &p) { fillAdvancedCard(0, ok, p); });
    /* 53 */ connect(
        advancedPidController, &AdvancedPIDController::positionPIDReceived, this,
        [this](bool ok, const CanProtocol::AdvancedPIDParams &p) { fillAdvancedCard(1, ok, p); });
    /* 54 */ connect(
        advancedPidController, &AdvancedPIDController::unitPositionPIDReceived, this,
        [this](bool ok, const CanProtocol::AdvancedPIDParams &p) { fillAdvancedCard(2, ok, p); });
}

// Second group: the window's own controls, the link and the controller results.
void MainWindow::makeWindowConnections() {
    /*  1 */ connect(ui->btnConnect, &QPushButton::clicked, this, &MainWindow::onConnect);
    /*  2 */ connect(ui->btnDisconnect, &QPushButton::clicked, this,
                     &MainWindow::onDisconnectClicked);
    /*  3 */ connect(ui->navList, &QListWidget::currentRowChanged, this, &MainWindow::onNavChanged);
    /*  4 */ connect(pollTimer, &QTimer::timeout, this, &MainWindow::onPoll);
    /* 4+ */ connect(canManager, &CanManager::framesWaiting, this, &MainWindow::onFramesWaiting);
    /*  5 */ connect(fpsTimer, &QTimer::timeout, this, &MainWindow::updateFps);
    /*  6 */ connect(canManager, &CanManager::connected, this, &MainWindow::onLinkUp);
    /*  7 */ connect(canManager, &CanManager::disconnected, this, &MainWindow::onLinkDown);
    /*  8 */ connect(canManager, &CanManager::errorOccurred, this, &MainWindow::onError);
    /*  9 */ connect(canManager, &CanManager::frameReceived, this, &MainWindow::collectScanReply);
    /* 10 */ connect(scanTimer, &QTimer::timeout, this, &MainWindow::onScanTimeout);
    /* 11 */ connect(ui->btnScanId, &QPushButton::clicked, this, &MainWindow::onScanDeviceId);
    /* 12 */ connect(ui->btnConnectMotor, &QPushButton::clicked, this, &MainWindow::onConnectMotor);
    /* 13 */ connect(ui->cbNodeId, &QComboBox::currentIndexChanged, this,
                     &MainWindow::onNodeIdChanged);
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
    /* 44 */ connect(advancedPidController, &AdvancedPIDController::frameSent, this,
                     &MainWindow::logSentFrame);
    /* 45 */ connect(canManager, &CanManager::frameReceived, this, &MainWindow::onFrameHub);
}

void MainWindow::onFrameHub(uint canId, const QByteArray &data) {
    motorController->parseResponse(canId, data);
    advancedPidController->handleResponse(canId, data);
    if (canId == CanProtocol::replyId(devId))
        handleServiceReply(data);
}

void MainWindow::logSentFrame(uint canId, const QByteArray &data) {
    monitorPage->appendLog(QStringLiteral("TX"), canId, data);
}

void MainWindow::writeAndLogFrame(uint canId, const QByteArray &data) {
    canManager->sendFrame(canId, false, data);
    logSentFrame(canId, data);
}
