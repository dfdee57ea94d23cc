// A control page joined to a real RealtimeLoop as the window joins them, over
// a link that takes every frame; the tick is run by hand.
#pragma once

#include "canlink.h"
#include "controldesk.h"
#include "realtimeloop.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

class OpenLink : public CanLink {
    Q_OBJECT

public:
    using CanLink::CanLink;
    bool sendFrame(uint, bool, const QByteArray &) override { return true; }
    bool isConnected() const override { return true; }
};

struct PageLoop {
    explicit PageLoop(MotorControlPage *page) { ControlDesk::joinLoop(page, &loop); }

    // The loop's timer of `ms`, as if it ran out now; nothing when it is not running.
    void expire(int ms) {
        for (QTimer *t : loop.findChildren<QTimer *>()) {
            if (t->isActive() && t->interval() == ms) {
                QTimerEvent event(t->timerId());
                QCoreApplication::sendEvent(t, &event);
            }
        }
    }
    void tick() { expire(RealtimeLoopCore::kTickMs); }

    OpenLink link;
    RealtimeLoop loop{&link};
};
