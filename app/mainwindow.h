// The main window: owns the CAN link, the motor controllers and the pages, and
// routes every frame and every page request between them.
//
// Its implementation is split by concern:
//   mainwindow.cpp          construction, layout, styles, navigation, shutdown
//   mainwindow_link.cpp     connect/disconnect, polling, frame rate, scan, motor selection
//                           (forwarded to LinkDesk)
//   mainwindow_routing.cpp  the connection tables, the received-frame hub, transmit loggers
//   mainwindow_calibration.cpp the production calibration run (forwarded to CalibrationDesk)
//   mainwindow_control.cpp  the control page's results (ControlDesk), identifier change
// Desks own whole concerns: ServicesDesk the shell's service requests and
// their replies, MonitorDesk the monitor page's results and the identifier
// change request, TraceDesk the bus traces of the CAN log page and TransmitDesk
// its transmit list, PidDesk the PID page, UpgradeDesk the information page,
// BusHealthDesk the bus state and load in the top bar; the window's slots
// forward to them.
// The window holds no bytes: frames are built and decoded in protocol/.
#pragma once

#include "canprotocol.h"
#include "pcanbasic.h"
#include "piddesk.h"
#include "upgradedesk.h"

#include <QByteArray>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;
class ReentrantTimer;
class CanManager;
class LinkSwitch;
class QtCanLink;
class ReceivePacer;
class MotorController;
class AdvancedPIDController;
class BootloaderController;
class CalibrationController;
class CalibrationDesk;
class LinkDesk;
class ScanController;
class MonitorPage;
class LogPage;
class PIDConfigPage;
class CalibrationPage;
class MotorInfoPage;
class MotorControlPage;
class RealtimeLoop;
class BusHealthDesk;
class ControlDesk;
class ControllerSettingsPage;
class ModelIdentPage;
class ServicesDesk;
class MonitorDesk;
class TraceDesk;
class ConfigDesk;
class TransmitDesk;

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    // Connection, polling and motor discovery (mainwindow_link.cpp).
    void onConnect();
    void onError(QString msg);
    void onPoll();
    void updateFps();
    void onScanDeviceId();
    void onScanTimeout();
    void onConnectMotor();
    void onNodeIdChanged(int index);
    void queryAllMotorParams();
    void onMotorDisconnected();

    // Firmware upgrade (UpgradeDesk).
    void onUpgradeProgress(int percentage, QString message) {
        upgradeDesk->showProgress(percentage, message);
    }
    void onUpgradeCompleted(bool success, QString message) {
        upgradeDesk->showCompleted(success, message);
    }

    // Navigation (mainwindow.cpp).
    void onNavChanged(int row);

    // Advanced PID results (PidDesk).
    void onVelocityAdvancedPIDSet(bool success, QString message) {
        pidDesk->showSet(PIDLoop::Velocity, success, message);
    }
    void onPositionSingleAdvancedPIDSet(bool success, QString message) {
        pidDesk->showSet(PIDLoop::UnitPosition, success, message);
    }
    void onPositionTripleAdvancedPIDSet(bool success, QString message) {
        pidDesk->showSet(PIDLoop::Position, success, message);
    }
    void onVelocityAdvancedPIDReceived(bool success, CanProtocol::AdvancedPIDParams params,
                                       QString message) {
        pidDesk->showRead(PIDLoop::Velocity, success, params, message);
    }
    void onPositionSingleAdvancedPIDReceived(bool success, CanProtocol::AdvancedPIDParams params,
                                             QString message) {
        pidDesk->showRead(PIDLoop::UnitPosition, success, params, message);
    }
    void onPositionTripleAdvancedPIDReceived(bool success, CanProtocol::AdvancedPIDParams params,
                                             QString message) {
        pidDesk->showRead(PIDLoop::Position, success, params, message);
    }
    // Motor control results and the identifier change (mainwindow_control.cpp).
    void onMotorEnabled(bool success);
    void onMotorDisabled(bool success);
    void onVersionReceived(QString version);
    void onControlModeSet(bool success);
    void onPIDParamsSet(bool success);
    void onLimitsSet(bool success);
    void onLimitsSaved(bool success);
    void onOperationCompleted(bool success, QString desc);
    void onDeviceIdChanged(uchar oldDevId, uchar newDevId);

    // Production calibration (mainwindow_calibration.cpp).
    void startMotorCalibration(uint8_t productCode, uint8_t month, uint8_t day, uint16_t count);
    void stopMotorCalibration();
    void sendProductionCalibCmd();
    void onMotorCalibFrameReceived(uint canId, QByteArray data);

private:
    // mainwindow.cpp
    void buildForm();
    void createPages();
    void applyStyles();
    void makeDesks(); // after both connection tables

    // mainwindow_link.cpp
    void onDisconnectClicked();
    void onLinkUp();
    void onLinkSilenceTimeout();
    void onLinkDown();
    void onFramesWaiting();
    void setSelectedDevId(uint8_t id);
    LinkDesk *linkDesk = nullptr;
    ScanController *scanController = nullptr; // made at its place among the frames' consumers

    // mainwindow_routing.cpp
    void makePageConnections();   // first group, right after the pages exist
    void makeWindowConnections(); // second group, in table order, hub last
    void onFrameHub(uint canId, const QByteArray &data);
    void logSentFrame(uint canId, const QByteArray &data);
    void writeAndLogFrame(uint canId, const QByteArray &data);

    Ui::MainWindow *ui = nullptr;
    CanManager *canManager = nullptr;
    QtCanLink *qtCanLink = nullptr;
    LinkSwitch *link = nullptr; // the one every controller holds: either of the two
    MotorController *motorController = nullptr;
    AdvancedPIDController *advancedPidController = nullptr;
    BootloaderController *bootloaderController = nullptr;

    MonitorPage *monitorPage = nullptr;
    LogPage *logPage = nullptr;
    PIDConfigPage *pidConfigPage = nullptr;
    CalibrationPage *calibrationPage = nullptr;
    MotorInfoPage *motorInfoPage = nullptr;
    MotorControlPage *motorControlPage = nullptr;
    ControllerSettingsPage *controllerSettingsPage = nullptr;
    ModelIdentPage *modelIdentPage = nullptr;

    QTimer *pollTimer = nullptr;
    ReceivePacer *receivePacer = nullptr;
    QTimer *fpsTimer = nullptr;
    QTimer *silenceTimer = nullptr; // 2 s after the link comes up

    // Kept by the link desk, read by every concern.
    bool canConnected = false;
    uint8_t devId = 1;

    ServicesDesk *servicesDesk = nullptr;

    // mainwindow_calibration.cpp
    void onCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                     uint16_t count);
    CalibrationController *calibrationController = nullptr;
    CalibrationDesk *calibrationDesk = nullptr;

    // The PID page (PidDesk); `card` is the page's card number.
    PidDesk *pidDesk = nullptr;
    void onPidReadRequested(int card) { pidDesk->readRequested(card); }
    void onPidWriteRequested(int card) { pidDesk->writeRequested(card); }
    void onPidReadAll() { pidDesk->readAll(); }
    void startWriteAll() { pidDesk->startWriteAll(); }
    void writeAllCommandEnded(uint8_t func, const QString &why) {
        pidDesk->commandEnded(func, why);
    }
    void onCurrentPIDReceived(float kp, float ki, float) { pidDesk->currentPIDReceived(kp, ki); }
    void onPidSaved(bool success, int index) { pidDesk->pidSaved(success, index); }
    void fillAdvancedCard(PIDLoop loop, bool success,
                          const CanProtocol::AdvancedPIDParams &params) {
        pidDesk->fillCard(loop, success, params);
    }
    // mainwindow_control.cpp
    static constexpr int kMissingReplyShownMs = 5000;
    static QString commandName(uint8_t func);
    void showMissingReply(uint8_t devId, uint8_t func, uint canId, const QByteArray &data);
    void showResultBox(bool success, const QString &done, const QString &failed);
    void selectNodeItem(uint8_t id);
    void showSelectionOnPages(uint8_t id);
    RealtimeLoop *realtimeLoop = nullptr;
    ControlDesk *controlDesk = nullptr;
    // The information page (UpgradeDesk).
    UpgradeDesk *upgradeDesk = nullptr;
    void onStartUpgradeRequested(const QString &binFilePath) {
        upgradeDesk->startRequested(binFilePath, canConnected, devId);
    }
    void onCancelUpgradeRequested() { upgradeDesk->cancelRequested(); }
    void showVersionOnInfoPage(const QString &version) { upgradeDesk->showVersion(version); }
    void showOperationOnInfoPage(bool success, const QString &description) {
        upgradeDesk->showOperation(success, description);
    }
    void confirmFactoryReset() { upgradeDesk->confirmFactoryReset(devId); }
    MonitorDesk *monitorDesk = nullptr;
    TraceDesk *traceDesk = nullptr;
    ConfigDesk *configDesk = nullptr; // configuration backup and restore
    TransmitDesk *transmitDesk = nullptr;
    BusHealthDesk *busHealthDesk = nullptr;

    friend class MainWindowProbe; // tests read the shell state through this
};
