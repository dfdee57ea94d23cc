/*
 * Defines the logging categories and the switch for their debug output, which QtInfoMsg keeps off
 * by default.
 */
#include "logcategories.h"

Q_LOGGING_CATEGORY(lcMainWindow, "axelon.mainwindow", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMotor, "axelon.motor", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAdvancedPid, "axelon.advancedpid", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBootloader, "axelon.bootloader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcControlPage, "axelon.controlpage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInfoPage, "axelon.infopage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScan, "axelon.scan", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalibration, "axelon.calibration", QtInfoMsg)

void enableDebugLines() {
    // The wildcard relies on the shared axelon prefix; setFilterRules replaces the rules of an
    // earlier call.
    QLoggingCategory::setFilterRules(QStringLiteral("axelon.*.debug=true"));
}
