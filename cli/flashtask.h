// flash --id N[,M…] FILE: the window's bootloader upgrade, one controller per
// motor on the one channel. Their stop-and-wait exchanges interleave, so the
// bus, not the round trips, sets the pace; each motor is verified on its own
// and the exit code is the worst of them.
#pragma once

#include "bootloaderframes.h"
#include "clitask.h"

#include <QElapsedTimer>
#include <QList>

class BootloaderController;

class FlashTask : public CliTask {
    Q_OBJECT

public:
    using CliTask::CliTask;

    bool check() override;
    void run(CanLink *link) override;

    // What an upgrade's end tells a script: the phase it failed in and why.
    static int exitCodeFor(bool success, UpgradePhase failedIn, const QString &message);

private:
    struct Motor {
        uint8_t id = 0;
        BootloaderController *controller = nullptr;
        UpgradePhase phase = UpgradePhase::Idle;
        QElapsedTimer clock;
        qint64 transferStartMs = -1;
        uint32_t transferStartGroup = 0;
        int shownPercent = -1;
        QElapsedTimer sinceLine; // since the progress line was last made
        bool ended = false;
        int exitCode = 0;
        QString message;
    };

    void onPhase(int slot, UpgradePhase phase, const QString &text);
    void onProgress(int slot, int percent, const QString &message);
    void onCompleted(int slot, bool success, const QString &message);
    QString messageFor(const Motor &m, const QString &text) const;

    QList<Motor> motors;
};
