// The CAN log page's transmit list: its rows carried out by a scheduler on
// the link, each frame written logged "TX" in the monitor page's frame log
// as hand-sent frames are (the recorder hears every write of the link), and
// the rows kept in the settings, restored stopped.
#pragma once

#include "transmitcore.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class CanLink;
class MonitorPage;
class QWidget;
class TransmitList;
class TransmitScheduler;

class TransmitDesk : public QObject {
    Q_OBJECT

public:
    // `window` parents the boxes; `linkUp` reads the shell's connection flag;
    // `sentLog` is the page whose frame log takes the sent frames.
    TransmitDesk(QWidget *window, CanLink *link, TransmitList *list, MonitorPage *sentLog,
                 std::function<bool()> linkUp);

    TransmitScheduler *scheduler() const { return transmit; }

private:
    void onStartRequested(int row, uint canId, bool extended, const QByteArray &data, int periodMs);
    void onSent(int row, quint64 count, const TransmitRow &frame);
    void onRefused(int row);
    void save() const;
    void restore();

    QWidget *window;
    TransmitList *list;
    MonitorPage *sentLog;
    std::function<bool()> linkUp;
    TransmitScheduler *transmit;
};
