// When the main window drains the adapter's receive queue, where the library
// signals waiting frames through an event.
//
// Woken by the event for every frame, a busy bus costs a wake-up of the GUI
// thread per frame or two, and the wake-ups cost more than the frames. So
// after a drain that found unsolicited frames, the event is set aside and the
// next drain comes kCoalesceMs later, taking everything that arrived
// meanwhile. The event is back as soon as a drain finds the queue empty, so a
// lone frame after quiet is handled at once, and as soon as the program
// writes a frame: for kReplyWindowMs after a write (a controller's reply
// timeout) every drain is woken by the event, so that no reply is held back
// behind other traffic. A drain cut short by its budget leaves the event on:
// the rest follows at the event loop's next turn. Frames carry the
// adapter's receive time, so no reader needs them read as they arrive.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class CanManager;

class ReceivePacer : public QObject {
    Q_OBJECT

public:
    // Frames handled per drain before the event loop gets its turn again, so
    // that a flooded bus cannot stall the window.
    static constexpr int kDrainBudget = 256;
    // At most one frame of a 60 Hz screen: what is shown is never later for it.
    static constexpr int kCoalesceMs = 16;
    static constexpr int kReplyWindowMs = 100;

    ReceivePacer(CanManager *manager, QObject *parent);

    // After a drain that handled `handled` frames.
    void drained(int handled);
    // Nobody drains any more: no event, no timer.
    void stop();
    // Whether the next drain waits for the timer rather than the event.
    bool isCoalescing() const { return timer.isActive(); }

signals:
    void drainDue();

private:
    void onFrameWritten();
    void onTimeout();
    void useEvent();

    CanManager *manager;
    QTimer timer;
    QElapsedTimer sinceWrite; // invalid until the first write
};
