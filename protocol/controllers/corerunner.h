// Carries out a core's actions for its QObject shell: Send on the shell's
// CanLink, the timers as single-shot or repeating timers owned by the shell,
// Log to the shell's category; Emit and every expiry go back to the shell,
// which turns them into its signals and the core's next events.
//
// The timers keep running under a box that a shell opens from one of their
// expiries (see ReentrantTimer), and they are precise: a coarse timer may
// fire up to 5 % early and cut a reply short.
#pragma once

#include "canlink.h"
#include "coreaction.h"
#include "reentranttimer.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

template <typename Event, typename Timer = OnlyTimer> class CoreRunner {
public:
    using Action = CoreAction<Event, Timer>;
    using Category = const QLoggingCategory &(*)();

    struct Hooks {
        std::function<void(Timer)> expired;
        std::function<void(const Event &)> report;
        // After each Send: whether the link took the frame. Optional; an
        // unwritten frame is otherwise left to the core's timeout, like a lost one.
        std::function<void(const Action &, bool written)> sent;
    };

    CoreRunner(QObject *owner, CanLink *link, Category category, Hooks hooks)
        : owner(owner)
        , link(link)
        , category(category)
        , hooks(std::move(hooks)) {}
    // Its timers call back into it: it stays where it was made.
    CoreRunner(const CoreRunner &) = delete;
    CoreRunner &operator=(const CoreRunner &) = delete;

    void setLink(CanLink *to) { link = to; }
    // Names a timer for whoever looks it up among the owner's children.
    void nameTimer(Timer which, const QString &name) { timerOf(which)->setObjectName(name); }

    void run(const QList<Action> &actions) {
        for (const Action &a : actions)
            carryOut(a);
    }

    // The timer that carries `which`, made now if it was not yet: for a
    // shell whose timer is looked at before its core first starts it.
    QTimer *timer(Timer which) { return timerOf(which); }

    bool isActive(Timer which) const {
        const auto it = timers.find(which);
        return it != timers.end() && it->second->isActive();
    }

private:
    void carryOut(const Action &a) {
        switch (a.kind) {
        case Action::Send: {
            const bool written = link && link->sendFrame(a.canId, false, a.data);
            if (hooks.sent)
                hooks.sent(a, written);
            break;
        }
        case Action::StartTimer: {
            QTimer *t = timerOf(a.timer);
            t->setSingleShot(!a.repeating);
            t->start(a.ms);
            break;
        }
        case Action::StopTimer:
            if (const auto it = timers.find(a.timer); it != timers.end())
                it->second->stop();
            break;
        case Action::Emit:
            if (hooks.report)
                hooks.report(a.event);
            break;
        case Action::Log:
            qCDebug(category).noquote() << a.text;
            break;
        }
    }

    QTimer *timerOf(Timer which) {
        if (const auto it = timers.find(which); it != timers.end())
            return it->second;
        auto *t = new ReentrantTimer(owner);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, owner, [this, which] {
            if (hooks.expired)
                hooks.expired(which);
        });
        timers.emplace(which, t);
        return t;
    }

    QObject *owner;
    QPointer<CanLink> link;
    Category category;
    Hooks hooks;
    std::map<Timer, QTimer *> timers;
};
