// A small physical model of one motor's output shaft: enough for plausible
// feedback (position integrates velocity, the loops settle, the current
// carries a little measurement noise). State plus step(dt); the control modes
// take their references through setReference().
#pragma once

#include <QtGlobal>

#include <random>

namespace motorsim {

enum ControlMode : quint8 {
    CurrentLoop = 0,
    VelocityLoop = 1,
    PositionSingleLoop = 2,
    PositionTripleLoop = 3,
    Mit = 4,
};
constexpr quint8 kLastControlMode = Mit;

struct Reference {
    double current = 0;  // A; the additional torque in the other modes
    double velocity = 0; // rad/s; the feed-forward velocity in MIT mode
    double position = 0; // rad
};

class MotorModel {
public:
    explicit MotorModel(quint32 noiseSeed = 1);

    // Enabling (or switching modes) holds the present position, so that a
    // position loop does not jump to an old reference.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }
    void setMode(quint8 mode);
    quint8 mode() const { return controlMode; }
    void setReference(const Reference &ref);
    void setVelocityLimit(double radPerSecond);

    void step(double seconds);

    double current() const { return measuredCurrent; } // A
    double velocity() const { return shaftVelocity; }  // rad/s
    double position() const { return shaftPosition; }  // rad

private:
    void substep(double h);
    double velocityCommand() const;
    void trackVelocity(double command, double h);
    void applyCurrent(double amps, double h);

    bool enabled = false;
    quint8 controlMode = CurrentLoop;
    Reference ref;
    double velocityLimit = 314.159;
    double shaftVelocity = 0;
    double shaftPosition = 0;
    double driveCurrent = 0;
    double measuredCurrent = 0;
    std::minstd_rand noise;
};

} // namespace motorsim
