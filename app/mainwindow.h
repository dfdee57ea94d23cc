// The main window: owns the CAN link, the motor controllers and the pages, and
// routes every frame and every page request between them.
//
// Its implementation is split by concern:
//   mainwindow.cpp          construction, layout, styles, navigation, shutdown
//   mainwindow_link.cpp     connect/disconnect, polling, frame rate, scan, motor selection
//   mainwindow_routing.cpp  the connection tables, the received-frame hub, transmit loggers
//   mainwindow_services.cpp the shell's service requests and their replies
//   mainwindow_calibration.cpp the production calibration run
//   mainwindow_control.cpp  the motor control page, real-time control, identifier change
//   mainwindow_monitor.cpp  the monitor page's results and the identifier change request
//   mainwindow_trace.cpp    recording, export and opening of bus traces (CAN log page)
// The PID page (PidDesk) and the information page (UpgradeDesk) have desks of
// their own, which the window's slots forward to.
// The window holds no bytes: frames are built and decoded in protocol/.
#pragma once

#include "calibrationcodec.h"
#include "canprotocol.h"
#include "pcanbasic.h"
#include "piddesk.h"
#include "servicerequests.h"
#include "upgradedesk.h"

#include <QByteArray>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class ReentrantTimer;
class CanManager;
struct CanFrame;
class ReceivePacer;
class MotorController;
class AdvancedPIDController;
class BootloaderController;
class MonitorPage;
class LogPage;
class PIDConfigPage;
class CalibrationPage;
class MotorInfoPage;
class MotorControlPage;
class ControllerSettingsPage;
class ModelIdentPage;
class TraceRecorder;
class TraceLoader;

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

    // mainwindow_link.cpp
    void onDisconnectClicked();
    void onLinkUp();
    void onLinkSilenceTimeout();
    void onLinkDown();
    void onFramesWaiting();
    int drainFrames();
    void collectScanReply(uint canId, const QByteArray &data);
    void setSelectedDevId(uint8_t id);
    void showLinkState(bool up);
    void showIndicator(bool up);
    bool requireConnection();
    void storeStatusFrame(const QByteArray &data);
    void forgetEnableState();

    // mainwindow_routing.cpp
    void makePageConnections();   // first group, right after the pages exist
    void makeWindowConnections(); // second group, in table order, hub last
    void onFrameHub(uint canId, const QByteArray &data);
    void logSentFrame(uint canId, const QByteArray &data);
    void writeAndLogFrame(uint canId, const QByteArray &data);

    Ui::MainWindow *ui = nullptr;
    CanManager *canManager = nullptr;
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
    QTimer *scanTimer = nullptr;
    QTimer *silenceTimer = nullptr; // 2 s after the link comes up

    bool canConnected = false;
    // Unsigned so that they wrap at 32 bits without overflow; shown as signed.
    quint32 rxCount = 0;
    quint32 fpsCount = 0;
    quint32 rxAtLinkUp = 0;
    bool motorQueried = false; // "连接电机" has been pressed
    uint8_t devId = 1;
    bool scanning = false;
    std::unique_ptr<QSet<uint8_t>> scannedIds; // absent until the first scan

    // mainwindow_services.cpp
    enum class VariablePidAwaited { None, Read, Write };
    VariablePidAwaited variablePidAwaited = VariablePidAwaited::None;
    void showVariablePidReply(const ServiceRequests::VariablePidReply &reply);
    void handleServiceReply(const QByteArray &data);
    bool serviceAllowed();
    void sendServiceFrame(const QByteArray &data, bool logTx = true);
    QString serviceTarget() const;
    void onZeroCalibrationRequested(uint16_t uplmt, uint16_t downlmt);
    void onGearAgingTestRequested();
    void readVariablePID();
    void writeVariablePID(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt);
    void readSlidingMode();
    void writeSlidingMode(uint16_t amp, uint16_t bw);
    void configFilter(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw, float as);
    void configFilterNum(uint8_t num);
    void configSweep(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq, uint16_t prbsFreq);
    void enableSweep(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period);

    // mainwindow_calibration.cpp
    void onCalibrationStartRequested(uint8_t productCode, uint8_t month, uint8_t day,
                                     uint16_t count);
    void checkCalibTimeout();
    void endCalibration(bool success);
    CalibCodec::Run calibRun;
    ReentrantTimer *calibTimer = nullptr; // created at the first start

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
    void reportResult(const QString &desc, bool success);
    void showResultBox(bool success, const QString &done, const QString &failed);
    void selectNodeItem(uint8_t id);
    void showSelectionOnPages(uint8_t id);
    void writeRealtimeFrame(uint canId, const QByteArray &data);
    void storeRealtimeData(float position, float velocity, float torque, float mosTemp,
                           float windingTemp);
    void onRealtimeStarted(int controlMode, uchar nodeId);
    void onRealtimeStopped();
    void showControlPageWarning(QString title, QString text);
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
    // mainwindow_monitor.cpp
    void onSetDeviceIdNew(uchar newDevId);
    void onKtReceived(float kt);
    void onMaxVelocitySet(bool success, float vmaxRad_s);
    void onMaxVelocityReceived(float vmaxRad_s);
    void onTorqueLimit12bitSet(bool success);
    void onTorqueLimitSaved(bool success);
    // mainwindow_trace.cpp
    void recordReadFrame(const CanFrame &frame);
    void recordWrittenFrame(uint canId, bool extended, const QByteArray &data);
    void onStartRecordingRequested(const QString &path);
    void onStopRecordingRequested();
    void showRecordProgress();
    void endRecordingView();
    void onRecordingFinished(const QString &path, qint64 frames, qint64 bytes, qint64 dropped);
    void onRecordingFailed(const QString &path, qint64 frames, const QString &reason);
    void onExportRequested(const QString &path);
    void onOpenRequested(const QString &path);
    void onTraceLoaded();
    TraceRecorder *traceRecorder = nullptr;
    TraceLoader *traceLoader = nullptr;
    QTimer *recordStatusTimer = nullptr;

    friend class MainWindowProbe; // tests read the shell state through this
};
