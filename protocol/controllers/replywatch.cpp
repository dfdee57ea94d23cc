/*
 * Keeps unanswered commands in one list, appended when written and removed when answered or due.
 */
#include "replywatch.h"

#include <algorithm>

void ReplyWatch::expect(uint8_t devId, uint canId, const QByteArray &data, qint64 nowMs, int tag) {
    // Data too short to hold a function code is filed under 0.
    const auto func = uint8_t(data.size() > 1 ? data.at(1) : 0);
    entries.append({devId, func, canId, data, nowMs + kLimitMs, tag});
}

bool ReplyWatch::answered(uint8_t devId, uint8_t func) {
    const auto match = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) {
        return e.devId == devId && e.func == func;
    });
    if (match == entries.end())
        return false;
    entries.erase(match);
    return true;
}

QList<ReplyWatch::Entry> ReplyWatch::takeDue(qint64 nowMs) {
    QList<Entry> due;
    // Checking the front suffices while callers' times never decrease; a command written at 500 is
    // due from 1500 on, inclusive.
    while (!entries.isEmpty() && entries.first().deadlineMs <= nowMs)
        due.append(entries.takeFirst());
    return due;
}

std::optional<qint64> ReplyWatch::nextDeadline() const {
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first().deadlineMs;
}
