// A motor's side of the shell's service requests: the production
// calibration sequence, zero calibration, gear aging, the sliding-mode
// controller, the variable-structure speed PID, the filters and the
// frequency sweep. Pure: a request in, the reply frames out, each with the
// delay after the request at which the motor sends it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <array>
#include <optional>

namespace motorsim {

struct CalibrationFaults {
    bool failAtEnd = false; // parameter identification ends with state 5
    quint8 b3 = 0;          // hardware-check fault bits; any set fails the check
    quint8 b4 = 0;
};

struct TimedReply {
    int delayMs = 0;
    QByteArray data;
};

class SimServices {
public:
    static constexpr int kCalibrationStepMs = 300;

    void setCalibrationFaults(const CalibrationFaults &f) { faults = f; }

    // The replies to a service request (8 data bytes); none when `request`
    // is not one.
    std::optional<QList<TimedReply>> answer(const QByteArray &request);

    quint16 slidingAmplitude() const { return smAmp; }
    quint16 slidingBandwidth() const { return smBw; }
    quint32 variablePidWord() const { return varPid; }
    const QByteArray &filter(int index) const { return filters[size_t(index)]; }
    quint8 filterCount() const { return filterNum; }

private:
    QList<TimedReply> calibrationSequence() const;
    QByteArray slidingMode(const QByteArray &request);
    QByteArray variablePid(const QByteArray &request);

    CalibrationFaults faults;
    quint16 smAmp = 100;
    quint16 smBw = 500;
    quint32 varPid = 0;
    std::array<QByteArray, 5> filters{};
    quint8 filterNum = 0;
};

} // namespace motorsim
