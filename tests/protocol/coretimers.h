// The timers of a pure core on a virtual clock: a test applies the core's
// StartTimer and StopTimer actions to it and lets time pass, and it says
// which timer runs out next and when.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <map>
#include <optional>

template <typename Timer> class CoreTimers {
public:
    template <typename Action> void apply(const Action &a) {
        if (a.kind == Action::StartTimer)
            armed[a.timer] = {now + a.ms, a.ms, a.repeating};
        else if (a.kind == Action::StopTimer)
            armed.erase(a.timer);
    }

    bool isActive(Timer t) const { return armed.count(t) != 0; }
    // Milliseconds until `t` runs out; -1 when it does not run.
    qint64 dueIn(Timer t) const {
        const auto it = armed.find(t);
        return it == armed.end() ? -1 : it->second.due - now;
    }
    // Moves the clock to `t`'s expiry and takes it off (a repeating timer
    // starts again); false when `t` does not run.
    bool runOut(Timer t) {
        const auto it = armed.find(t);
        if (it == armed.end())
            return false;
        now = it->second.due;
        if (it->second.repeating)
            it->second.due += std::max(1, it->second.ms); // a 0 ms one must not stall time
        else
            armed.erase(it);
        return true;
    }
    // The timer that runs out first within `ms` from now, taken off as by
    // runOut; none (and the clock at now + ms) when none does.
    std::optional<Timer> advance(qint64 ms) {
        const qint64 until = now + ms;
        auto first = armed.end();
        for (auto it = armed.begin(); it != armed.end(); ++it) {
            if (it->second.due <= until &&
                (first == armed.end() || it->second.due < first->second.due))
                first = it;
        }
        if (first == armed.end()) {
            now = until;
            return std::nullopt;
        }
        const Timer t = first->first;
        runOut(t);
        return t;
    }
    // The shell has not started it yet, or it was lost.
    void disarm(Timer t) { armed.erase(t); }

    qint64 now = 0;

private:
    struct Armed {
        qint64 due;
        int ms;
        bool repeating;
    };
    std::map<Timer, Armed> armed;
};
