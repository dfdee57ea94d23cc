// calibrate --id N[,M…]: the production calibration, one run per motor at
// the same time; every state as it comes, the exit code the worst of them.
#pragma once

#include "calibrationcore.h"
#include "clitask.h"

#include <QList>

class CalibrationController;

class CalibrateTask : public CliTask {
    Q_OBJECT

public:
    using CliTask::CliTask;
    void run(CanLink *link) override;

    static int exitCodeFor(CalibrationOutcome outcome);

private:
    struct Motor {
        uint8_t id = 0;
        CalibrationController *controller = nullptr;
        QString status;
        QString step;
        QString lastLine;
        bool ended = false;
        int exitCode = 0;
    };

    void onLine(int slot, const QString &line);
    void showProgress(int slot);
    void onFinished(int slot, CalibrationOutcome outcome, const QString &status);
    QString prefixed(const Motor &m, const QString &text) const;

    QList<Motor> motors;
};
