// The PID configuration page's concern: current-loop commands through the
// motor controller, the advanced loops through the advanced PID controller,
// the write-all sequence, and the results as page values, boxes and debug
// lines. The window forwards its slots here in their order.
#pragma once

#include "canprotocol.h"
#include "controlloop.h"
#include "pidloop.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class AdvancedPIDController;
class MotorController;
class PIDConfigPage;
class QWidget;

class PidDesk : public QObject {
    Q_OBJECT

public:
    // `window` parents the boxes; while `quiet` says so, results fill the
    // page but open no box (the write-all's own box aside).
    PidDesk(QWidget *window, MotorController *motor, AdvancedPIDController *advanced,
            PIDConfigPage *page, std::function<bool()> quiet);

    // `card` is the page's: 0, the current loop, is the only one read or
    // written by these two.
    void readRequested(int card);
    void writeRequested(int card);
    void readAll();
    void startWriteAll();
    // A motor command ended without its result (unanswered or not sent).
    void commandEnded(uint8_t func, const QString &why);
    // The current loop's write result; true when it was the running
    // write-all's, which goes on.
    bool takeCurrentCardResult(bool success, const QString &why);
    void currentPIDReceived(float kp, float ki);
    // `index`: the save index of the page, 0 current, 1 speed, 2 single and
    // 3 triple position.
    void pidSaved(bool success, int index);
    static QString savedLoopName(std::optional<ControlLoop> loop);

    void fillCard(PIDLoop loop, bool success, const CanProtocol::AdvancedPIDParams &params);
    void showSet(PIDLoop loop, bool success, const QString &message);
    void showRead(PIDLoop loop, bool success, const CanProtocol::AdvancedPIDParams &params,
                  const QString &message);

private:
    void writeCurrentPID();
    void writeNextCard();
    // True when the result was the running write-all's, which goes on.
    bool takeWriteAllResult(int step, bool success, const QString &why);

    QWidget *window;
    MotorController *motor;
    AdvancedPIDController *advanced;
    PIDConfigPage *page;
    std::function<bool()> quiet;
    int writeAllStep = -1; // the card being written; -1: no write-all runs
    QStringList writeAllFailed;
};
