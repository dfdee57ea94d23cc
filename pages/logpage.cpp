/*
 * Keeps the newest frames and feeds them to a trace table and a per-identifier summary.
 * appendRow() stores and counts a frame at once, then starts a timer; flush() passes the `pending`
 * newest frames to the trace and publishes the summary. A pause or an opened file holds that path
 * back, while `frames` and the live summary go on filling. Whatever changes what should be visible
 * (filter, end of a pause, clearing, switching source) goes through rebuild(), which reads the
 * kept frames again and so makes up for the batches held back.
 */
#include "logpage.h"

#include "filelocations.h"
#include "framelogtext.h"
#include "idsummarymodel.h"
#include "motorstatusdata.h"
#include "statuslabel.h"
#include "tracedelegate.h"
#include "typedtext.h"
#include "ui_logpage.h"
#include "uicolors.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <utility>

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
    // An unknown suffix is kept and extended: "a.txt" under the candump filter becomes
    // "a.txt.log". The filter for all files names no extension, so it falls through to ".log".
    if (known.contains(QFileInfo(path).suffix().toLower()))
        return path;
    for (const QString &suffix : known)
        if (filter.contains(QStringLiteral("*.") + suffix))
            return path + QLatin1Char('.') + suffix;
    return path + QStringLiteral(".log");
}

qint64 nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Also true when there is nothing to scroll, so a table that is still filling follows its newest
// row. Ask before adding rows, as they move the maximum.
bool atBottom(const QTableView *table) {
    const QScrollBar *bar = table->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// The widest of `chars` in this font.
QChar widest(const QFontMetrics &metrics, const QString &chars) {
    // `chars` must not be empty, as the result of the search is dereferenced.
    return *std::max_element(chars.begin(), chars.end(), [&](QChar a, QChar b) {
        return metrics.horizontalAdvance(a) < metrics.horizontalAdvance(b);
    });
}

// Widths from the widest text a column shows, so that none is cut ('0' in a
// sample stands for any decimal digit, 'F' for any hexadecimal one); the last
// column (含义) takes the rest.
void sizeTable(QTableView *table, const QStringList &samples) {
    const QFontMetrics cell(table->font());
    const QFontMetrics header(table->horizontalHeader()->font());
    const QChar digit = widest(cell, QStringLiteral("0123456789"));
    const QChar hex = widest(cell, QStringLiteral("0123456789ABCDEFX"));
    const int padding = 16; // the delegate's margins and a gap
    // Samples are matched to columns by position, so they must follow the model's column order.
    // Both tables pass one fewer than they have columns, leaving the last to stretch.
    for (int column = 0; column < samples.size(); ++column) {
        QString sample = samples[column];
        sample.replace(QLatin1Char('0'), digit).replace(QLatin1Char('F'), hex);
        const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
        table->setColumnWidth(
            column,
            qMax(cell.horizontalAdvance(sample), header.horizontalAdvance(title)) + padding);
    }
    table->verticalHeader()->setDefaultSectionSize(cell.height() + 4);
}

void setUpTable(QTableView *table, QAbstractItemModel *model) {
    table->setModel(model);
    // The view does not take ownership of its delegate; the table as parent deletes it.
    table->setItemDelegate(new TraceDelegate(table));
    table->verticalHeader()->hide();
    // Fixed rows take the default height that sizeTable() sets from the font, without measuring
    // their contents.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setWordWrap(false);
    table->setShowGrid(false);
}

} // namespace

LogPage::LogPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LogPage>())
    , trace(new TraceModel(kMaxFrames, this))
    , liveSummary(new IdSummaryModel(this))
    , fileSummary(new IdSummaryModel(this)) {
    ui->setupUi(this);
    setUpTable(ui->traceTable, trace);
    setUpTable(ui->idTable, liveSummary);
    // Single shot: appendRow() starts it when it is idle, so a quiet bus causes no wakeups and a
    // busy one gets one flush per interval.
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(kFlushIntervalMs);
    connect(&flushTimer, &QTimer::timeout, this, &LogPage::flush);
    connect(ui->btnClear, &QPushButton::clicked, this, &LogPage::clear);
    connect(ui->btnPause, &QPushButton::toggled, this, &LogPage::onPauseToggled);
    connect(ui->btnIdSummary, &QPushButton::toggled, this, &LogPage::onSummaryToggled);
    connect(ui->filterEdit, &QLineEdit::textChanged, this, &LogPage::onFilterEdited);
    connect(ui->btnRecord, &QPushButton::clicked, this, &LogPage::onRecordClicked);
    connect(ui->btnExport, &QPushButton::clicked, this, &LogPage::onExportClicked);
    connect(ui->btnOpen, &QPushButton::clicked, this, &LogPage::onOpenClicked);
    connect(ui->btnBackToLive, &QPushButton::clicked, this, &LogPage::showLive);
    ui->openBanner->setStyleSheet(kBannerStyle);
    ui->openBanner->hide();
    ui->lblPaused->hide();
    setLabelColor(ui->lblPaused, UiColors::kFrameSent);
    sizeColumns();
    ui->traceTable->installEventFilter(this);
    ui->idTable->installEventFilter(this);
}

// Defined here, where Ui::LogPage is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
LogPage::~LogPage() = default;

TransmitList *LogPage::transmitList() const {
    return ui->transmitPanel;
}

// The style sheet sets the tables' font after they are made.
bool LogPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        sizeColumns();
    // The event is only observed; passing it on lets the table handle the change itself.
    return QWidget::eventFilter(watched, event);
}

void LogPage::sizeColumns() {
    const QString bytes = QStringLiteral("FF FF FF FF FF FF FF FF");
    sizeTable(ui->traceTable, {QStringLiteral("00:00:00.000000"), QStringLiteral("000.000 ms"),
                               QStringLiteral("↓ RX"), QStringLiteral("0XFFFFFFFF"),
                               QStringLiteral("扩展远程"), QStringLiteral("DLC"), bytes});
    sizeTable(ui->idTable, {QStringLiteral("↓ RX"), QStringLiteral("0XFFFFFFFF"),
                            QStringLiteral("扩展远程"), QStringLiteral("00000000"),
                            QStringLiteral("0000.0 ms"), QStringLiteral("DLC"), bytes});
}

void LogPage::appendFrame(const QString &direction, uint canId, const QByteArray &data,
                          const QString &note) {
    TraceRow row;
    row.timeUs = nowUs();
    row.canId = canId;
    row.rx = FrameLogText::isRx(direction);
    row.kind = note.isEmpty() ? TraceRow::Kind::Data : TraceRow::Kind::Note;
    row.data = data;
    row.note = note;
    appendRow(std::move(row));
}

// By value: a row made for the call moves into the kept frames uncopied.
void LogPage::appendRow(TraceRow row) {
    // Recorded before the move below empties the row, and regardless of pause or opened file, so
    // the live counts have no gaps.
    liveSummary->record(row);
    frames.push_back(std::move(row));
    // Drops the oldest frame from the trace's store; the summary still counts it, so its numbers
    // can exceed the frames kept.
    if (frames.size() > std::size_t(kMaxFrames))
        frames.pop_front();
    // The cap keeps `pending` within the deque, from whose end flush() steps back: with 50000 kept
    // and 50000 pending, one more frame leaves both at 50000. Frames that come during a pause are
    // not pending, as the rebuild at its end shows them.
    if (paused)
        ++sincePause;
    else
        pending = std::min(pending + 1, frames.size());
    // Started during a pause too, for the count of new frames in the label.
    if (!flushTimer.isActive())
        flushTimer.start();
}

QList<TraceRow> LogPage::keptFrames() const {
    // The filter is not applied: the caller gets the hidden frames as well.
    const std::deque<TraceRow> &shown = showingFile ? fileFrames : frames;
    return QList<TraceRow>(shown.begin(), shown.end());
}

// The button only sends requests; `recording` changes here, when the owner of the page reports the
// new state.
void LogPage::setRecording(bool on) {
    recording = on;
    ui->btnRecord->setText(on ? QStringLiteral("⏹ 停止") : QStringLiteral("⏺ 录制"));
    setLabelColor(ui->lblRecordStatus, on ? UiColors::kRecording : UiColors::kIdle);
}

void LogPage::setRecordStatus(const QString &status) {
    ui->lblRecordStatus->setText(status);
}

void LogPage::showFileFrames(const QString &path, const QList<TraceRow> &rows, qint64 total) {
    fileFrames.assign(rows.begin(), rows.end());
    // A file opened over another one must not add to the former file's counts. The rows recorded
    // next become visible through the setFilter() call in rebuild().
    fileSummary->clear();
    for (const TraceRow &row : rows)
        fileSummary->record(row);
    showingFile = true;
    const QString name = QFileInfo(path).fileName();
    ui->lblOpenFile->setText(
        qint64(rows.size()) < total
            ? QStringLiteral("📂 正在查看 %1（共 %2 帧，显示最新 %3 帧）")
                  .arg(name)
                  .arg(total)
                  .arg(rows.size())
            : QStringLiteral("📂 正在查看 %1（%2 帧）").arg(name).arg(rows.size()));
    ui->lblOpenFile->setToolTip(path);
    ui->openBanner->show();
    // The model is switched before rebuild(), which fills the summary that `showingFile` selects.
    ui->idTable->setModel(fileSummary);
    rebuild();
}

void LogPage::showLive() {
    // Must change before rebuild(), which then reads the live frames, including those that came
    // while the file was open.
    showingFile = false;
    fileFrames.clear();
    fileSummary->clear();
    ui->openBanner->hide();
    ui->idTable->setModel(liveSummary);
    rebuild();
}

IdSummaryModel *LogPage::shownSummary() const {
    return showingFile ? fileSummary : liveSummary;
}
void LogPage::onRecordClicked() {
    if (recording) {
        emit requestStopRecording();
        return;
    }
    const QString path = askSavePath(QStringLiteral("录制到文件"));
    // An empty path means the dialog was cancelled, and nothing is requested.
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
    // Receives the filter chosen in the dialog, from which a missing extension is derived.
    QString filter;
    const QString path =
        QFileDialog::getSaveFileName(this, title, suggested, kTraceFilter, &filter);
    FileLocations::remember(path);
    return path.isEmpty() ? path : withTraceSuffix(path, filter);
}

void LogPage::flush() {
    flushTimer.stop();
    // Both views stay as they are. Frames still pending from before the pause are shown by the
    // rebuild when it ends.
    if (paused) {
        ui->lblPaused->setText(QStringLiteral("已暂停 · 新到 %1 帧").arg(sincePause));
        return;
    }
    if (showingFile) {
        pending = 0; // shown when the user goes back to live
        return;
    }
    QList<TraceRow> shown;
    shown.reserve(qsizetype(pending));
    // The pending frames are the last ones in the deque: with 50000 kept and 120 pending, the loop
    // starts at index 49880. The filter applies here, so fewer may reach the table.
    for (auto it = frames.end() - std::ptrdiff_t(pending); it != frames.end(); ++it) {
        if (filter.passes(it->canId))
            shown.append(*it);
    }
    pending = 0;
    QTableView *table = ui->traceTable;
    // Read before the append, which changes the bar's maximum and would make a following table
    // look scrolled up.
    const bool follow = atBottom(table);
    // The result is taken as the number of rows removed at the top. Subtracting it from the bar's
    // value relies on vertical scrolling by rows; setUpTable() sets pixel scrolling for the
    // horizontal direction alone.
    const int dropped = trace->append(shown);
    if (follow)
        table->scrollToBottom();
    else if (dropped > 0) // what the user looks at stays in place
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() - dropped);
    // Reached only when live and not paused, so the summary holds still in the same cases as the
    // trace.
    liveSummary->publish();
}

void LogPage::clear() {
    (showingFile ? fileFrames : frames).clear();
    // Only the source on screen is emptied: clearing an opened file leaves the live frames and
    // their counts alone.
    shownSummary()->clear();
    pending = 0;
    sincePause = 0;
    rebuild();
}

void LogPage::onFilterEdited(const QString &text) {
    TypedText::IdFilter parsed;
    const bool valid = TypedText::idFilter(text, parsed);
    ui->filterEdit->setStyleSheet(valid ? QString() : UiColors::kInvalidInputStyle);
    ui->filterEdit->setToolTip(valid ? QString() : kInvalidFilterTip);
    // Text edits that give the same filter stop here, sparing a pass over up to 50000 frames and
    // keeping the scroll position.
    if (parsed == filter)
        return;
    filter = parsed;
    rebuild();
}

void LogPage::onPauseToggled(bool on) {
    paused = on;
    ui->btnPause->setText(on ? QStringLiteral("▶ 继续") : QStringLiteral("⏸ 暂停"));
    ui->lblPaused->setText(QStringLiteral("已暂停 · 新到 0 帧"));
    ui->lblPaused->setVisible(on);
    // Counts anew for each pause; flush() writes the running number into the label.
    sincePause = 0;
    if (!on)
        rebuild(); // everything kept meanwhile
}

void LogPage::onSummaryToggled(bool on) {
    // Both views are kept up to date whichever is visible, so switching needs no rebuild.
    ui->viewStack->setCurrentWidget(on ? ui->idTable : ui->traceTable);
}

// Both views anew from the kept frames, under the filter.
void LogPage::rebuild() {
    const std::deque<TraceRow> &source = showingFile ? fileFrames : frames;
    QList<TraceRow> shown;
    for (const TraceRow &row : source) {
        if (filter.passes(row.canId))
            shown.append(row);
    }
    trace->reset(shown);
    // The table now holds these frames already; a count left over would make the next flush()
    // append them a second time.
    pending = 0;
    ui->traceTable->scrollToBottom();
    // Called even when the filter is unchanged, since it also rebuilds the summary's rows from
    // what was recorded. The summary not on screen gets the filter when its source is shown again.
    shownSummary()->setFilter(filter);
}
