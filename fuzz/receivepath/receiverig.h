// One main window on a private virtual bus, as the receive-path fuzzer drives
// it: frames enter from a node of the same process, the window's CanManager
// reads them through the stand-in library, and the window's own drain (the
// poll slot its receive event calls) hands each to every consumer. The
// simulated motors of motorsim/ answer what the window sends while a
// scenario drives the controllers into a state; the window's timers fire
// only when the input says so, so a run does not depend on the clock.
//
// A window takes far longer to build than an input takes to run, so one
// window serves the whole run and reset() brings it back to the same
// resting state before each input: every run over, queue and transactions
// settled, every awaited reply answered, motor 1 selected, boxes closed.
#pragma once

#include "mainwindowprobe.h"
#include "motorsim.h"
#include "vbusnode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class MainWindow;

struct RigFrame {
    uint id = 0;
    QByteArray data;
    uint8_t type = 0; // the adapter's message type: standard, 29-bit, remote
};

// Told about every delivery, before the first frame and after the last.
class DeliveryObserver {
public:
    virtual ~DeliveryObserver() = default;
    virtual void beforeDelivery(const QList<RigFrame> &frames) = 0;
    virtual void afterDelivery() = 0;
};

class ReceiveRig {
public:
    // The motors on the bus; the window selects the first.
    static constexpr uint8_t kSelected = 1;
    static constexpr uint8_t kOther = 2;

    ReceiveRig();
    ~ReceiveRig();

    // Back to rest: what the inputs before left running is ended the way a
    // user or the motor would end it.
    void reset();

    MainWindow &window() { return *win; }
    MainWindowProbe &probe() { return *prob; }
    QString imagePath() const { return image; }
    const QByteArray &imageBytes() const { return imageData; }

    // Puts the frames on the bus and returns once the window has handled
    // every one of them.
    void deliver(const QList<RigFrame> &frames);
    // The frames the window wrote since the last call.
    QList<RigFrame> takeWritten();
    // The simulated motors answer what the window wrote, round after round,
    // until `done` holds or they fall silent; false when `done` never held.
    template <typename Done> bool answerUntil(Done done, int rounds = 16) {
        for (int i = 0; i < rounds && !done(); ++i)
            if (!answerOnce())
                break;
        return done();
    }
    // One round of answers; false when the window had written nothing.
    bool answerOnce();
    // What a timer's expiry would do, if it runs.
    static void expire(QTimer *timer);

    void setObserver(DeliveryObserver *o) { observer = o; }
    // Keeps the frames delivered from now on, in bus order, for takeRecorded().
    void startRecording() { recording = true; }
    QList<RigFrame> takeRecorded();

private:
    void settleControllers();
    void answerAwaitedReplies();
    void selectFirstMotor();
    void letPagesCatchUp();
    int waitingInWindow() const;
    void waitFor(const char *what, const std::function<bool()> &condition) const;

    std::unique_ptr<MainWindow> win;
    std::unique_ptr<MainWindowProbe> prob;
    vbus::Node &node;
    motorsim::MotorSim sim{{kSelected, kOther}};
    quint64 writtenCount = 0;
    quint64 resets = 0;
    quint64 takenCount = 0;
    bool recording = false;
    QList<RigFrame> recorded;
    DeliveryObserver *observer = nullptr;
    QString image;
    QByteArray imageData;
};
