// The one vocabulary of every timed process. A pure core takes events (a
// request, a received frame, a timer that ran out, a cancel) and answers with
// an ordered list of these actions; its QObject shell carries them out: Send
// on its CanLink, the timers on timers of its own, Emit as its signals, Log
// to its logging category. The core never sees a clock or an event loop, so
// its timing is tested by tables of events.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The timer of a core that has only one.
enum class OnlyTimer { Reply };

// `Event` is what the core reports (its Emit payload); `Timer` names its timers.
template <typename Event, typename Timer = OnlyTimer> struct CoreAction {
    enum Kind {
        Send,       // canId, data: a data frame, standard unless `extended`
        StartTimer, // timer, ms, repeating; restarts a running one
        StopTimer,  // timer
        Emit,       // event
        Log,        // text: a debug line
    };

    Kind kind = Log;
    uint canId = 0;
    bool extended = false; // a 29-bit identifier
    QByteArray data;
    Timer timer{};
    int ms = 0;
    bool repeating = false;
    Event event{};
    QString text;

    static CoreAction send(uint id, const QByteArray &bytes, bool extendedId = false) {
        CoreAction a(Send);
        a.canId = id;
        a.extended = extendedId;
        a.data = bytes;
        return a;
    }
    static CoreAction startTimer(Timer which, int interval, bool repeat = false) {
        CoreAction a(StartTimer);
        a.timer = which;
        a.ms = interval;
        a.repeating = repeat;
        return a;
    }
    static CoreAction stopTimer(Timer which) {
        CoreAction a(StopTimer);
        a.timer = which;
        return a;
    }
    static CoreAction report(const Event &e) {
        CoreAction a(Emit);
        a.event = e;
        return a;
    }
    static CoreAction log(const QString &line) {
        CoreAction a(Log);
        a.text = line;
        return a;
    }

    CoreAction() = default;

private:
    explicit CoreAction(Kind k)
        : kind(k) {}
};

template <typename Event, typename Timer = OnlyTimer>
using CoreActions = QList<CoreAction<Event, Timer>>;
