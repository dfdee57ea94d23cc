// The link concern of the main window: choosing the adapter (a PCAN channel
// or a device of Qt's CAN bus module), opening and closing its channel, fetching and counting
// received frames, the frame rate, the device-identifier scan and the selection of one motor, whose
// parameters "连接电机" reads. The window's slots of this concern forward here.
#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>

class AdvancedPIDController;
class BootloaderController;
class CalibrationController;
class CanManager;
class MonitorPage;
class MotorController;
class MotorInfoPage;
class PIDConfigPage;
class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;
class ReceivePacer;
class ScanController;

class LinkSwitch;
class QtCanLink;

class LinkDesk : public QObject {
    Q_OBJECT

public:
    struct Parts {
        QWidget *window = nullptr; // the parent of its boxes
        QStatusBar *statusBar = nullptr;
        QPushButton *btnConnect = nullptr;
        QPushButton *btnDisconnect = nullptr;
        QLabel *lblDot = nullptr;
        QLabel *lblStatus = nullptr;
        QLabel *lblFps = nullptr;
        QComboBox *cbChannel = nullptr;
        QComboBox *cbBaud = nullptr;
        QComboBox *cbNodeId = nullptr;
        CanManager *canManager = nullptr;
        ReceivePacer *receivePacer = nullptr;
        QTimer *pollTimer = nullptr;
        QTimer *silenceTimer = nullptr;
        ScanController *scan = nullptr;
        MotorController *motorController = nullptr;
        AdvancedPIDController *advancedPidController = nullptr;
        BootloaderController *bootloaderController = nullptr;
        CalibrationController *calibrationController = nullptr;
        MonitorPage *monitorPage = nullptr;
        PIDConfigPage *pidConfigPage = nullptr;
        MotorInfoPage *motorInfoPage = nullptr;
        // The window's, which its other concerns read: written here only.
        bool *canConnected = nullptr;
        uint8_t *devId = nullptr;
        // The link every controller holds, and the second adapter behind it.
        LinkSwitch *link = nullptr;
        QtCanLink *qtLink = nullptr;
    };

    explicit LinkDesk(const Parts &parts, QObject *parent = nullptr);

    void onConnect();
    void onDisconnectClicked();
    void onError(const QString &msg);
    void onLinkUp();
    void onLinkDown();
    void onLinkSilenceTimeout();
    void onPoll();
    void onFramesWaiting();
    void updateFps();
    void onScanDeviceId();
    void onScanTimeout();
    void onNodeIdChanged(int index);
    void setSelectedDevId(uint8_t id);
    void onConnectMotor();
    void queryAllMotorParams();
    void onMotorDisconnected();

    quint32 rxCount() const { return rx; }

signals:
    // A motor is selected: the controllers and the PID page have it, the
    // pages of other concerns show it now, the loader and the information
    // page take it next.
    void motorSelected(uint8_t id);

private:
    void listQtDevices();
    void onChannelChanged(int index);
    bool connectQtDevice(const QString &name);
    int drainFrames();
    void storeStatusFrame(const QByteArray &data);
    void showLinkState(bool up);
    void showIndicator(bool up);
    bool requireConnection();
    void forgetEnableState();

    Parts p;
    int pcanChannels = 0; // the form's entries; the Qt module's devices follow
    // Unsigned so that they wrap at 32 bits without overflow; shown as signed.
    quint32 rx = 0;
    quint32 fpsCount = 0;
    quint32 rxAtLinkUp = 0;
    bool motorQueried = false; // "连接电机" has been pressed
};
