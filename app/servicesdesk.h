// The service requests the shell writes itself, at once and without waiting
// for a reply: zero calibration, gear aging, variable-structure PID, sliding
// mode, filters and frequency sweep; and the motor's answers to them. The
// requests go to the selected motor; every one but the gear aging request is
// logged "TX" in the monitor page's frame log.
#pragma once

#include "servicerequests.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class CanLink;
class CalibrationPage;
class ControllerSettingsPage;
class ModelIdentPage;
class MonitorPage;
class QWidget;

class ServicesDesk : public QObject {
    Q_OBJECT

public:
    struct Pages {
        MonitorPage *monitor = nullptr; // its frame log takes the "TX" lines
        CalibrationPage *calibration = nullptr;
        ControllerSettingsPage *controllerSettings = nullptr;
        ModelIdentPage *modelIdent = nullptr;
    };

    // `window` parents the boxes; `linkUp` and `selectedId` read the shell's
    // connection flag and selected motor when a request or a reply comes.
    ServicesDesk(QWidget *window, CanLink *link, const Pages &pages, std::function<bool()> linkUp,
                 std::function<uint8_t()> selectedId);

    // A frame the hub has passed on: only the selected motor's replies count.
    void handleFrame(uint canId, const QByteArray &data);

    void onZeroCalibrationRequested(uint16_t uplmt, uint16_t downlmt);
    void onGearAgingTestRequested();
    void readVariablePID();
    void writeVariablePID(uint16_t indownlmt, uint16_t inuplmt, uint16_t outUplmt);
    void readSlidingMode();
    void writeSlidingMode(uint16_t amp, uint16_t bw);
    void configFilter(int filterIndex, uint8_t type, uint16_t fc, uint16_t bw, float as);
    void configFilterNum(uint8_t num);
    void configSweep(uint8_t startFreq, uint8_t freqStep, uint16_t endFreq, uint16_t prbsFreq);
    void enableSweep(uint16_t amp, uint8_t sweepMode, uint8_t idenMode, uint8_t period);

private:
    enum class VariablePidAwaited { None, Read, Write };

    bool serviceAllowed();
    void sendServiceFrame(const QByteArray &data, bool logTx = true);
    QString serviceTarget() const;
    void showVariablePidReply(const ServiceRequests::VariablePidReply &reply);
    void handleServiceReply(const QByteArray &data);

    QWidget *window;
    CanLink *link;
    Pages pages;
    std::function<bool()> linkUp;
    std::function<uint8_t()> selectedId;
    VariablePidAwaited variablePidAwaited = VariablePidAwaited::None;
};
