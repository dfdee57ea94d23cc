// What the program's exit status tells a script.
#pragma once

enum ExitCode : int {
    ExitDone = 0,
    ExitUsage = 1,        // bad arguments or input files; nothing went on the bus
    ExitAdapter = 2,      // the adapter library or the channel failed
    ExitNoReply = 3,      // no motor, or a motor did not answer
    ExitMotorFailed = 4,  // the motor answered with a failure
    ExitVerifyFailed = 5, // what was written does not read back, or the upgrade did not verify
};

// The worse of two outcomes: the higher code.
inline int worseExit(int a, int b) {
    return a > b ? a : b;
}
