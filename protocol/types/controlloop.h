// The four control loops whose PID gains the motor keeps in flash, by the
// save index the PID page's cards and the save replies use.
#pragma once

#include <optional>

enum class ControlLoop {
    Current = 0,
    Speed = 1,
    SinglePosition = 2,
    TriplePosition = 3,
};

// The loop of a save index; none for any other number.
constexpr std::optional<ControlLoop> controlLoopAt(int index) {
    if (index < int(ControlLoop::Current) || index > int(ControlLoop::TriplePosition))
        return std::nullopt;
    return ControlLoop(index);
}
