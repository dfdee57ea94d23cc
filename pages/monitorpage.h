// The parameter page behind the first navigation entry: the motor's basic
// parameters, its device identifier, its limits, and the frame log, which
// shows every received frame and most transmitted ones and sends frames
// typed in hexadecimal. Buttons only emit requests; results come back
// through the show operations.
//
// Log lines keep the time they arrived at but reach the view in batches, one
// paragraph each: every kFlushIntervalMs, or at once when kFlushAtLines are
// waiting. The view is capped by cutting kTrimLines lines from the top
// whenever it passes kMaxBlocks paragraphs.
#pragma once

#include "framelogview.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#include <memory>

QT_BEGIN_NAMESPACE
namespace Ui {
class MonitorPage;
}
QT_END_NAMESPACE

class MonitorPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFlushIntervalMs = 100;
    static constexpr int kFlushAtLines = 50;
    static constexpr int kMaxBlocks = 500;
    static constexpr int kTrimLines = 100;
    static constexpr uint kManualSendId = 0x601;
    // After this delay the limits card is held at the width it wants, so
    // that the frame log takes the rest of the row.
    static constexpr int kLimitsWidthDelayMs = 300;

    explicit MonitorPage(QWidget *parent = nullptr);
    ~MonitorPage() override;

    void appendLog(const QString &direction, uint canId, const QByteArray &data);
    // The same with the time the caller read once for a whole batch of frames.
    void appendLog(const QString &direction, uint canId, const QByteArray &data, QTime time);
    // The counter label follows at the flush pace, not with every frame.
    void setRxCount(int count);

    void showPolePairs(uint8_t pole);
    void showResistance(float rsOhm);
    void showInductance(float lsMh);
    void showKt(float value);
    void showGearRatio(float gearRatio);
    void showMaxVelocity(float vmaxRad_s);
    void showSpeedAccelLimit(float velRadS, float accRadS2);
    void showTorqueLimit12bit(ushort vs_lmt, ushort clvs_lmt);

    // "≈ %1 Nm" with 5 decimals below 0.01 Nm, 4 below 1 Nm, else 2.
    static QString torqueText(double nm);

signals:
    void sendFrame(uint canId, QByteArray data);
    void requestQueryMotorParams();
    void requestSetDeviceIdNew(uchar devId);
    void requestSetSpeedAccelLimit(float velRadS, float accRadS2, bool enableSCurve);
    void requestQuerySpeedAccelLimit();
    void requestSaveSpeedAccelLimit();
    void requestSetTorqueLimit12bit(ushort vs_lmt, ushort clvs_lmt);
    void requestQueryTorqueLimit12bit();
    void requestSaveTorqueLimit();
    void requestSetMaxVelocity(float vmaxRad_s);
    void requestQueryMaxVelocity();
    // The selected motor's configuration to a file, and from one.
    void requestConfigBackup();
    void requestConfigRestore();

public slots:
    void onManualSend();
    void onClearLog();
    void flushLogBuffer();

private:
    void applyStyleRoles();
    void connectRequests();
    void updateTorqueEstimate();
    void fitLimitsCard();
    void trimLog();
    void showRxCount();
    void checkSendText(const QString &text);
    void markSendText(const QString &error);

    std::unique_ptr<Ui::MonitorPage> ui;
    QList<FrameLogLine> logBuffer;
    QTimer logFlushTimer;
    float kt = 0; // Nm per LSB at 16-bit precision, as last reported
    int rxCount = 0;
    bool rxCountShown = true;
};
