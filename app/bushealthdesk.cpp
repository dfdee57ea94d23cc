/*
 * Brings every report about the bus together in one place: signals from the link, read statuses
 * and a one-second poll all end in apply(), which drops repeats, updates the label, logs the
 * change and resets the channel at bus-off. Separately, frames read and written add to one bit
 * count, which refresh() turns into a load figure and clears. Both paths start over when a
 * connection begins.
 */
#include "bushealthdesk.h"

#include "busload.h"
#include "canmanager.h"
#include "linkswitch.h"
#include "statuslabel.h"
#include "uicolors.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QStatusBar>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBus, "axelon.bus", QtInfoMsg)

namespace {

// The final return covers a value outside the four cases. Leaving out a default lets the compiler
// warn when a new state is added here without a colour.
QString colourOf(BusState state) {
    switch (state) {
    case BusState::Normal:
        return UiColors::kBusNormal;
    case BusState::Warning:
        return UiColors::kBusWarning;
    case BusState::Passive:
        return UiColors::kBusPassive;
    case BusState::Off:
        return UiColors::kBusOff;
    }
    return UiColors::kIdle;
}

const QString kResetText = QStringLiteral("总线关闭：已复位 CAN 通道");
const QString kResetFailedText = QStringLiteral("总线关闭：复位 CAN 通道失败");
const QString kStaysOffText =
    QStringLiteral("总线仍处于关闭状态：请检查 CAN 接线、终端电阻（120 Ω）和波特率是否与电机一致");

} // namespace

BusHealthDesk::BusHealthDesk(QObject *parent, LinkSwitch *link, QLabel *stateLabel,
                             QLabel *loadLabel, QStatusBar *statusBar)
    : QObject(parent)
    , link(link)
    , stateLabel(stateLabel)
    , loadLabel(loadLabel)
    , statusBar(statusBar)
    , refreshTimer(new QTimer(this)) {
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &BusHealthDesk::refresh);
    connect(link, &LinkSwitch::connected, this, &BusHealthDesk::onConnected);
    connect(link, &LinkSwitch::disconnected, this, &BusHealthDesk::onDisconnected);
    connect(link, &LinkSwitch::frameRead, this, &BusHealthDesk::onFrameRead);
    connect(link, &LinkSwitch::frameWritten, this, &BusHealthDesk::onFrameWritten);
    connect(link, &LinkSwitch::busStateReported, this, &BusHealthDesk::apply);
    connect(link->pcanLink(), &CanManager::busStatusReported, this, &BusHealthDesk::onReadStatus);
    // Put the labels in the disconnected state first, then catch up by hand if the link is already
    // up, because its connected signal has then gone by.
    onDisconnected();
    if (link->isConnected())
        onConnected();
}

void BusHealthDesk::onConnected() {
    // An unknown rate becomes 0, which keeps the load hidden and keeps refresh() from computing a
    // percentage with it.
    bitsPerSecond = link->bitsPerSecond().value_or(0);
    bits = 0;
    window.start();
    // Cleared before pollStatus(), which may find the bus off and use up the one reset at once;
    // clearing afterwards would forget that.
    resetTried = false;
    hintShown = false;
    if (bitsPerSecond) {
        showLoad(0.0);
        loadLabel->show();
    }
    pollStatus();
    refreshTimer->start();
}

// Nothing is known of a bus no channel listens to.
void BusHealthDesk::onDisconnected() {
    refreshTimer->stop();
    // Forgetting the state makes the first report of the next connection count as a change, even
    // if it equals the last one seen.
    shown.reset();
    stateLabel->clear();
    stateLabel->hide();
    loadLabel->hide();
}

// One slot for every frame read: the bus frames count in the load; the
// records are read in the PCAN layouts only when the PCAN link read them (the
// Qt link states its own through busStateReported).
void BusHealthDesk::onFrameRead(const CanFrame &frame) {
    if (frame.isBusFrame()) {
        bits += BusLoad::frameBits(frame.canId, frame.extended,
                                   frame.kind == CanFrame::Kind::Remote, frame.dlc, frame.data);
        return;
    }
    if (!link->pcanInUse())
        return;
    if (const std::optional<BusState> state = BusHealth::stateOfRecord(frame))
        apply(*state);
}

// Written frames are counted as data frames, with the payload size standing in for the length
// code.
void BusHealthDesk::onFrameWritten(uint canId, bool extended, const QByteArray &data) {
    bits += BusLoad::frameBits(canId, extended, false, int(data.size()), data);
}

// A read status without a bus state (a receive queue overrun, a fault of the
// adapter) is said all the same: frames may have been lost.
void BusHealthDesk::onReadStatus(quint32 status) {
    if (const std::optional<BusState> state = BusHealth::stateOfBits(status)) {
        apply(*state);
        return;
    }
    if (status & (PCAN_ERROR_QOVERRUN | PCAN_ERROR_OVERRUN))
        qCWarning(lcBus).noquote() << QStringLiteral("CAN 接收溢出：有帧丢失");
    else
        qCWarning(lcBus).noquote()
            << QStringLiteral("CAN 读取失败: 状态 0x%1").arg(status, 5, 16, QLatin1Char('0'));
}

void BusHealthDesk::refresh() {
    // restart() returns the milliseconds since the last call and opens the next window in one
    // step, so a late tick is measured against the time that really passed.
    if (bitsPerSecond)
        showLoad(BusLoad::percent(bits, window.restart(), bitsPerSecond));
    bits = 0;
    pollStatus();
    // Tested after the poll, so a bus the poll finds recovered gets no hint. hintShown limits the
    // hint to one per bus-off.
    if (shown == BusState::Off && resetTried && !hintShown) {
        hintShown = true;
        qCWarning(lcBus).noquote() << kStaysOffText;
        statusBar->showMessage(kStaysOffText);
    }
}

void BusHealthDesk::pollStatus() {
    if (const std::optional<BusState> state = link->channelState())
        apply(*state);
}

void BusHealthDesk::apply(BusState state) {
    // An empty optional equals no state, so the first report after connecting always gets through.
    if (shown == state)
        return;
    // Must be read before shown is overwritten; leaving bus-off is what re-arms the reset and the
    // hint.
    const bool wasOff = shown == BusState::Off;
    shown = state;
    const QString text = BusHealth::text(state);
    stateLabel->setText(text);
    setLabelColor(stateLabel, colourOf(state));
    stateLabel->show();
    if (state == BusState::Normal) // the usual state is news only to --verbose
        qCDebug(lcBus).noquote() << text;
    else
        qCWarning(lcBus).noquote() << text;
    if (wasOff) {
        resetTried = false; // the next bus-off is reset again
        hintShown = false;
    }
    if (state != BusState::Off || resetTried)
        return;
    // Set before the call: if resetChannel() reported a new state synchronously, the nested
    // apply() would clear the flag, and setting it afterwards would deny the next bus-off its
    // reset. A failed reset is not repeated within the same bus-off.
    resetTried = true;
    const bool reset = link->resetChannel();
    qCWarning(lcBus).noquote() << (reset ? kResetText : kResetFailedText);
    statusBar->showMessage(reset ? kResetText : kResetFailedText);
}

void BusHealthDesk::showLoad(double percent) {
    // One decimal: 12.34 shows as 12.3%.
    const QString text = QStringLiteral("负载: %1%").arg(percent, 0, 'f', 1);
    if (loadLabel->text() != text) // an unchanged label needs no relayout
        loadLabel->setText(text);
}
