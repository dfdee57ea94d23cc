// What the receive-path fuzzer asserts besides "no crash", checked while a
// window handles hostile frames (each break aborts with the reason):
// - a value signal carries only what a valid reply (a standard data frame,
//   the selected motor's reply identifier, long enough, status 0x02, the
//   awaited function code) holds, field by field (an advanced PID read
//   against the replies to all three of its frames, the version, the
//   firmware status), and a failure carries no value;
// - real-time feedback comes only from the driven motor's feedback frames;
// - an upgrade succeeds only on the upgraded motor's answer, after the
//   window sent every group of the image;
// - a scan lists only motors that answered it; a calibration takes only the
//   selected motor's frames;
// - received frames never add to the paced queue, and a queue with frames is
//   always sending;
// - the bootloader's group stays within the image and its progress within
//   0..100 %;
// - a controller in a final state has no timer running;
// - the selection moves only on a confirmed identifier change, and the
//   window and its controllers agree on it;
// - every frame put on the bus was counted by the window.
#pragma once

#include "receiverig.h"

#include "canprotocol.h"

#include <QByteArray>
#include <QList>
#include <QSet>

class ReceiveInvariants : public DeliveryObserver {
public:
    explicit ReceiveInvariants(ReceiveRig &rig);
    ~ReceiveInvariants() override;

    // The frames of one delivery, in bus order, while the window handles them.
    void beforeDelivery(const QList<RigFrame> &frames) override;
    void afterDelivery() override;
    // The steady-state checks, after every delivery and every event.
    void checkState();

private:
    void watchMotorController();
    void watchAdvancedPid();
    void watchBootloader();
    void watchRealtime();
    void watchVersionAndStatus();
    // The frame being handled; null outside a delivery.
    const RigFrame *current() const;
    // The frame being handled, which must be a standard data frame.
    const RigFrame *motorFrame(const char *signal) const;
    void checkPidRead(const char *signal, uint8_t firstCode,
                      const CanProtocol::AdvancedPIDParams &p) const;
    void noteWritten(uint canId, const QByteArray &data);
    void seenScanReply();
    void checkScan();
    void checkCalibrationSource();
    // The current frame is a valid reply of the selected motor to `func`.
    void requireReply(const char *signal, uint8_t func, int minLength) const;
    void requireSuccessFrom(const char *signal, uint replyId) const;
    void checkTimers() const;
    void checkSelection() const;

    ReceiveRig &rig;
    QList<RigFrame> delivery;
    int handled = 0; // frames of `delivery` every consumer is done with
    bool delivering = false;
    qsizetype queueBefore = 0;
    uint8_t devIdBefore = 0;
    uint8_t pendingIdBefore = 0;
    RigFrame pidReplies[2]; // the replies to frames 1 and 2 of a read
    uint8_t upgradeTarget = 0;
    QList<bool> groupsSent; // of the running upgrade, by the window's writes
    QSet<uint8_t> scanAnswers;
    int64_t calibReplyMs = 0;
};
