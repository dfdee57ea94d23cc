// One simulated motor from its own point of view: it keeps its parameters,
// answers the command requests addressed to it and reports its state in the
// periodic status frame. The device-identifier register is handled by
// MotorSim, which knows the other motors on the bus.
#pragma once

#include "motormodel.h"
#include "motorparams.h"
#include "simadvancedpid.h"
#include "simbootloader.h"
#include "simservices.h"

#include <QByteArray>

namespace motorsim {

class SimMotor {
public:
    static constexpr quint8 kStatusSuccess = 0x02;
    static constexpr quint8 kStatusFailure = 0x03;

    explicit SimMotor(quint8 id);

    quint8 id() const { return motorId; }
    void setId(quint8 id) { motorId = id; }
    bool isSilent() const { return silent || loader.isRestarting(); }
    void setSilent(bool on) { silent = on; }

    const MotorParams &params() const { return p; }
    const SimAdvancedPid &advancedPid() const { return advanced; }
    bool isEnabled() const { return model.isEnabled(); }
    quint8 controlMode() const { return model.mode(); }
    MotorModel &physics() { return model; }
    SimBootloader &bootloader() { return loader; }
    const SimBootloader &bootloader() const { return loader; }
    SimServices &services() { return service; }

    // The reply (8 data bytes) to one request (type, function code, payload).
    QByteArray answer(const QByteArray &request);

    // Data of the periodic status frame: current (mA), velocity (0.1 rad/s),
    // position (0.01 rad), each signed 16-bit big-endian and saturated.
    QByteArray statusPayload() const;

    // 8 data bytes: the status byte, the function code, zeros.
    static QByteArray reply(quint8 status, quint8 code);

private:
    QByteArray read(quint8 code) const;
    QByteArray write(quint8 code, const QByteArray &request);
    QByteArray writeSpeedAccel(const QByteArray &request);
    QByteArray setMode(quint8 mode);
    QByteArray hardwareValue(quint8 code) const;
    PidGains *pidFor(quint8 code);
    const PidGains *pidFor(quint8 code) const;
    void restoreDefaults();

    quint8 motorId;
    bool silent = false;
    MotorParams p;
    SimAdvancedPid advanced;
    MotorModel model;
    SimBootloader loader;
    SimServices service;
};

} // namespace motorsim
