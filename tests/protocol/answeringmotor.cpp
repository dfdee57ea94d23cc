/*
 * Answers bus requests from the event loop: the node's event descriptor wakes serve(), which
 * records each request before it asks the callback for a reply.
 */
#include "answeringmotor.h"

AnsweringMotor::AnsweringMotor(vbus::Node &node, Answer answer)
    : node(node)
    , answer(std::move(answer))
    , notifier(node.eventFd(), QSocketNotifier::Read) {
    QObject::connect(&notifier, &QSocketNotifier::activated, [this] { serve(); });
}

QByteArray AnsweringMotor::codes() const {
    QByteArray out;
    for (const QByteArray &q : requests)
        out += q.mid(1, 1);
    return out;
}

void AnsweringMotor::serve() {
    vbus::Frame f;
    // Reads until the node is empty, so requests that arrive together are all served in one
    // wake-up.
    while (node.read(f) == vbus::Node::ReadResult::Frame) {
        const QByteArray request = TestBus::payload(f);
        requests << request;
        // The low seven bits of the request's identifier select the sender: 0x385 is answered from
        // 0x785.
        if (const std::optional<QByteArray> reply = answer(request))
            node.send(TestBus::frame(0x780 | (f.id & 0x7F), *reply));
    }
}

QByteArray ack(const QByteArray &request, const char *payload) {
    return QByteArray::fromHex("02") + request.mid(1, 1) + hexBytes(payload);
}
