// Runs a MotorSim on a virtual bus (or a device of Qt's CAN bus module): waits on the node's
// descriptor for received frames, answers them (after the configured reply delay), sends the status
// frames on a timer and, with --log, prints every frame it receives or sends. Everything runs on
// the Qt event loop of the calling thread.
#pragma once

#include "motorsim.h"
#include "qtcanlink.h"
#include "simoptions.h"
#include "simreplay.h"
#include "vbusnode.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <random>

namespace motorsim {

class SimRunner : public QObject {
    Q_OBJECT

public:
    explicit SimRunner(const SimOptions &options, QObject *parent = nullptr);
    ~SimRunner() override;

    // Joins the bus and starts serving; false with a reason when it cannot.
    bool start(QString &error);

private:
    struct PendingReply {
        qint64 dueNs;
        SimFrame frame;
    };

    bool joinVirtualBus(QString &error);
    bool joinAdapter(QString &error);
    bool startReplay(QString &error);
    void onReadable();
    void onAdapterFrames();
    void handle(const SimFrame &frame, quint64 timestampUs);
    void onStatusTick();
    void scheduleStatus(qint64 nowNs);
    void queueReply(const SimFrame &frame);
    void sendDueReplies();
    void transmit(const SimFrame &frame);
    void logFrame(quint64 timestampUs, const SimFrame &frame);
    void catchUp();
    bool chance(double rate);
    qint64 replyDelayNs();

    SimOptions opts;
    MotorSim sim;
    vbus::Node node;
    std::unique_ptr<QtCanLink> adapter; // instead of `node` with --adapter
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<SimReplay> replay;
    QTimer statusTimer;
    QTimer replyTimer;
    QElapsedTimer clock;
    qint64 modelNs = 0;
    qint64 nextStatusNs = 0;
    std::deque<PendingReply> pending;
    std::map<quint32, std::unique_ptr<QObject>> sequences; // by reply identifier
    std::mt19937 random{std::random_device{}()};
};

} // namespace motorsim
