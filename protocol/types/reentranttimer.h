// A timer that keeps firing while a modal box opened from its own timeout is
// open. Qt does not deliver a timer's event again while an earlier delivery
// is still on the stack, so a nested event loop started from the slot of a
// plain QTimer freezes that timer until the box closes. Whoever starts a
// nested loop calls rearmRunning() first: every repeating ReentrantTimer
// whose timeout is being handled gets a fresh registration, which the nested
// loop does deliver.
#pragma once

#include <QTimer>

class ReentrantTimer : public QTimer {
    Q_OBJECT

public:
    using QTimer::QTimer;

    static void rearmRunning();

protected:
    void timerEvent(QTimerEvent *event) override;
};
