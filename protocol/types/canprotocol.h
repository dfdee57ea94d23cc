// Shared vocabulary of the motor command protocol: identifiers, control
// modes and the PID and limit records that travel between pages and motor.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace CanProtocol {

enum ControlMode : uint8_t {
    CurrentLoop = 0,
    VelocityLoop = 1,
    PositionSingleLoop = 2,
    PositionTripleLoop = 3,
    Mit = 4,
};

// Mode names; `mode` is taken as int because out-of-range values do occur
// (the status model stores a plain int, commands pass raw bytes).
QString controlModeCommandText(int mode); // command log lines, "未知" otherwise
QString controlModeReplyText(int mode);   // reply log lines, "未知模式" otherwise
QString controlModeListText(int mode);    // control page mode list, empty otherwise
QString controlModeTabText(int mode);     // control page mode tabs, empty otherwise

constexpr uint kRequestBase = 0x380;
constexpr uint kReplyBase = 0x780;

constexpr uint requestId(uint8_t devId) {
    return kRequestBase | devId;
}
constexpr uint replyId(uint8_t devId) {
    return kReplyBase | devId;
}
// 0x780..0x7FF. Bits above the 11-bit range take part in the test: a 29-bit
// identifier that merely ends in 0x78x is no motor reply.
constexpr bool isReply(uint canId) {
    return (canId & ~0x7Fu) == kReplyBase;
}
constexpr uint8_t replyDeviceId(uint canId) {
    return uint8_t(canId & 0x7Fu);
}

// Gains of one loop; only Kp, Ki and Kd go to the motor, the trailing fields
// mirror the advanced parameter set and are carried along.
struct LoopPID_t {
    float Kp = 0;
    float Ki = 0;
    float Kd = 0;
    float Kd_fc = 100;
    float Kd_fp = 0;
    float Kd_fz = 0;
    float Out_fc = 100;
    float KiLmt = 10;
    float PidMode = 0;
    float OutLmt = 20;
};

struct CurrentPID_t {
    float Kp = 1.0f;
    float Ki = 0.1f;
};

struct VelocityPID_t : LoopPID_t {
    VelocityPID_t()
        : LoopPID_t{10.0f, 0.5f, 0.2f} {}
};

struct PositionSinglePID_t : LoopPID_t {
    PositionSinglePID_t()
        : LoopPID_t{50.0f, 1.0f, 0.3f} {}
};

struct PositionTriplePID_t : LoopPID_t {
    PositionTriplePID_t()
        : LoopPID_t{100.0f, 2.0f, 0.5f} {}
};

struct LimitsParams_t {
    float currentLimit = 20;
    float speedLimit = 3000; // rpm
    float accelLimit = 360;
    float torqueLimit = 5;
};

// The advanced parameter set of one control loop, as the three-frame PID
// transaction carries it. The limits travel as 12 bits.
struct AdvancedPIDParams {
    float Kp = 0;
    float Ki = 0;
    float Kd = 0;
    float Kd_fc = 0;
    float Kd_fp = 0;
    float Kd_fz = 0;
    float Out_fc = 0;
    uint16_t KiLmt = 0;
    uint16_t OutLmt = 0;
    uint8_t PidMode = 0; // 0 normal, 1 pole-zero

    bool operator==(const AdvancedPIDParams &o) const {
        return Kp == o.Kp && Ki == o.Ki && Kd == o.Kd && Kd_fc == o.Kd_fc && Kd_fp == o.Kd_fp &&
               Kd_fz == o.Kd_fz && Out_fc == o.Out_fc && KiLmt == o.KiLmt && OutLmt == o.OutLmt &&
               PidMode == o.PidMode;
    }
};

// One production calibration progress reply as it stands on the wire. The
// run decodes the reply bytes directly; the record names their places.
struct CalibStateData {
    uint8_t state = 0;
    uint8_t function = 0;
    uint8_t item = 0;
    uint8_t detail[5] = {};
};
static_assert(sizeof(CalibStateData) == 8 && alignof(CalibStateData) == 1,
              "a calibration reply is eight bytes, byte-aligned");

} // namespace CanProtocol

// The records are named without their namespace throughout the program.
using CanProtocol::CurrentPID_t;
using CanProtocol::LimitsParams_t;
using CanProtocol::PositionSinglePID_t;
using CanProtocol::PositionTriplePID_t;
using CanProtocol::VelocityPID_t;

Q_DECLARE_METATYPE(CanProtocol::ControlMode)
Q_DECLARE_METATYPE(CanProtocol::CurrentPID_t)
Q_DECLARE_METATYPE(CanProtocol::VelocityPID_t)
Q_DECLARE_METATYPE(CanProtocol::PositionSinglePID_t)
Q_DECLARE_METATYPE(CanProtocol::PositionTriplePID_t)
Q_DECLARE_METATYPE(CanProtocol::LimitsParams_t)
Q_DECLARE_METATYPE(CanProtocol::AdvancedPIDParams)
