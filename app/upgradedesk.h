// The motor information page's concern: the firmware upgrade through the
// bootloader controller, the version and the factory reset. The window
// forwards its slots here and says whether the link is up and which motor
// is selected.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class BootloaderController;
class MotorController;
class MotorInfoPage;
class QWidget;

class UpgradeDesk : public QObject {
    Q_OBJECT

public:
    // `window` parents the boxes.
    UpgradeDesk(QWidget *window, BootloaderController *bootloader, MotorController *motor,
                MotorInfoPage *page);

    void startRequested(const QString &binFilePath, bool connected, uint8_t devId);
    void cancelRequested();
    void showProgress(int percentage, const QString &message);
    void showCompleted(bool success, const QString &message);
    void showVersion(const QString &version);
    void showOperation(bool success, const QString &description);
    void confirmFactoryReset(uint8_t devId);

private:
    QWidget *window;
    BootloaderController *bootloader;
    MotorController *motor;
    MotorInfoPage *page;
};
