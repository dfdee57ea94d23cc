#include "motormodel.h"

#include <algorithm>
#include <cmath>

namespace motorsim {

namespace {
constexpr double kTorquePerAmp = 0.05; // N*m/A at the output
constexpr double kInertia = 2e-4;      // kg*m^2
constexpr double kFriction = 2e-3;     // N*m*s/rad
constexpr double kVelocityTau = 0.02;  // s, closed velocity loop
constexpr double kPositionTau = 0.05;  // s, closed position loop
constexpr double kMaxCurrent = 20.0;   // A
constexpr double kNoiseAmps = 0.003;   // peak measurement noise
constexpr double kMaxSubstep = 0.001;  // s
constexpr int kMaxSubsteps = 10000;

double approach(double from, double to, double h, double tau) {
    return to + (from - to) * std::exp(-h / tau);
}
} // namespace

MotorModel::MotorModel(quint32 noiseSeed)
    : noise(noiseSeed ? noiseSeed : 1) {}

void MotorModel::setEnabled(bool on) {
    if (on && !enabled)
        ref.position = shaftPosition;
    enabled = on;
}

void MotorModel::setMode(quint8 mode) {
    controlMode = mode;
    ref.position = shaftPosition;
}

void MotorModel::setReference(const Reference &reference) {
    ref = reference;
}

void MotorModel::setVelocityLimit(double radPerSecond) {
    velocityLimit = std::fabs(radPerSecond);
}

void MotorModel::step(double seconds) {
    if (seconds <= 0)
        return;
    const int n = std::clamp(int(std::ceil(seconds / kMaxSubstep)), 1, kMaxSubsteps);
    for (int i = 0; i < n; ++i)
        substep(seconds / n);
    std::uniform_real_distribution<double> jitter(-kNoiseAmps, kNoiseAmps);
    measuredCurrent = driveCurrent + jitter(noise);
}

void MotorModel::substep(double h) {
    const double before = shaftVelocity;
    if (!enabled)
        applyCurrent(0, h);
    else if (controlMode == CurrentLoop)
        applyCurrent(std::clamp(ref.current, -kMaxCurrent, kMaxCurrent), h);
    else
        trackVelocity(velocityCommand(), h);
    shaftPosition += (before + shaftVelocity) / 2 * h;
}

double MotorModel::velocityCommand() const {
    double command = ref.velocity;
    if (controlMode != VelocityLoop)
        command = (ref.position - shaftPosition) / kPositionTau +
                  (controlMode == Mit ? ref.velocity : 0.0);
    return std::clamp(command, -velocityLimit, velocityLimit);
}

// The closed velocity loop: the shaft follows the command with one time
// constant; the current is what that motion takes.
void MotorModel::trackVelocity(double command, double h) {
    const double before = shaftVelocity;
    shaftVelocity = approach(before, command, h, kVelocityTau);
    const double torque = kInertia * (shaftVelocity - before) / h + kFriction * shaftVelocity;
    driveCurrent = std::clamp(torque / kTorquePerAmp, -kMaxCurrent, kMaxCurrent);
}

// Open current (or no drive at all): torque against inertia and friction.
void MotorModel::applyCurrent(double amps, double h) {
    driveCurrent = amps;
    const double terminal = kTorquePerAmp * amps / kFriction;
    shaftVelocity = approach(shaftVelocity, terminal, h, kInertia / kFriction);
}

} // namespace motorsim
