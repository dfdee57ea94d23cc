#include "monitorpage.h"

#include "framelogtext.h"
#include "lineclock.h"
#include "ui_monitorpage.h"

MonitorPage::MonitorPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MonitorPage>()) {
    ui->setupUi(this);
    ui->logFrame->setObjectName(QStringLiteral("cardFrame"));
    ui->lblRx->setObjectName(QStringLiteral("tagCyan"));
    ui->btnClearLog->setObjectName(QStringLiteral("btnIcon"));
    ui->btnSend->setObjectName(QStringLiteral("btnIcon"));
    ui->logEdit->setTimeFormat(QStringLiteral("mm:ss.zzz"));

    connect(ui->btnSend, &QPushButton::clicked, this, &MonitorPage::onManualSend);
    connect(ui->sendEdit, &QLineEdit::returnPressed, this, &MonitorPage::onManualSend);
    connect(ui->btnClearLog, &QPushButton::clicked, this, &MonitorPage::onClearLog);
    connect(&logFlushTimer, &QTimer::timeout, this, &MonitorPage::flushLogBuffer);
    connect(&logFlushTimer, &QTimer::timeout, this, &MonitorPage::showRxCount);
    logFlushTimer.start(kFlushIntervalMs);
}

MonitorPage::~MonitorPage() {
    flushLogBuffer();
}

void MonitorPage::appendLog(const QString &direction, uint canId, const QByteArray &data) {
    appendLog(direction, canId, data, LineClock::now());
}

void MonitorPage::appendLog(const QString &direction, uint canId, const QByteArray &data,
                            QTime time) {
    logBuffer.append({time, FrameLogText::isRx(direction), canId, data, {}});
    if (logBuffer.size() >= kFlushAtLines)
        flushLogBuffer();
}

void MonitorPage::setRxCount(int count) {
    rxCountShown = rxCountShown && count == rxCount;
    rxCount = count;
}

// A new label text relayouts and repaints the label and its card: at most
// once a flush interval.
void MonitorPage::showRxCount() {
    if (rxCountShown)
        return;
    ui->lblRx->setText(QStringLiteral("RX: %1").arg(rxCount));
    rxCountShown = true;
}

QByteArray MonitorPage::parseManualBytes(const QString &text) {
    QByteArray bytes;
    for (const QString &piece : text.split(QLatin1Char(' '))) {
        bool ok = false;
        const int value = piece.toInt(&ok, 16);
        bytes.append(char(ok ? value & 0xFF : 0));
    }
    return bytes;
}

void MonitorPage::onManualSend() {
    const QString text = ui->sendEdit->text().trimmed();
    if (text.isEmpty())
        return;
    ui->sendEdit->clear();
    emit sendFrame(kManualSendId, parseManualBytes(text));
}

void MonitorPage::onClearLog() {
    // Lines still buffered are kept: they show at the next flush.
    ui->logEdit->clear();
}

void MonitorPage::flushLogBuffer() {
    if (logBuffer.isEmpty())
        return;
    ui->logEdit->appendParagraph(logBuffer);
    logBuffer.clear();
    trimLog();
    ui->logEdit->scrollToEnd();
}

void MonitorPage::trimLog() {
    if (ui->logEdit->paragraphCount() > kMaxBlocks)
        ui->logEdit->removeFirstLines(kTrimLines);
}
