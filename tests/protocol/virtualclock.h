// Runs a pure core on a virtual clock: keeps the timers its actions arm,
// records what it sends, reports and logs, and moves time on, firing every
// timer that falls due in order (a repeating one again and again).
#pragma once

#include "coreaction.h"

#include <QList>

#include <functional>
#include <map>

template <typename Event, typename Timer = OnlyTimer> class VirtualClock {
public:
    using Action = CoreAction<Event, Timer>;
    using Actions = CoreActions<Event, Timer>;
    using Expire = std::function<Actions(Timer)>;

    // What the core did, in order: its sends, reports and log lines.
    struct Done {
        qint64 atMs;
        Action action;
    };

    explicit VirtualClock(Expire expire)
        : expire(std::move(expire)) {}

    void run(const Actions &actions) {
        for (const Action &a : actions) {
            switch (a.kind) {
            case Action::Send:
            case Action::Emit:
            case Action::Log:
                done.append({now, a});
                break;
            case Action::StartTimer:
                armed[a.timer] = {now + a.ms, a.ms, a.repeating};
                break;
            case Action::StopTimer:
                armed.erase(a.timer);
                break;
            }
        }
    }

    // Moves to `toMs`, firing what falls due on the way.
    void advanceTo(qint64 toMs) {
        for (;;) {
            auto next = armed.end();
            for (auto it = armed.begin(); it != armed.end(); ++it)
                if (it->second.dueMs <= toMs &&
                    (next == armed.end() || it->second.dueMs < next->second.dueMs))
                    next = it;
            if (next == armed.end())
                break;
            now = next->second.dueMs;
            const Timer which = next->first;
            if (next->second.repeating)
                next->second.dueMs += std::max(1, next->second.intervalMs);
            else
                armed.erase(next);
            run(expire(which));
        }
        now = std::max(now, toMs);
    }
    void advanceBy(qint64 ms) { advanceTo(now + ms); }

    bool isArmed(Timer which) const { return armed.count(which) != 0; }

    QList<Done> of(typename Action::Kind kind) const {
        QList<Done> out;
        for (const Done &d : done)
            if (d.action.kind == kind)
                out.append(d);
        return out;
    }

    qint64 now = 0;
    QList<Done> done;

private:
    struct Armed {
        qint64 dueMs;
        int intervalMs;
        bool repeating;
    };
    Expire expire;
    std::map<Timer, Armed> armed;
};
