// A test node that plays a motor from the event loop: it answers each request
// it receives with `answer` (none: silent) and keeps every request it saw.
#pragma once

#include "testbus.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>

#include <functional>
#include <optional>

class AnsweringMotor {
public:
    using Answer = std::function<std::optional<QByteArray>(const QByteArray &request)>;

    AnsweringMotor(vbus::Node &node, Answer answer);

    // The function codes (byte 1) of the requests seen so far.
    QByteArray codes() const;

    QList<QByteArray> requests;

private:
    void serve();

    vbus::Node &node;
    Answer answer;
    QSocketNotifier notifier;
};

// Success with the request's function code and `payload` in bytes 2..7.
QByteArray ack(const QByteArray &request, const char *payload = "00 00 00 00 00 00");
