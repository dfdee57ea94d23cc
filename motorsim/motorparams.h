// The parameters a simulated motor keeps, in the raw units of its frames, so
// that a read returns exactly what a write stored. Default-constructed, it is
// the motor as delivered (and as restored by erasing the user parameters).
#pragma once

#include <QtGlobal>

#include <array>

namespace motorsim {

// Gains as the scaled 16-bit integers of the wire: Kp x 16, Ki x 4, Kd x 1024.
struct PidGains {
    quint16 kp = 0;
    quint16 ki = 0;
    quint16 kd = 0;

    bool operator==(const PidGains &o) const { return kp == o.kp && ki == o.ki && kd == o.kd; }
};

struct MotorParams {
    // Fixed by the hardware; nothing writes them.
    quint8 polePairs = 7;
    quint32 gearRatioX10000 = 100000; // 10
    quint32 inductanceX10000 = 3500;  // 0.35 mH
    quint32 ktX1000000 = 400;         // 0.0004
    quint32 resistanceX10000 = 9000;  // 0.9 ohm
    std::array<quint8, 4> version{{1, 2, 0, 15}};

    // User parameters.
    quint16 torqueLimitVs = 2048;   // 12-bit
    quint16 torqueLimitClvs = 2048; // 12-bit
    quint16 velocityLimit = 815;    // units of 2*pi/512 rad/s (about 10 rad/s)
    quint16 accelLimit = 8149;      // units of 2*pi/512 rad/s^2 (about 100 rad/s^2)
    bool sCurve = false;
    quint32 maxVelocityX10000 = 3141590;     // 314.159 rad/s
    PidGains currentPid{16, 1, 0};           // 1.0, 0.25, 0
    PidGains velocityPid{160, 2, 204};       // 10, 0.5, ~0.2
    PidGains positionPid{1600, 8, 512};      // 100, 2, 0.5
    PidGains positionSinglePid{800, 4, 307}; // 50, 1, ~0.3
};

constexpr quint16 kTorqueLimitMax = 4095;

} // namespace motorsim
