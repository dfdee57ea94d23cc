// A MotorController on the real stack: CanManager with the stand-in adapter
// library on channel 0x51 at 1 Mbit/s, and a test node on the same private
// bus that plays the motor.
#pragma once

#include "canmanager.h"
#include "motorcontroller.h"
#include "testbus.h"

#include <QTimer>

#include <memory>

struct MotorRig {
    // The adapter is connected unless `connect` is false (library loaded).
    explicit MotorRig(bool connect = true);

    // The next frame the motor node sees, within `timeoutMs`.
    bool nextFrame(vbus::Frame &frame, int timeoutMs = 1000);
    // True when no frame reaches the motor node within `ms`.
    bool quietFor(int ms);
    // Sends a reply from the motor node.
    void reply(uint canId, const char *hex);
    // Polls CanManager::readFrame every millisecond, as the main window does,
    // with every received frame going to parseResponse.
    void startPolling();

    TestBus bus;
    std::unique_ptr<vbus::Node> motor;
    CanManager can;
    MotorController controller{&can};
    QTimer poll;
};
