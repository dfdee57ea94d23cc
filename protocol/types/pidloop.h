// The loops the advanced PID transaction reads and writes. The value is the
// loop selector of its frames (function code 0xB8 + 8 * selector + frame - 1).
#pragma once

enum class PIDLoop {
    Velocity = 0,
    Position = 1,     // the position triple loop
    UnitPosition = 2, // the single position loop
};
