/*
 * Keeps a state per row and answers calls and timer expiries with lists of actions, touching
 * neither link nor timer itself. A send marks its row in flight, and the row sends nothing more
 * until written() brings the outcome back under the same timer name. An accepted write raises the
 * count and reports Sent; a refused one reports Refused and ends a periodic row.
 */
#include "transmitcore.h"
#include "hexdigits.h"

TransmitCore::Actions TransmitCore::start(int row, const TransmitRow &frame) {
    State &state = rows[row];
    const bool wasRunning = state.running;
    // Only the frame and the running flag are replaced: the count goes on from earlier starts, and
    // an unanswered write stays marked.
    state.frame = frame;
    state.running = frame.periodMs > 0;
    Actions out;
    if (state.running)
        out.append(Action::startTimer(timerOf(row), frame.periodMs, true));
    else if (wasRunning)
        out.append(Action::stopTimer(timerOf(row))); // made one-shot
    // The first frame goes out at once; the timer, armed first, holds the period from here.
    out.append(sendOf(row, state));
    return out;
}

TransmitCore::Actions TransmitCore::stop(int row) {
    const auto it = rows.find(row);
    if (it == rows.end() || !it->second.running)
        return {};
    return stopped(row, it->second, TransmitEvent::Stopped);
}

TransmitCore::Actions TransmitCore::remove(int row) {
    const auto it = rows.find(row);
    if (it == rows.end())
        return {};
    // Read before the erase, which invalidates the iterator. A write outcome arriving later finds
    // no row and is dropped.
    const bool wasRunning = it->second.running;
    rows.erase(it);
    return wasRunning ? Actions{Action::stopTimer(timerOf(row))} : Actions{};
}

TransmitCore::Actions TransmitCore::stopAll() {
    Actions out;
    for (auto &[row, state] : rows)
        if (state.running)
            out.append(stopped(row, state, TransmitEvent::Stopped));
    return out;
}

TransmitCore::Actions TransmitCore::expired(TransmitTimer timer) {
    const int row = rowOf(timer);
    const auto it = rows.find(row);
    if (it == rows.end() || !it->second.running)
        return {};
    return sendOf(row, it->second);
}

TransmitCore::Actions TransmitCore::written(TransmitTimer timer, bool accepted) {
    const int row = rowOf(timer);
    const auto it = rows.find(row);
    if (it == rows.end() || !it->second.inFlight)
        return {};
    State &state = it->second;
    // Cleared on both outcomes, otherwise sendOf would hold back the row's later frames.
    state.inFlight = false;
    if (accepted) {
        ++state.count;
        return {Action::report(event(TransmitEvent::Sent, row, state))};
    }
    Actions out{Action::log(QStringLiteral("[发送列表] 0x%1 被适配器拒绝%2")
                                .arg(hexDigits(state.frame.canId, 3).toUpper(),
                                     state.running ? QStringLiteral("，已停止") : QString()))};
    // A one-shot row has no timer to stop, so only the report is due.
    if (state.running)
        out.append(stopped(row, state, TransmitEvent::Refused));
    else
        out.append(Action::report(event(TransmitEvent::Refused, row, state)));
    return out;
}

bool TransmitCore::isRunning(int row) const {
    const auto it = rows.find(row);
    return it != rows.end() && it->second.running;
}

quint64 TransmitCore::count(int row) const {
    const auto it = rows.find(row);
    return it == rows.end() ? 0 : it->second.count;
}

// A write still unanswered (a box opened by its failure runs a nested loop in
// which the timer fires again) is not followed by another.
TransmitCore::Actions TransmitCore::sendOf(int row, State &state) {
    if (state.inFlight)
        return {};
    state.inFlight = true;
    Action send = Action::send(state.frame.canId, state.frame.data, state.frame.extended);
    send.timer = timerOf(row);
    return {send};
}

TransmitCore::Actions TransmitCore::stopped(int row, State &state, TransmitEvent::Kind why) {
    // inFlight is left alone, so a write still open at the stop is counted when its answer comes:
    // Stopped may report 4 and a later Sent 5.
    state.running = false;
    return {Action::stopTimer(timerOf(row)), Action::report(event(why, row, state))};
}

TransmitEvent TransmitCore::event(TransmitEvent::Kind kind, int row, const State &state) const {
    return {kind, row, state.count, state.frame};
}
