// The one process-wide model of the selected motor's parameters, set-points
// and feedback. Users read and write the fields directly.
#pragma once

#include "canprotocol.h"

#include <QObject>

#include <cstdint>

class MotorStatusData : public QObject {
    Q_OBJECT

public:
    // Created on first use and deliberately never destroyed.
    static MotorStatusData *instance();

    uint8_t devId = 1;
    CurrentPID_t currentPid;
    VelocityPID_t velocityPid;
    PositionSinglePID_t positionSinglePid;
    PositionTriplePID_t positionTriplePid;
    float mitKp = 20.0f;
    float mitKd = 0.4f;
    float refCurrent = 0.0f;
    float refVelocity = 0.0f;
    float refPosition = 0.0f;
    float motorCurrent = 0.0f;
    float busVoltage = 24.0f;
    float motorVelocity = 0.0f;
    float motorPosition = 0.0f;
    float motorTemperature = 25.0f;
    uint16_t productModel = 1;
    bool enabled = false;
    bool enableKnown = false; // an enable or disable reply of this motor was seen
    int controlMode = 0;
    LimitsParams_t limits;

signals:
    void dataChanged();

private:
    MotorStatusData() = default;
};
