// One logging category per component, named after the prefix its debug
// lines carry. Debug lines are off unless turned on (--verbose, or
// QT_LOGGING_RULES such as "axelon.bootloader.debug=true"); warnings and
// errors always show.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)  // [MainWindow]
Q_DECLARE_LOGGING_CATEGORY(lcMotor)       // [Motor%1]
Q_DECLARE_LOGGING_CATEGORY(lcAdvancedPid) // [AdvancedPIDController]
Q_DECLARE_LOGGING_CATEGORY(lcBootloader)  // [Bootloader]
Q_DECLARE_LOGGING_CATEGORY(lcControlPage) // [MotorControlPage]
Q_DECLARE_LOGGING_CATEGORY(lcInfoPage)    // [MotorInfoPage]
Q_DECLARE_LOGGING_CATEGORY(lcScan)        // [Scan]
Q_DECLARE_LOGGING_CATEGORY(lcCalibration) // [Calibration]
// The CAN manager's category, axelon.can, lives with it in can/.

// Turns every component's debug lines on (the program's --verbose).
void enableDebugLines();
