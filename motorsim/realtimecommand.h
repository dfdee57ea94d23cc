// Real-time control from the motor's side: the command frames of the five
// control modes on 0x080, 0x100, 0x180 and 0x200 (OR the motor's identifier),
// read by the mode the motor is in, and the feedback frame that answers each
// one. A command of another mode than the motor's gets the mode-mismatch
// report instead. Written from the frame tables on its own, like the rest of
// the simulator.
#pragma once

#include "motormodel.h"
#include "simframe.h"

#include <QByteArray>
#include <optional>

namespace motorsim {

class SimMotor;

namespace realtime {

constexpr quint32 kMismatchBase = 0x400;
constexpr quint8 kWindingTempC = 38;

// A real-time command identifier (any motor), and the motor it addresses.
bool isCommandId(quint32 canId);
quint8 commandTarget(quint32 canId);

// The references a command carries for a motor in `mode`; none when the
// command's identifier belongs to another mode or the frame is short.
std::optional<Reference> decode(quint32 canId, quint8 mode, const QByteArray &data);

// The motor's answer: its feedback on the identifier of its mode (position,
// torque as the drive current in mA, velocity, winding temperature).
SimFrame feedback(quint8 id, quint8 mode, const MotorModel &model);
SimFrame mismatchReport(quint8 id);

// Applies a command to `motor` and gives its answer; none for a short frame.
std::optional<SimFrame> handle(SimMotor &motor, const SimFrame &frame);

} // namespace realtime
} // namespace motorsim
