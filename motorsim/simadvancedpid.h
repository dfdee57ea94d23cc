// The part of a motor's advanced PID parameter sets that travels in frames 2
// and 3 of a transaction (filters, limits, mode), for the velocity, position
// and unit-position loops. Frame 1 carries the loop's gains, which the motor
// keeps with the plain PID commands of the same function code.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>

namespace motorsim {

struct AdvancedPidSet {
    quint16 kdFc = 100;
    quint16 kdFp = 0;
    quint16 kdFz = 0;
    quint16 outFc = 100;
    quint16 kiLmt = 10;  // 12-bit
    quint16 outLmt = 20; // 12-bit
    quint8 pidMode = 0;
};

class SimAdvancedPid {
public:
    // The reply to a request for frame 2 or 3 of any loop (0xB9, 0xBA,
    // 0xC1, 0xC2, 0xC9, 0xCA); none for any other function code. A read
    // answers the values in the request's positions, a write stores them
    // and answers bare.
    std::optional<QByteArray> answer(const QByteArray &request);

    const AdvancedPidSet &set(int loop) const { return sets[size_t(loop)]; }

private:
    std::array<AdvancedPidSet, 3> sets{};
};

} // namespace motorsim
