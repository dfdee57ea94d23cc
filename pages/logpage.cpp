#include "logpage.h"

#include "framelogtext.h"
#include "lineclock.h"
#include "ui_logpage.h"
#include "uicolors.h"

#include <QRegularExpression>

namespace {

const QString kInvalidFilterStyle =
    QStringLiteral("QLineEdit { color: %1; border: 1px solid %1; }").arg(UiColors::kFailure);
const QString kInvalidFilterTip = QStringLiteral("无法识别的 CAN ID，示例：181, 781 或 0x181");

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
}

LogPage::~LogPage() = default;

void LogPage::appendFrame(const QString &direction, uint canId, const QByteArray &data,
                          const QString &note) {
    appendFrame(direction, canId, data, note, LineClock::now());
}

void LogPage::appendFrame(const QString &direction, uint canId, const QByteArray &data,
                          const QString &note, QTime time) {
    frames.push_back({time, FrameLogText::isRx(direction), canId, data, note});
    if (frames.size() > std::size_t(kMaxFrames))
        frames.pop_front();
    pending = std::min(pending + 1, frames.size());
    if (!flushTimer.isActive())
        flushTimer.start();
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

void LogPage::flush() {
    flushTimer.stop();
    FrameLogView *view = ui->logEdit;
    QList<FrameLogLine> shown;
    for (auto it = frames.end() - std::ptrdiff_t(pending); it != frames.end(); ++it) {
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

bool LogPage::passesFilter(const FrameLogLine &entry) const {
    return filterIds.isEmpty() || filterIds.contains(entry.canId);
}
