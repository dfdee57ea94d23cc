// Every signal connection of the main window, the received-frame hub and the
// transmit loggers. The two tables below are made in this order; within one
// signal, slots run in the order they were connected.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "bootloadercontroller.h"
#include "canmanager.h"
#include "canprotocol.h"
#include "messageboxes.h"
#include "monitorpage.h"
#include "motorcontroller.h"
#include "motorinfopage.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

// First group: page requests, made right after the pages exist.
void MainWindow::makePageConnections() {
    /* 1 */ connect(monitorPage, &MonitorPage::sendFrame, this, &MainWindow::writeAndLogFrame);
    /* 10 */ connect(motorInfoPage, &MotorInfoPage::requestQueryVersion, motorController,
                     &MotorController::queryVersion);
    /* 14 */ connect(motorInfoPage, &MotorInfoPage::requestStartUpgrade, this,
                     &MainWindow::onStartUpgradeRequested);
    /* 15 */ connect(motorInfoPage, &MotorInfoPage::requestCancelUpgrade, this,
                     &MainWindow::onCancelUpgradeRequested);
    /* 16 */ connect(motorInfoPage, &MotorInfoPage::requestEraseUserParams, motorController,
                     &MotorController::eraseUserParams);
    /* 17 */ connect(motorController, &MotorController::versionReceived, this,
                     &MainWindow::showVersionOnInfoPage);
    /* 18 */ connect(motorController, &MotorController::operationCompleted, this,
                     &MainWindow::showOperationOnInfoPage);
}

// Second group: the window's own controls, the link and the controller results.
void MainWindow::makeWindowConnections() {
    /*  1 */ connect(ui->btnConnect, &QPushButton::clicked, this, &MainWindow::onConnect);
    /*  2 */ connect(ui->btnDisconnect, &QPushButton::clicked, this,
                     &MainWindow::onDisconnectClicked);
    /*  3 */ connect(ui->navList, &QListWidget::currentRowChanged, this, &MainWindow::onNavChanged);
    /*  4 */ connect(pollTimer, &QTimer::timeout, this, &MainWindow::onPoll);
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
    /* 40 */ connect(bootloaderController, &BootloaderController::upgradeProgress, this,
                     &MainWindow::onUpgradeProgress);
    /* 41 */ connect(bootloaderController, &BootloaderController::upgradeCompleted, this,
                     &MainWindow::onUpgradeCompleted);
    /* 42 */ connect(bootloaderController, &BootloaderController::motorDisconnected, this,
                     &MainWindow::onMotorDisconnected);
    /* 43 */ connect(bootloaderController, &BootloaderController::frameSent, this,
                     &MainWindow::logSentFrame);
    /* 45 */ connect(canManager, &CanManager::frameReceived, this, &MainWindow::onFrameHub);
}

void MainWindow::onFrameHub(uint canId, const QByteArray &data) {
    motorController->parseResponse(canId, data);
    bootloaderController->handleResponse(canId, data);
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
