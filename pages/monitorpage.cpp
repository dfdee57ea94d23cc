/*
 * Turns button clicks into request signals and reported values into labels and spin boxes; no
 * click handler waits for a result. Log lines take their own path: appendLog buffers them, and
 * flushLogBuffer moves them to the view on the timer, at the line limit or on destruction. The
 * same timer writes the received count, which setRxCount only marks as stale. Torque limits and kt
 * meet in updateTorqueEstimate, which runs again when either changes. Typed frames go through one
 * parser, both while typing and on sending.
 */
#include "monitorpage.h"

#include "framelogtext.h"
#include "lineclock.h"
#include "typedtext.h"
#include "ui_monitorpage.h"
#include "uicolors.h"

#include <QToolTip>

namespace {

// The 12-bit torque limits count in units of 16 of the 16-bit kt.
constexpr double kTorqueKtScale = 16.0;

// The cast drops a fraction instead of rounding it: 100.9 is sent as 100.
ushort torqueValue(const QDoubleSpinBox *spin) {
    return ushort(spin->value());
}

} // namespace

MonitorPage::MonitorPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MonitorPage>()) {
    ui->setupUi(this);
    applyStyleRoles();
    ui->logEdit->setTimeFormat(QStringLiteral("mm:ss.zzz"));
    connectRequests();
    // Covers typed edits as well as values set by showTorqueLimit12bit, since setValue emits this
    // signal too when the value changes.
    connect(ui->spinTorqueVs, &QDoubleSpinBox::valueChanged, this,
            &MonitorPage::updateTorqueEstimate);
    connect(ui->spinTorqueClvs, &QDoubleSpinBox::valueChanged, this,
            &MonitorPage::updateTorqueEstimate);

    connect(ui->btnSend, &QPushButton::clicked, this, &MonitorPage::onManualSend);
    connect(ui->sendEdit, &QLineEdit::returnPressed, this, &MonitorPage::onManualSend);
    connect(ui->sendEdit, &QLineEdit::textChanged, this, &MonitorPage::checkSendText);
    connect(ui->btnClearLog, &QPushButton::clicked, this, &MonitorPage::onClearLog);
    connect(&logFlushTimer, &QTimer::timeout, this, &MonitorPage::flushLogBuffer);
    connect(&logFlushTimer, &QTimer::timeout, this, &MonitorPage::showRxCount);
    logFlushTimer.start(kFlushIntervalMs);
    // With the page as context object, the call is dropped if the page is destroyed before the
    // delay ends.
    QTimer::singleShot(kLimitsWidthDelayMs, this, &MonitorPage::fitLimitsCard);
}

MonitorPage::~MonitorPage() {
    // The form is still alive here: members are destroyed only after the destructor body has run.
    flushLogBuffer();
}

// Must run after setupUi, which creates the widgets and gives them their form names. Several
// widgets end up sharing a name, so reach them through the ui pointers, not by a name lookup.
void MonitorPage::applyStyleRoles() {
    for (QFrame *card : {ui->frameBasicParams, ui->frameDevId, ui->frameLimits, ui->logFrame})
        card->setObjectName(QStringLiteral("cardFrame"));
    ui->grpPlanMotion->setObjectName(QStringLiteral("subCard"));
    ui->grpTorque->setObjectName(QStringLiteral("subCard"));
    ui->lblRx->setObjectName(QStringLiteral("tagCyan"));
    ui->btnClearLog->setObjectName(QStringLiteral("btnIcon"));
    ui->btnSend->setObjectName(QStringLiteral("btnIcon"));
}

void MonitorPage::connectRequests() {
    connect(ui->btnQueryMotorParams, &QPushButton::clicked, this,
            &MonitorPage::requestQueryMotorParams);
    // The spin box is read at the moment of the click. The cast keeps only the low 8 bits, so the
    // value must lie within 0 to 255.
    connect(ui->btnSetDevId, &QPushButton::clicked, this,
            [this] { emit requestSetDeviceIdNew(uchar(ui->spinSetDevId->value())); });
    connect(ui->btnSetSpeedAccelLimit, &QPushButton::clicked, this, [this] {
        emit requestSetSpeedAccelLimit(float(ui->spinSpeedLimit->value()),
                                       float(ui->spinAccelLimit->value()),
                                       ui->chkEnableSCurve->isChecked());
    });
    connect(ui->btnQuerySpeedAccelLimit, &QPushButton::clicked, this,
            &MonitorPage::requestQuerySpeedAccelLimit);
    connect(ui->btnSaveSpeedAccelLimit, &QPushButton::clicked, this,
            &MonitorPage::requestSaveSpeedAccelLimit);
    connect(ui->btnSetTorqueLimit, &QPushButton::clicked, this, [this] {
        emit requestSetTorqueLimit12bit(torqueValue(ui->spinTorqueVs),
                                        torqueValue(ui->spinTorqueClvs));
    });
    connect(ui->btnQueryTorqueLimit, &QPushButton::clicked, this,
            &MonitorPage::requestQueryTorqueLimit12bit);
    connect(ui->btnSaveTorqueLimit, &QPushButton::clicked, this,
            &MonitorPage::requestSaveTorqueLimit);
    connect(ui->btnSetMaxVelocity, &QPushButton::clicked, this,
            [this] { emit requestSetMaxVelocity(float(ui->spinMaxVelocity->value())); });
    connect(ui->btnQueryMaxVelocity, &QPushButton::clicked, this,
            &MonitorPage::requestQueryMaxVelocity);
    connect(ui->btnConfigBackup, &QPushButton::clicked, this, &MonitorPage::requestConfigBackup);
    connect(ui->btnConfigRestore, &QPushButton::clicked, this, &MonitorPage::requestConfigRestore);
}

void MonitorPage::fitLimitsCard() {
    // The hint is read once, when the timer fires; later changes to the card's content do not move
    // this limit.
    ui->frameLimits->setMaximumWidth(ui->frameLimits->sizeHint().width());
}

void MonitorPage::showPolePairs(uint8_t pole) {
    // A pole pair count of 0 stands for no value and shows as dashes.
    ui->valPolePairs->setText(pole == 0 ? QStringLiteral("--") : QString::number(pole));
}

void MonitorPage::showResistance(float rsOhm) {
    ui->valResistance->setText(QString::number(rsOhm, 'f', 3) + QStringLiteral(" Ohm"));
}

void MonitorPage::showInductance(float lsMh) {
    ui->valInductance->setText(QString::number(lsMh, 'f', 3) + QStringLiteral(" mH"));
}

void MonitorPage::showKt(float value) {
    // Stored before the estimate is updated, because the estimate reads the member and not the
    // label.
    kt = value;
    ui->valKt->setText(QString::number(value, 'f', 4));
    updateTorqueEstimate();
}

void MonitorPage::showGearRatio(float gearRatio) {
    ui->valGearRatio->setText(QString::number(gearRatio, 'f', 4));
}

void MonitorPage::showMaxVelocity(float vmaxRad_s) {
    ui->spinMaxVelocity->setValue(vmaxRad_s);
}

void MonitorPage::showSpeedAccelLimit(float velRadS, float accRadS2) {
    ui->spinSpeedLimit->setValue(velRadS);
    ui->spinAccelLimit->setValue(accRadS2);
}

void MonitorPage::showTorqueLimit12bit(ushort vs_lmt, ushort clvs_lmt) {
    ui->spinTorqueVs->setValue(vs_lmt);
    ui->spinTorqueClvs->setValue(clvs_lmt);
    updateTorqueEstimate();
}

QString MonitorPage::torqueText(double nm) {
    // The band is chosen before rounding, so 0.99999 still gets 4 decimals and shows as 1.0000,
    // while 3.2 shows as 3.20.
    const int decimals = nm < 0.01 ? 5 : nm < 1 ? 4 : 2;
    return QStringLiteral("≈ %1 Nm").arg(nm, 0, 'f', decimals);
}

void MonitorPage::updateTorqueEstimate() {
    // With kt at 0.0001, one limit unit is 0.0016 Nm, so a limit of 1000 shows as 1.60 Nm. Until a
    // kt is reported it is 0, and both estimates read zero.
    const double perUnit = double(kt) * kTorqueKtScale;
    ui->lblTorqueNmVs->setText(torqueText(ui->spinTorqueVs->value() * perUnit));
    ui->lblTorqueNmClvs->setText(torqueText(ui->spinTorqueClvs->value() * perUnit));
}

void MonitorPage::appendLog(const QString &direction, uint canId, const QByteArray &data) {
    appendLog(direction, canId, data, LineClock::now());
}

void MonitorPage::appendLog(const QString &direction, uint canId, const QByteArray &data,
                            QTime time) {
    logBuffer.append({time, FrameLogText::isRx(direction), canId, data, {}});
    // The line that brings the buffer to kFlushAtLines is flushed within this same call, so a
    // burst cannot grow the buffer until the next tick.
    if (logBuffer.size() >= kFlushAtLines)
        flushLogBuffer();
}

void MonitorPage::setRxCount(int count) {
    // Stays true only if the label was up to date and the count is the same. Going from 5 to 6
    // clears it, and a return to 5 before the next tick leaves it cleared, which costs one extra
    // label update.
    rxCountShown = rxCountShown && count == rxCount;
    rxCount = count;
}

// A new label text repaints the label and the card behind it: at most once a
// flush interval. A label of fixed size asks for no relayout of the window
// when its text changes; it is made wider only when the count needs it.
void MonitorPage::showRxCount() {
    if (rxCountShown)
        return;
    QLabel *label = ui->lblRx;
    const QString text = QStringLiteral("RX: %1").arg(rxCount);
    // Compared by characters: going from 9 to 10 lengthens the text, going from 10 to 11 does not.
    const bool longer = text.size() > label->text().size();
    label->setText(text);
    rxCountShown = true;
    // Unequal minimum and maximum sizes mean the label has not been fixed yet, so the first update
    // fixes it whatever the text length. Expanding to the old minimum keeps it from shrinking when
    // the count falls back.
    if (longer || label->minimumSize() != label->maximumSize())
        label->setFixedSize(label->sizeHint().expandedTo(label->minimumSize()));
}

void MonitorPage::onManualSend() {
    const QString text = ui->sendEdit->text().trimmed();
    if (text.isEmpty())
        return;
    const TypedText::ManualFrame frame = TypedText::manualBytes(text);
    if (!frame.error.isEmpty()) {
        // Nothing is sent; the text stays to be corrected, the reason beside it.
        markSendText(frame.error);
        QToolTip::showText(ui->sendEdit->mapToGlobal(QPoint(0, ui->sendEdit->height())),
                           frame.error, ui->sendEdit);
        return;
    }
    // The parsed bytes are held in frame, so the field can be emptied first. If that changes the
    // text, checkSendText runs and removes any error mark.
    ui->sendEdit->clear();
    emit sendFrame(kManualSendId, frame.bytes);
}

// While typing, as the CAN log's filter does: a text that would be refused
// shows so at once.
void MonitorPage::checkSendText(const QString &text) {
    const QString trimmed = text.trimmed();
    // Blank input counts as neutral, not as an error, matching onManualSend, which ignores it.
    markSendText(trimmed.isEmpty() ? QString() : TypedText::manualBytes(trimmed).error);
}

void MonitorPage::markSendText(const QString &error) {
    ui->sendEdit->setStyleSheet(error.isEmpty() ? QString() : UiColors::kInvalidInputStyle);
    ui->sendEdit->setToolTip(error);
}

void MonitorPage::onClearLog() {
    // Lines still buffered are kept: they show at the next flush.
    ui->logEdit->clear();
}

// An empty buffer returns early, so an idle tick neither adds a paragraph nor scrolls the view.
void MonitorPage::flushLogBuffer() {
    if (logBuffer.isEmpty())
        return;
    ui->logEdit->appendParagraph(logBuffer);
    logBuffer.clear();
    // Trimmed after the append, so the new batch counts towards the cap, and before the scroll, so
    // the view ends at the last line.
    trimLog();
    ui->logEdit->scrollToEnd();
}

void MonitorPage::trimLog() {
    // The cap counts paragraphs but the cut counts lines. At 500 paragraphs nothing happens; at
    // 501 the first 100 lines go, which may be just two paragraphs of 50 lines.
    if (ui->logEdit->paragraphCount() > kMaxBlocks)
        ui->logEdit->removeFirstLines(kTrimLines);
}
