#include "logpage.h"

#include "filelocations.h"
#include "framelogtext.h"
#include "lineclock.h"
#include "motorstatusdata.h"
#include "statuslabel.h"
#include "typedtext.h"
#include "ui_logpage.h"
#include "uicolors.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString kInvalidFilterTip = QStringLiteral("无法识别的 CAN ID，示例：181, 781 或 0x181");
const QString kTraceFilter =
    QStringLiteral("candump 日志 (*.log);;PCAN 跟踪 (*.trc);;CSV (*.csv);;所有文件 (*)");
const QString kBannerStyle =
    QStringLiteral("QWidget#openBanner { border: 1px solid %1; border-radius: 6px; }")
        .arg(UiColors::kProgress);

// A name without one of the three extensions gets the one of the chosen filter.
QString withTraceSuffix(const QString &path, const QString &filter) {
    static const QStringList known{QStringLiteral("log"), QStringLiteral("trc"),
                                   QStringLiteral("csv")};
    if (known.contains(QFileInfo(path).suffix().toLower()))
        return path;
    for (const QString &suffix : known)
        if (filter.contains(QStringLiteral("*.") + suffix))
            return path + QLatin1Char('.') + suffix;
    return path + QStringLiteral(".log");
}

} // namespace

LogPage::LogPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LogPage>()) {
    ui->setupUi(this);
    ui->logEdit->setTimeFormat(QStringLiteral("HH:mm:ss.zzz"));
    ui->logEdit->setShowNotes(true);
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(kFlushIntervalMs);
    connect(&flushTimer, &QTimer::timeout, this, &LogPage::flush);
    connect(ui->btnClear, &QPushButton::clicked, this, &LogPage::clear);
    connect(ui->filterEdit, &QLineEdit::textChanged, this, &LogPage::onFilterEdited);
    connect(ui->btnRecord, &QPushButton::clicked, this, &LogPage::onRecordClicked);
    connect(ui->btnExport, &QPushButton::clicked, this, &LogPage::onExportClicked);
    connect(ui->btnOpen, &QPushButton::clicked, this, &LogPage::onOpenClicked);
    connect(ui->btnBackToLive, &QPushButton::clicked, this, &LogPage::showLive);
    ui->openBanner->setStyleSheet(kBannerStyle);
    ui->openBanner->hide();
}

LogPage::~LogPage() = default;

TransmitList *LogPage::transmitList() const {
    return ui->transmitPanel;
}

void LogPage::appendFrame(const QString &direction, uint canId, const QByteArray &data,
                          const QString &note) {
    appendFrame(direction, canId, data, note, LineClock::now());
}

void LogPage::appendFrame(const QString &direction, uint canId, const QByteArray &data,
                          const QString &note, QTime time) {
    frames.push_back({time, FrameLogText::isRx(direction), canId, data, note});
    if (frames.size() > std::size_t(kMaxFrames))
        frames.pop_front();
    if (showingFile)
        return; // shown when the user goes back to live
    pending = std::min(pending + 1, frames.size());
    if (!flushTimer.isActive())
        flushTimer.start();
}

QList<FrameLogLine> LogPage::keptFrames() const {
    const std::deque<FrameLogLine> &shown = showingFile ? fileFrames : frames;
    return QList<FrameLogLine>(shown.begin(), shown.end());
}

void LogPage::setRecording(bool on) {
    recording = on;
    ui->btnRecord->setText(on ? QStringLiteral("⏹ 停止") : QStringLiteral("⏺ 录制"));
    setLabelColor(ui->lblRecordStatus, on ? UiColors::kRecording : UiColors::kIdle);
}

void LogPage::setRecordStatus(const QString &status) {
    ui->lblRecordStatus->setText(status);
}

void LogPage::showFileFrames(const QString &path, const QList<FrameLogLine> &lines, qint64 total) {
    fileFrames.assign(lines.begin(), lines.end());
    showingFile = true;
    const QString name = QFileInfo(path).fileName();
    ui->lblOpenFile->setText(
        qint64(lines.size()) < total
            ? QStringLiteral("📂 正在查看 %1（共 %2 帧，显示最新 %3 帧）")
                  .arg(name)
                  .arg(total)
                  .arg(lines.size())
            : QStringLiteral("📂 正在查看 %1（%2 帧）").arg(name).arg(lines.size()));
    ui->lblOpenFile->setToolTip(path);
    ui->openBanner->show();
    rerender();
}

void LogPage::showLive() {
    showingFile = false;
    fileFrames.clear();
    ui->openBanner->hide();
    rerender();
}

void LogPage::onRecordClicked() {
    if (recording) {
        emit requestStopRecording();
        return;
    }
    const QString path = askSavePath(QStringLiteral("录制到文件"));
    if (!path.isEmpty())
        emit requestStartRecording(path);
}

void LogPage::onExportClicked() {
    const QString path = askSavePath(QStringLiteral("导出报文"));
    if (!path.isEmpty())
        emit requestExport(path);
}

void LogPage::onOpenClicked() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开报文文件"),
                                                      FileLocations::startFolder(), kTraceFilter);
    FileLocations::remember(path);
    if (!path.isEmpty())
        emit requestOpen(path);
}

QString LogPage::askSavePath(const QString &title) {
    const QString suggested =
        FileLocations::suggestedPath(MotorStatusData::instance()->devId, QStringLiteral("log"));
    QString filter;
    const QString path =
        QFileDialog::getSaveFileName(this, title, suggested, kTraceFilter, &filter);
    FileLocations::remember(path);
    return path.isEmpty() ? path : withTraceSuffix(path, filter);
}

void LogPage::flush() {
    flushTimer.stop();
    FrameLogView *view = ui->logEdit;
    const std::deque<FrameLogLine> &source = showingFile ? fileFrames : frames;
    QList<FrameLogLine> shown;
    for (auto it = source.end() - std::ptrdiff_t(pending); it != source.end(); ++it) {
        if (passesFilter(*it))
            shown.append(*it);
    }
    view->appendLines(shown);
    pending = 0;
    const int excess = view->paragraphCount() - kMaxFrames;
    if (excess > 0)
        view->removeFirstParagraphs(excess);
}

void LogPage::clear() {
    (showingFile ? fileFrames : frames).clear();
    pending = 0;
    flushTimer.stop();
    ui->logEdit->clear();
}

void LogPage::onFilterEdited(const QString &text) {
    QSet<uint> ids;
    const bool valid = TypedText::idFilter(text, ids);
    ui->filterEdit->setStyleSheet(valid ? QString() : UiColors::kInvalidInputStyle);
    ui->filterEdit->setToolTip(valid ? QString() : kInvalidFilterTip);
    if (ids == filterIds)
        return;
    filterIds = ids;
    rerender();
}

void LogPage::rerender() {
    ui->logEdit->clear();
    pending = showingFile ? fileFrames.size() : frames.size();
    flush();
}

bool LogPage::passesFilter(const FrameLogLine &entry) const {
    return filterIds.isEmpty() || filterIds.contains(entry.canId);
}
