// The production calibration on the wire: the start command, the progress
// replies (state, current item, detail) and the run's own small state.
#pragma once

#include <QByteArray>
#include <QString>

#include "functioncode.h"

#include <cstdint>

namespace CalibCodec {

constexpr uint8_t kFunction = CanProtocol::Fn::ProductionCalibration;
constexpr uint8_t kStateRunning = 3;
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

constexpr bool endsRun(uint8_t state) {
    return state == kStateSuccess || state == kStateFailure;
}

struct Progress {
    uint8_t state = 0;
    QString stateText;
    QString itemText;
    QString detailText;
    bool ends() const { return endsRun(state); }
};
Progress decodeProgress(const QByteArray &data);

// How far each item of a run has come, as the progress replies tell it.
struct ItemBoard {
    enum class State { Waiting, Running, Passed, Failed, Interrupted };
    // The items, in the order the motor runs them.
    static constexpr uint8_t kItems[] = {2, 3, 5, 6, 9};
    static constexpr int kCount = int(sizeof kItems);

    State states[kCount] = {};
    QString details[kCount];

    // A reply: an item that runs passed the one running before it; the end
    // passes or fails the item it names (a failure naming none, the one running).
    void apply(const QByteArray &data);
    // Stopped without an end reply: the running item did not finish.
    void interrupt();
    int done() const;                 // passed or failed
    static int indexOf(uint8_t item); // -1 for an item not listed
    static QString stateText(State state);

private:
    void settleRunning(State to);
};

// One production calibration run as the main window keeps it.
struct Run {
    bool running = false;
    uint8_t productCode = 0;
    uint32_t serial = 0;
    int64_t lastReplyMs = 0;
    ItemBoard items;

    void start(uint8_t code, uint8_t month, uint8_t day, uint16_t count, int64_t nowMs);
    // A reply to the selected motor's run: counts as a sign of life.
    bool accepts(uint canId, const QByteArray &data, uint expectedId) const;
    bool silentTooLong(int64_t nowMs) const;
};

} // namespace CalibCodec
