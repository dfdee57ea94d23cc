// Replaces a motor's application firmware with a .bin image through its
// bootloader. BootloaderCore holds the phases; this shell carries out its
// actions (the reply timer and the 4 s waits, frames through the CAN link,
// debug lines) and turns its events into signals.
#pragma once

#include "bootloadercore.h"
#include "corerunner.h"
#include "detachedtask.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class CanLink;
struct ImageRead;

class BootloaderController : public QObject {
    Q_OBJECT

public:
    explicit BootloaderController(CanLink *link, QObject *parent = nullptr);
    ~BootloaderController() override;

    // The image is checked before it is read (a regular file, at most 2^24
    // groups); a large one is read on a thread of its own and the upgrade
    // starts when it is in. A refusal ends at once with the reason.
    void startUpgrade(const QString &filePath, uint8_t devId);
    void cancelUpgrade();
    void handleResponse(uint canId, const QByteArray &data);

    UpgradePhase phase() const { return core.phase(); }
    // The group on the wire and the image's count of groups.
    uint32_t currentGroup() const { return core.currentGroup(); }
    uint32_t groupCount() const { return core.groupCount(); }

    // The selected motor, kept in step by the main window. A running upgrade
    // stays with the motor it started on.
    uint8_t devId = 1;

signals:
    void upgradeProgress(int percentage, QString message);
    void upgradeCompleted(bool success, QString message);
    void phaseChanged(UpgradePhase phase, QString description);
    void motorDisconnected();
    void frameSent(uint32_t canId, QByteArray data);

private slots:
    void onTimeout();

private:
    void startWith(const QString &filePath, const ImageRead &read);
    void refuseImage(const QString &filePath, const QString &reason);
    void run(const BootloaderCore::Actions &actions);
    void report(const BootloaderEvent &event);

    QPointer<CanLink> link;
    BootloaderCore core;
    CoreRunner<BootloaderEvent, BootloaderTimer> runner;
    DetachedTask imageLoad{this};
};
