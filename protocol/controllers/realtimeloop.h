// Real-time control on a CanLink: the shell of RealtimeLoopCore. It writes
// each tick's command while the link is open (without a channel the frames
// are dropped and the watchdog ends the run), hands every received frame to
// the core and reports what the core says as signals.
//
// The tick and the watchdog keep running under a box opened from one of
// their signals (see ReentrantTimer); a warning comes after the run has
// stopped, so nothing is sent while it is shown.
#pragma once

#include "corerunner.h"
#include "realtimeloopcore.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class CanLink;

class RealtimeLoop : public QObject {
    Q_OBJECT

public:
    explicit RealtimeLoop(CanLink *link, QObject *parent = nullptr);

    bool isRunning() const { return core.isRunning(); }
    int mode() const { return core.mode(); }
    uint8_t nodeId() const { return core.nodeId(); }
    bool isTimerActive(RealtimeTimer timer) const { return runner.isActive(timer); }

public slots:
    void start(int mode, uchar nodeId, RealtimeFrames::Fields fields, float kt);
    void stop();
    // Taken at the next tick and feedback frame, while a run goes on too.
    void setInput(int mode, RealtimeFrames::Fields fields, float kt);
    void onFrameReceived(uint canId, const QByteArray &data);

signals:
    void started(int mode, uchar nodeId);
    void stopped();
    // A feedback frame of the run's motor, and the set point of the last
    // command (NaN: none of the run's quantity).
    void feedbackReceived(RealtimeFrames::Feedback feedback, float setpoint);
    // Why the run ended, after stopped().
    void warning(QString title, QString text);
    // A command handed to the link, written or not.
    void frameSent(uint canId, QByteArray data);

private:
    void carryOut(const RealtimeLoopCore::Actions &actions);
    void report(const RealtimeEvent &event);

    QPointer<CanLink> link;
    RealtimeLoopCore core;
    CoreRunner<RealtimeEvent, RealtimeTimer> runner;
};
