/*
 * Connects the transmit list to the scheduler that sends its rows, and keeps the rows in the
 * settings. Start requests pass through the desk, which checks the link first; stops and removals
 * go straight to the scheduler. What the scheduler reports comes back as row state, counts and log
 * lines, and a change to the entries saves the whole list.
 */
#include "transmitdesk.h"

#include "messageboxes.h"
#include "monitorpage.h"
#include "transmitlist.h"
#include "transmitscheduler.h"

#include <QSettings>
#include <QWidget>

#include <utility>

namespace {

const QString kRowsKey = QStringLiteral("transmitList/rows");

// QSettings cannot be copied; returning it works because C++17 builds it directly in the caller's
// variable. Saving and restoring must use the same names, or the saved rows are not found.
QSettings settings() {
    return QSettings(QStringLiteral("Axelon"), QStringLiteral("Axelon Pro"));
}

} // namespace

TransmitDesk::TransmitDesk(QWidget *window, CanLink *link, TransmitList *list, MonitorPage *sentLog,
                           std::function<bool()> linkUp)
    : QObject(window)
    , window(window)
    , list(list)
    , sentLog(sentLog)
    , linkUp(std::move(linkUp))
    , transmit(new TransmitScheduler(link, this)) {
    // Before the connections: should filling the list emit entriesChanged, it cannot trigger a
    // save of what was just read.
    restore();
    connect(list, &TransmitList::requestStart, this, &TransmitDesk::onStartRequested);
    connect(list, &TransmitList::requestStop, transmit, &TransmitScheduler::stop);
    connect(list, &TransmitList::rowRemoved, transmit, &TransmitScheduler::remove);
    connect(list, &TransmitList::entriesChanged, this, &TransmitDesk::save);
    connect(transmit, &TransmitScheduler::sent, this, &TransmitDesk::onSent);
    // With the list as context, Qt drops this connection when the list is destroyed, so the
    // captured pointer is not used after that.
    connect(transmit, &TransmitScheduler::stopped, list,
            [list](int row) { list->setRunning(row, false); });
    connect(transmit, &TransmitScheduler::refused, this, &TransmitDesk::onRefused);
}

void TransmitDesk::onStartRequested(int row, uint canId, bool extended, const QByteArray &data,
                                    int periodMs) {
    if (!linkUp()) {
        MessageBoxes::warning(window, QStringLiteral("警告"), QStringLiteral("请先连接CAN设备！"));
        return;
    }
    // Running first: the first frame is written inside start, and a refusal stops it again.
    list->setRunning(row, periodMs > 0);
    transmit->start(row, {canId, extended, data, periodMs});
}

void TransmitDesk::onSent(int row, quint64 count, const TransmitRow &frame) {
    list->showCount(row, count);
    sentLog->appendLog(QStringLiteral("TX"), frame.canId, frame.data);
}

// The link has shown why in its own error box.
void TransmitDesk::onRefused(int row) {
    // Takes back the running state that onStartRequested() set ahead of the first frame.
    list->setRunning(row, false);
    list->showRefused(row);
}

void TransmitDesk::save() const {
    QSettings store = settings();
    const QList<TransmitList::Entry> entries = list->entries();
    // The size is stored explicitly and decides what counts: when three rows shrink to one,
    // restore() reads index 0 only, whatever older keys remain.
    store.beginWriteArray(kRowsKey, int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue(QStringLiteral("id"), entries[i].id);
        store.setValue(QStringLiteral("extended"), entries[i].extended);
        store.setValue(QStringLiteral("data"), entries[i].data);
        store.setValue(QStringLiteral("periodMs"), entries[i].periodMs);
    }
    store.endArray();
}

// Texts as they were typed, a wrong one marked as when it was typed: nothing is lost.
void TransmitDesk::restore() {
    QSettings store = settings();
    QList<TransmitList::Entry> entries;
    // Gives 0 when nothing was ever saved, so the list starts empty.
    const int count = store.beginReadArray(kRowsKey);
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        // Filled by position, in the member order of Entry; a missing value reads as empty text,
        // false or 0.
        entries.append({store.value(QStringLiteral("id")).toString(),
                        store.value(QStringLiteral("extended")).toBool(),
                        store.value(QStringLiteral("data")).toString(),
                        store.value(QStringLiteral("periodMs")).toInt()});
    }
    store.endArray();
    list->setEntries(entries);
}
