// Commands to the selected motor through a paced first-in-first-out queue,
// and the decoder of the motors' replies.
//
// One frame is on the bus at a time: the next leaves when the selected motor
// answers or, at the latest, 150 ms after its predecessor. That queue, its
// pending replies and its reply watch are CommandQueueCore; this is its shell,
// which carries out the core's actions and decodes the replies.
#pragma once

#include "canprotocol.h"
#include "commandqueuecore.h"
#include "controlloop.h"
#include "corerunner.h"
#include "functioncode.h"
#include "replywatch.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class CanLink;

class MotorController : public QObject {
    Q_OBJECT

public:
    // The reply a queued frame awaits; cleared again when its write fails.
    using Pending = CommandQueueCore::Pending;
    using QueuedFrame = CommandQueueCore::QueuedFrame;

    explicit MotorController(CanLink *link, QObject *parent = nullptr);

    // Selected motor; the main window writes it directly.
    uint8_t devId = 1;

    void enqueueFrame(uint canId, const QByteArray &data);
    void parseResponse(uint canId, QByteArray data);

    void enableMotor();
    void disableMotor();
    void queryVersion();
    void setControlMode(CanProtocol::ControlMode mode);
    void setCurrentPID(float kp, float ki, float kd);
    void queryCurrentPID();
    void savePIDToFlash(ControlLoop loop);
    void setVelocityPID(float kp, float ki, float kd);
    void setPositionPID(float kp, float ki, float kd);
    void setPositionSinglePID(float kp, float ki, float kd);
    void setMitPID(float kp, float kd);
    void setRefCurrent(float current);
    void setRefVelocity(float velocity);
    void setRefPosition(float position);
    void setTorqueLimit12bit(ushort vs_lmt, ushort clvs_lmt);
    void queryTorqueLimit12bit();
    void querySpeedAccelLimit();
    void saveTorqueLimit();
    void saveLimits();
    void queryFirmwareStatus();
    void accessDevIdRegister();
    void eraseUserParams();
    void eraseCalibParams();
    void setNewDeviceId(uchar newDevId);
    void setSpeedAccelLimit(float velRadS, float accRadS2, bool enableSCurve);
    void queryPolePairs();
    void queryGearRatio();
    void queryInductance();
    void queryKt();
    void queryResistance();
    void setMaxVelocity(float vmaxRad_s);
    void queryMaxVelocity();

    // Inspection of the queue state.
    const QList<QueuedFrame> &queuedFrames() const { return queue.queuedFrames(); }
    bool isSending() const { return queue.isSending(); }
    uint8_t pendingDeviceId() const { return queue.pendingDeviceId(); }
    // Written commands whose answer is still awaited.
    const QList<ReplyWatch::Entry> &awaitedReplies() const { return queue.awaitedReplies(); }
    // The loop a PID save function code saves, none for any other code.
    static std::optional<ControlLoop> pidSaveLoop(uint8_t func);

signals:
    void motorEnabled(bool success);
    void motorDisabled(bool success);
    void versionReceived(QString version);
    void controlModeSet(bool success);
    void pidParamsSet(bool success);
    void limitsSet(bool success);
    void limitsSaved(bool success);
    void firmwareStatusReceived(uint8_t devid);
    void operationCompleted(bool success, QString description);
    void deviceIdChanged(uchar oldDevId, uchar newDevId);
    void polePairsReceived(uint8_t pole);
    void gearRatioReceived(float gearRatio);
    void inductanceReceived(float lsMh);
    void ktReceived(float kt);
    void resistanceReceived(float rsOhm);
    void maxVelocitySet(bool success, float vmaxRad_s);
    void maxVelocityReceived(float vmaxRad_s);
    void torqueLimit12bitSet(bool success, ushort vs_lmt, ushort clvs_lmt);
    void torqueLimit12bitReceived(ushort vs_lmt, ushort clvs_lmt);
    void speedAccelLimitSet(bool success, float velRadS, float accRadS2);
    void speedAccelLimitReceived(float velRadS, float accRadS2);
    void currentPIDReceived(float kp, float ki, float kd);
    void pidSaved(bool success, int loop);
    void torqueLimitSaved(bool success);
    // A command the user sees the result of was not answered within
    // ReplyWatch::kLimitMs of being written.
    void replyMissing(uint8_t devId, uint8_t func, uint canId, QByteArray data);
    // Such a command could not be written, so no answer will come.
    void commandNotSent(uint8_t devId, uint8_t func);

private:
    // One request to the selected motor: 0x380 | devId unless `canId` is set.
    struct Command {
        uint8_t type = 0;
        CanProtocol::Fn::Code func = CanProtocol::Fn::FirmwareStatus;
        QByteArray payload;
        Pending pending = Pending::None;
        uint canId = 0;
        bool watched = false; // its answer or its absence is reported
    };

    using Runner = CoreRunner<CommandQueueCore::Event, CommandQueueCore::Timer>;

    void enqueue(const QueuedFrame &frame);
    void report(const CommandQueueCore::Event &event);
    // Every command goes through here: no CAN link, no effect; otherwise
    // the awaited reply is marked, the frame queued and `line` written.
    void command(const Command &c, const QString &line);
    void setLoopPID(CanProtocol::Fn::Code func, const QString &loopName, float kp, float ki,
                    float kd);
    QString prefix(uint8_t id) const;
    void log(const QString &line) const;

    void handleDeviceIdReply(uint8_t replier, bool success);
    void handleReply(uint8_t func, bool success, const QByteArray &data);
    void handleControlModeReply(bool success);
    void handleTorqueLimitReply(const QByteArray &data);
    void handleSpeedAccelReply(const QByteArray &data);
    void handleScaledReply(uint8_t func, const QByteArray &data);
    void handleCurrentPidReply(const QByteArray &data);
    void handlePidWriteReply(bool success);
    void handlePidSaveReply(uint8_t func, bool success);
    void handleMaxVelocityReply(const QByteArray &data);

    QPointer<CanLink> link;
    uint8_t pendingControlMode = 0;
    CommandQueueCore queue;
    QElapsedTimer clock; // the reply watch's time
    Runner runner;
};
