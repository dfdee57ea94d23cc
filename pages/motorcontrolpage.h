// The motor control page: the five control modes with their reference and
// gains, mode switch, enable and disable, and real-time control, in which a
// command frame of the selected mode leaves every 50 ms while the motor's
// feedback shows in the status panel and in three curves.
//
// The editable values live in the status model; the page reads them into its
// fields and writes edits back. It never touches the bus: it emits requests.
// Real-time control runs outside the page: the page asks for a run to start
// or stop, offers its mode and fields as they change, and shows what the run
// reports (started, stopped, each feedback frame).
#pragma once

#include "canprotocol.h"
#include "realtimeframes.h"
#include "samplestore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSaveFile;
class QTimer;
class RealtimeChart;

QT_BEGIN_NAMESPACE
namespace Ui {
class MotorControlPage;
}
QT_END_NAMESPACE

class MotorControlPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 100;

    explicit MotorControlPage(QWidget *parent = nullptr);
    ~MotorControlPage() override;

    // The motor real-time control drives; a running session is asked to stop
    // first when the target changes.
    void setNodeId(uint id);
    void setKt(float value);

    uint8_t currentNodeId() const { return nodeId; }
    float currentKt() const { return kt; }
    int currentControlMode() const { return controlMode; }
    // What a run reads each tick: the five fields of the current mode.
    RealtimeFrames::Fields currentFields() const;
    bool isRealtimeActive() const { return realtimeActive; }
    bool hasFeedback() const { return feedbackValid; }
    RealtimeChart *curves() const { return chart; }
    const SampleStore &keptSamples() const { return samples; }

    // Asks for the file an export writes (empty: cancelled); by default the
    // save dialog, replaced by tests.
    using SaveFileChooser = std::function<QString(QWidget *parent, const QString &caption,
                                                  const QString &suggested, const QString &filter)>;
    void setSaveFileChooser(SaveFileChooser chooser) { chooseSaveFile = std::move(chooser); }
    // Milliseconds since the run started, stamped on each kept sample; by
    // default a clock started with the run, replaced by tests.
    void setRunClock(std::function<qint64()> clock) { runElapsedMs = std::move(clock); }

signals:
    void requestSetControlMode(CanProtocol::ControlMode mode);
    void requestMotorEnable(bool enable);
    // Real-time control: start a run, stop it, and what its commands carry
    // whenever the mode, a field or kt changes.
    void requestRealtimeStart(int controlMode, uchar nodeId, RealtimeFrames::Fields fields,
                              float kt);
    void requestRealtimeStop();
    void realtimeInputChanged(int controlMode, RealtimeFrames::Fields fields, float kt);
    void realtimeDataUpdated(float position, float velocity, float torque, float mosTemp,
                             float windingTemp);
    void realtimeControlStarted(int controlMode, uchar nodeId);
    void realtimeControlStopped();
    // A warning box for the window to show, parented to this page.
    void warningRequested(QString title, QString text);

    // Declared for the window's routing; the page does not emit them. The
    // real-time commands are written by the run itself.
    void requestSendRealtimeCmd(uint canId, QByteArray data);
    void requestSetDeviceId(uchar devId);
    void requestSetCurrentPID(CurrentPID_t pid);
    void requestSetVelocityPID(VelocityPID_t pid);
    void requestSetPositionSinglePID(PositionSinglePID_t pid);
    void requestSetPositionTriplePID(PositionTriplePID_t pid);
    void requestSetVelocityAdvancedPID(CanProtocol::AdvancedPIDParams params);
    void requestSetPositionSingleAdvancedPID(CanProtocol::AdvancedPIDParams params);
    void requestSetPositionTripleAdvancedPID(CanProtocol::AdvancedPIDParams params);
    void requestSetRefCurrent(float current);
    void requestSetRefVelocity(float velocity);
    void requestSetRefPosition(float position);
    void requestQueryVersion();
    void requestSetLimits(LimitsParams_t limits);
    void requestSaveLimits();
    void requestSetDeviceIdNew(uchar devId);
    void requestSetSpeedLimit(float rpm);
    void requestSetAccelLimit(float rpm_s);
    void requestSetTorqueLimit(float mnm);
    void requestReadAllParams();

public slots:
    void onOperationSuccess(QString desc);
    void onOperationFailed(QString desc);
    void onModeTabChanged(int modeId);
    void enableRealtimeControl();
    void disableRealtimeControl();
    // What the run reports.
    void showRealtimeStarted(int mode, uchar node);
    void showRealtimeStopped();
    // `setpoint`: what the command the frame answers asked for; NaN: none of this run.
    void showRealtimeFeedback(RealtimeFrames::Feedback feedback, float setpoint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void configureFields();
    void fitValueLabel(QLabel *label);
    void showValue(QLabel *label, const QString &text);
    void onModeListChanged(int index);
    void onApplyMode();
    void toggleRealtime();
    void updateModeTabs(int mode);
    void updateParamLabels(int mode);
    void applyFieldRanges(int mode);
    void loadParamsFromStatus(int mode);
    void storeParamsToStatus();
    void refreshFromStatus();
    void refreshStatusPanel();
    void offerRealtimeInput();
    void showFeedback();
    void buildCurveTools(int at);
    void setCurvesPaused(bool on);
    RunSettings currentRunSettings() const;
    void exportCsv();
    void exportPng();
    void warnExportFailed(const QSaveFile &file);
    QString askExportPath(const QString &caption, const QString &filter, const QString &suffix);
    QString curvesTitle() const;

    std::unique_ptr<Ui::MotorControlPage> ui;
    std::array<QDoubleSpinBox *, 5> fields{};
    QButtonGroup *tabGroup = nullptr;
    QTimer *refreshTimer = nullptr;
    RealtimeChart *chart = nullptr;
    QHash<QLabel *, QStringList> valueReach; // the widest texts each value label is sized for
    QPushButton *btnPause = nullptr;
    QPushButton *btnExport = nullptr;
    SampleStore samples;
    QElapsedTimer runClock; // time of each kept sample since the start
    std::function<qint64()> runElapsedMs;
    SaveFileChooser chooseSaveFile;

    uint8_t nodeId = 1;
    float kt = 1.0f;
    int controlMode = CanProtocol::VelocityLoop;

    bool realtimeActive = false; // as the run last reported
    float position = 0;
    float velocity = 0;
    float torque = 0;
    float mosTemp = 0; // the motor reports none
    float windingTemp = 0;
    bool feedbackValid = false;

    friend class WindowRig; // window suites click the buttons whose names are style roles
};
