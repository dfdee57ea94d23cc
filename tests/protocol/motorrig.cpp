/*
 * Joins the controller, the CanManager and a motor node on one bus. The poll timer is set up but
 * left stopped, so nothing is read for the controller until startPolling().
 */
#include "motorrig.h"

#include <QTest>

MotorRig::MotorRig(bool connect)
    : motor(bus.node("usb1", 1000000)) {
    // Failures here only warn; the test's own checks then fail.
    if (!can.loadLibraryFrom(TestBus::standInPath()))
        qWarning("stand-in library not loaded");
    if (connect && !can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M))
        qWarning("channel 0x51 not opened");
    QObject::connect(&can, &CanManager::frameReceived, &controller,
                     &MotorController::parseResponse);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &can, [this] {
        uint id = 0;
        QByteArray data;
        while (can.readFrame(id, data)) {
        }
    });
}

bool MotorRig::nextFrame(vbus::Frame &frame, int timeoutMs) {
    return TestBus::receive(*motor, frame, timeoutMs);
}

// A frame that does arrive is taken off the node, so a later nextFrame will not see it.
bool MotorRig::quietFor(int ms) {
    vbus::Frame frame;
    return !TestBus::receive(*motor, frame, ms);
}

void MotorRig::reply(uint canId, const char *hex) {
    motor->send(TestBus::frame(canId, hexBytes(hex)));
}

void MotorRig::startPolling() {
    poll.start();
}
