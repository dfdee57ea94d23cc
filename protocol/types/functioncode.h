// Function codes: byte 1 of every request to a motor and of its reply.
#pragma once

#include <cstdint>

namespace CanProtocol {
namespace Fn {

enum Code : uint8_t {
    FirmwareStatus = 0x01,
    DeviceId = 0x10, // identifier change, register access, scan answers
    EraseUserParams = 0x11,
    EraseCalibParams = 0x12,
    Version = 0x19,
    TorqueLimit12bit = 0x21,
    SpeedAccelLimit = 0x22,
    ControlMode = 0x24,
    SaveLimits = 0x25,
    SaveTorqueLimit = 0x26,
    ZeroCalibration = 0x32,
    ProductionCalibration = 0x34,
    GearAging = 0x35,
    Enable = 0x48,
    Disable = 0x49,
    SweepConfig = 0x50,
    SweepEnable = 0x51,
    PolePairs = 0x58,
    GearRatio = 0x59,
    Inductance = 0x5A,
    Kt = 0x5C,
    Resistance = 0x5D,
    FilterBase = 0x80, // + filter index 0..4
    FilterCount = 0x85,
    SlidingMode = 0xAA,
    CurrentPid = 0xB0,
    SaveCurrentPid = 0xB1,
    VelocityPid = 0xB8,
    SaveVelocityPid = 0xBB,
    VariablePid = 0xBC,
    MaxVelocity = 0xBE,
    PositionPid = 0xC0,
    SavePositionPid = 0xC3,
    PositionSinglePid = 0xC8,
    SaveSinglePositionPid = 0xCB,
    // The bootloader's upgrade steps.
    JumpToApp = 0xFB,
    FinishTransfer = 0xFC,
    FirmwareData = 0xFD,
    PrepareUpgrade = 0xFE,
    JumpToBootloader = 0xFF,
};

} // namespace Fn
} // namespace CanProtocol
