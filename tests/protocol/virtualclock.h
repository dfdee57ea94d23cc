// Runs a pure core on a virtual clock: keeps the timers its actions arm,
// records what it sends, reports and logs, and moves time on, firing every
// timer that falls due in order (a repeating one again and again).
#pragma once

#include "coreaction.h"
#include "coretimers.h"

#include <QList>

#include <algorithm>
#include <functional>

template <typename Event, typename Timer = OnlyTimer>
class VirtualClock : public CoreTimers<Timer> {
public:
    using Action = CoreAction<Event, Timer>;
    using Actions = CoreActions<Event, Timer>;
    using Expire = std::function<Actions(Timer)>;
    using CoreTimers<Timer>::now;

    // What the core did, in order: its sends, reports and log lines.
    struct Done {
        qint64 atMs;
        Action action;
    };

    explicit VirtualClock(Expire expire)
        : expire(std::move(expire)) {}

    void run(const Actions &actions) {
        for (const Action &a : actions) {
            if (a.kind == Action::StartTimer || a.kind == Action::StopTimer)
                this->apply(a);
            else
                done.append({now, a});
        }
    }

    // Moves to `toMs`, firing what falls due on the way.
    void advanceTo(qint64 toMs) {
        while (const auto fired = this->advance(std::max<qint64>(0, toMs - now)))
            run(expire(*fired));
    }
    void advanceBy(qint64 ms) { advanceTo(now + ms); }

    bool isArmed(Timer which) const { return this->isActive(which); }

    QList<Done> of(typename Action::Kind kind) const {
        QList<Done> out;
        for (const Done &d : done)
            if (d.action.kind == kind)
                out.append(d);
        return out;
    }

    QList<Done> done;

private:
    Expire expire;
};
