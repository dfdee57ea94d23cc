#include "logpage.h"

#include "framelogtext.h"
#include "ui_logpage.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

const QString kLineTemplate =
    QStringLiteral("<span style='color:#484f58'>%1</span> <span style='color:%2'>%3</span> "
                   "<span style='color:#a855f7'>%4</span> <span style='color:#8b949e'>%5</span>"
                   "<span style='color:%6;font-size:12px;margin-left:12px;'>%7</span>");

const QString kInvalidFilterStyle =
    QStringLiteral("QLineEdit { color: #f85149; border: 1px solid #f85149; }");
const QString kInvalidFilterTip = QStringLiteral("无法识别的 CAN ID，示例：181, 781 或 0x181");

} // namespace

LogPage::LogPage(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LogPage>()) {
    ui->setupUi(this);
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(kFlushIntervalMs);
    connect(&flushTimer, &QTimer::timeout, this, &LogPage::flush);
    connect(ui->btnClear, &QPushButton::clicked, this, &LogPage::clear);
    connect(ui->filterEdit, &QLineEdit::textChanged, this, &LogPage::onFilterEdited);
}

LogPage::~LogPage() = default;

void LogPage::appendFrame(const QString &direction, uint canId, const QByteArray &data,
                          const QString &note) {
    frames.push_back({QTime::currentTime(), canId, data, note, FrameLogText::isRx(direction)});
    if (frames.size() > std::size_t(kMaxFrames))
        frames.pop_front();
    pending = std::min(pending + 1, frames.size());
    if (isVisible() && !flushTimer.isActive())
        flushTimer.start();
}

QString LogPage::formatLine(const QTime &time, bool rx, uint canId, const QByteArray &data,
                            const QString &note) {
    const QString colour = FrameLogText::colour(rx);
    // One pass, so a '%' inside a value is never taken for a placeholder.
    return kLineTemplate.arg(time.toString(QStringLiteral("HH:mm:ss.zzz")), colour,
                             FrameLogText::arrow(rx), FrameLogText::identifier(canId),
                             FrameLogText::bytes(data), colour, note.toHtmlEscaped());
}

bool LogPage::parseIdFilter(const QString &text, QSet<uint> &ids) {
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    static const QRegularExpression hexId(QStringLiteral("^(?:0[xX])?([0-9A-Fa-f]{1,8})$"));
    QSet<uint> parsed;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = hexId.match(piece);
        if (!match.hasMatch())
            return false;
        parsed.insert(match.captured(1).toUInt(nullptr, 16));
    }
    ids = parsed;
    return true;
}

void LogPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    flush();
}

void LogPage::flush() {
    flushTimer.stop();
    // A hidden view is not drawn: its lines wait until the page is shown.
    if (!isVisible() || pending == 0)
        return;
    QTextEdit *view = ui->logEdit;
    QScrollBar *bar = view->verticalScrollBar();
    const bool followTail = bar->value() == bar->maximum();

    QTextDocument *doc = view->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (auto it = frames.end() - std::ptrdiff_t(pending); it != frames.end(); ++it) {
        if (!passesFilter(*it))
            continue;
        if (!doc->isEmpty())
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertHtml(formatLine(it->time, it->rx, it->canId, it->data, it->note));
    }
    pending = 0;
    trimView();
    cursor.endEditBlock();

    if (followTail)
        bar->setValue(bar->maximum());
}

void LogPage::trimView() {
    QTextDocument *doc = ui->logEdit->document();
    const int excess = doc->blockCount() - kMaxFrames;
    if (excess <= 0)
        return;
    QTextCursor head(doc);
    head.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    head.removeSelectedText();
}

void LogPage::clear() {
    frames.clear();
    pending = 0;
    flushTimer.stop();
    ui->logEdit->clear();
}

void LogPage::onFilterEdited(const QString &text) {
    QSet<uint> ids;
    const bool valid = parseIdFilter(text, ids);
    ui->filterEdit->setStyleSheet(valid ? QString() : kInvalidFilterStyle);
    ui->filterEdit->setToolTip(valid ? QString() : kInvalidFilterTip);
    if (ids == filterIds)
        return;
    filterIds = ids;
    rerender();
}

void LogPage::rerender() {
    ui->logEdit->clear();
    pending = frames.size();
    flush();
}

bool LogPage::passesFilter(const Entry &entry) const {
    return filterIds.isEmpty() || filterIds.contains(entry.canId);
}
