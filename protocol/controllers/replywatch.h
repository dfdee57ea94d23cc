// Which written commands still wait for their motor's answer, on a clock the
// caller gives: a command written at t and not answered by t + kLimitMs is
// due. Replies are matched to the oldest waiting command of the same motor
// and function code.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

class ReplyWatch {
public:
    static constexpr qint64 kLimitMs = 1000;

    struct Entry {
        uint8_t devId = 0;
        uint8_t func = 0;
        uint canId = 0;
        QByteArray data; // the command as written
        qint64 deadlineMs = 0;
        int tag = 0; // the caller's, handed back with the entry
    };

    void expect(uint8_t devId, uint canId, const QByteArray &data, qint64 nowMs, int tag = 0);
    // False when no command of that motor and code was waiting.
    bool answered(uint8_t devId, uint8_t func);
    // Removes and returns, oldest first, the commands whose time is up.
    QList<Entry> takeDue(qint64 nowMs);
    std::optional<qint64> nextDeadline() const;
    const QList<Entry> &waiting() const { return entries; }

private:
    QList<Entry> entries; // in writing order, so deadlines ascend
};
