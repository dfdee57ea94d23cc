// The monitor page's side of the shell: the request that gives the selected
// motor a new device identifier, and the parameter and limit results that
// fill the page, the status model and the result boxes.
#pragma once

#include <QObject>

#include <functional>

class CanLink;
class CalibrationPage;
class MonitorPage;
class MotorControlPage;
class MotorController;
class QWidget;

class MonitorDesk : public QObject {
    Q_OBJECT

public:
    struct Pages {
        MonitorPage *monitor = nullptr;
        CalibrationPage *calibration = nullptr;   // its log takes the request line
        MotorControlPage *motorControl = nullptr; // decodes real-time torque with kt
    };

    // `window` parents the boxes; `linkUp` reads the shell's connection flag;
    // while `quiet` says so, limit results fill the page but open no box.
    MonitorDesk(QWidget *window, CanLink *link, MotorController *controller, const Pages &pages,
                std::function<bool()> linkUp, std::function<bool()> quiet);

    void onSetDeviceIdNew(uchar newDevId);
    void onKtReceived(float kt);
    void onMaxVelocitySet(bool success, float vmaxRad_s);
    void onMaxVelocityReceived(float vmaxRad_s);
    void onTorqueLimit12bitSet(bool success);
    void onTorqueLimitSaved(bool success);

private:
    QWidget *window;
    CanLink *link;
    MotorController *controller;
    Pages pages;
    std::function<bool()> linkUp;
    std::function<bool()> quiet;
};
