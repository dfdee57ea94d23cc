/*
 * Turns adapter status numbers and error counters into one bus state. Status records and error
 * frames enter through stateOfRecord(), which checks their length and passes them to the bit or
 * the counter rules; a bare status number goes straight to the bit rules. An empty result means
 * that the input says nothing about the bus, which differs from a normal bus.
 */
#include "bushealth.h"

#include "pcanbasic.h"

namespace BusHealth {

namespace {

constexpr int kStatusRecordLength = 4;
constexpr int kErrorRecordLength = 4;
constexpr int kRxCounterByte = 2;
constexpr int kTxCounterByte = 3;

// The worse counter decides: 95 is normal, 96 to 127 a warning, 128 and up passive. Bus-off is
// never returned, as a one-byte counter ends at 255.
BusState stateOfCounters(int rxErrors, int txErrors) {
    const int worst = qMax(rxErrors, txErrors);
    if (worst >= kPassiveCount)
        return BusState::Passive;
    return worst >= kWarningCount ? BusState::Warning : BusState::Normal;
}

// Most significant byte first: 00 01 02 03 gives 0x00010203. The caller makes sure that four bytes
// are there.
quint32 be32(const QByteArray &bytes) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(i));
    return value;
}

} // namespace

std::optional<BusState> stateOfBits(quint32 status) {
    if (status & PCAN_ERROR_BUSOFF)
        return BusState::Off;
    if (status & PCAN_ERROR_BUSPASSIVE)
        return BusState::Passive;
    if (status & (PCAN_ERROR_BUSHEAVY | PCAN_ERROR_BUSLIGHT))
        return BusState::Warning;
    return std::nullopt;
}

std::optional<BusState> stateOfStatus(quint32 status) {
    // Success has to be tested by equality first: it has no bit set, so stateOfBits() would find
    // no state in it.
    if (status == PCAN_ERROR_OK)
        return BusState::Normal;
    return stateOfBits(status);
}

std::optional<BusState> stateOfRecord(const CanFrame &record) {
    switch (record.kind) {
    case CanFrame::Kind::Status:
        if (record.data.size() < kStatusRecordLength)
            return std::nullopt;
        return stateOfStatus(be32(record.data));
    case CanFrame::Kind::Error:
        if (record.data.size() < kErrorRecordLength)
            return std::nullopt;
        return stateOfCounters(quint8(record.data.at(kRxCounterByte)),
                               quint8(record.data.at(kTxCounterByte)));
    default:
        return std::nullopt;
    }
}

QString text(BusState state) {
    switch (state) {
    case BusState::Normal:
        return QStringLiteral("总线正常");
    case BusState::Warning:
        return QStringLiteral("总线告警");
    case BusState::Passive:
        return QStringLiteral("总线被动");
    case BusState::Off:
        return QStringLiteral("总线关闭");
    }
    return QString();
}

} // namespace BusHealth
