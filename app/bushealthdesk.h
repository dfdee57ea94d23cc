// The bus's health in the top bar: the state the adapter reports ("总线正常"
// ... "总线关闭") and the bus load. Over the PCAN link the state comes from
// its status records, error frames and read statuses, over the Qt link from
// the error frames its device states; over either, once a second, from the
// channel's status. Each change is logged. At bus-off the desk resets the
// channel once and says so in the status bar; a bus that stays off gets a
// hint of what to check. The load counts the bits of every frame read and
// written, stuffing included, and shows where the bit rate is known.
#pragma once

#include "bushealth.h"

#include <QElapsedTimer>
#include <QObject>

#include <optional>

struct CanFrame;
class LinkSwitch;
class QLabel;
class QStatusBar;
class QTimer;

class BusHealthDesk : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 1000;

    BusHealthDesk(QObject *parent, LinkSwitch *link, QLabel *stateLabel, QLabel *loadLabel,
                  QStatusBar *statusBar);

    std::optional<BusState> state() const { return shown; }

private:
    void onConnected();
    void onDisconnected();
    void onFrameRead(const CanFrame &frame);
    void onFrameWritten(uint canId, bool extended, const QByteArray &data);
    void onReadStatus(quint32 status);
    void refresh();
    void pollStatus();
    void apply(BusState state);
    void showLoad(double percent);

    LinkSwitch *link;
    QLabel *stateLabel;
    QLabel *loadLabel;
    QStatusBar *statusBar;
    QTimer *refreshTimer;
    QElapsedTimer window;       // since the load was last shown
    qint64 bits = 0;            // on the bus since then
    uint32_t bitsPerSecond = 0; // 0: not known, no load shown
    std::optional<BusState> shown;
    bool resetTried = false; // in this bus-off
    bool hintShown = false;
};
