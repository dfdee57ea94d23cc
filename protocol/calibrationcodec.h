// The production calibration on the wire: the start command, the progress
// replies (state, current item, detail) and the run's own small state.
#pragma once

#include <QByteArray>
#include <QString>

#include "functioncode.h"

#include <cstdint>

namespace CalibCodec {

constexpr uint8_t kFunction = CanProtocol::Fn::ProductionCalibration;
constexpr uint8_t kStateSuccess = 4;
constexpr uint8_t kStateFailure = 5;
constexpr int64_t kSilenceLimitMs = 3000;

// 01 34 and six zero bytes.
QByteArray startCommand();
// Month in bits 31-24, day in bits 23-16, piece count in bits 15-0.
uint32_t serialWord(uint8_t month, uint8_t day, uint16_t count);

// A progress reply: at least 8 bytes with the calibration function code.
bool isProgressReply(const QByteArray &data);

QString stateText(uint8_t state);
QString itemText(uint8_t item);
// The detail of bytes 3-7, read according to the item of byte 2.
QString detailText(const QByteArray &data);
// The hardware-check faults of the two fault bytes, "; "-separated.
QString hardwareFaults(uint8_t b3, uint8_t b4);

struct Progress {
    uint8_t state = 0;
    QString stateText;
    QString itemText;
    QString detailText;
    bool ends() const { return state == kStateSuccess || state == kStateFailure; }
};
Progress decodeProgress(const QByteArray &data);

// One production calibration run as the main window keeps it.
struct Run {
    bool running = false;
    uint8_t productCode = 0;
    uint32_t serial = 0;
    int64_t lastReplyMs = 0;

    void start(uint8_t code, uint8_t month, uint8_t day, uint16_t count, int64_t nowMs);
    // A reply to the selected motor's run: counts as a sign of life.
    bool accepts(uint canId, const QByteArray &data, uint expectedId) const;
    bool silentTooLong(int64_t nowMs) const;
};

} // namespace CalibCodec
