#include "framelogview.h"
#include "framelogtext.h"
#include "logscrollbar.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>

namespace {

constexpr int kMargin = 4;
constexpr int kNotePixelSize = 12;
constexpr int kNoteGap = 12;
constexpr int kRepaintIntervalMs = 100;

const QColor kTimeColour(0x48, 0x4f, 0x58);
const QColor kIdColour(0xa8, 0x55, 0xf7);
const QColor kBytesColour(0x8b, 0x94, 0x9e);

// True when every time in `format` is as long and has its digits in the same
// places: only zero-padded fields besides separators.
bool fixedLengthTimeFormat(const QString &format) {
    QString rest = format;
    for (const char *field : {"HH", "mm", "ss", "zzz"})
        rest.remove(QLatin1String(field));
    return std::none_of(rest.begin(), rest.end(),
                        [](QChar c) { return c.isLetter() || c == QLatin1Char('\''); });
}

} // namespace

FrameLogView::FrameLogView(QWidget *parent)
    : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new LogScrollBar(Qt::Horizontal, this));
    verticalScrollBar()->setSingleStep(1);
    // The view paints its whole background: nothing below it needs repainting.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    repaintTimer.setSingleShot(true);
    sinceRefresh.start();
    connect(&repaintTimer, &QTimer::timeout, this, &FrameLogView::refresh);
    measureFont();
}

void FrameLogView::measureFont() {
    QFont note = font();
    note.setPixelSize(kNotePixelSize);
    baseMetrics = QFontMetricsF(font());
    noteMetrics = QFontMetricsF(note);
    lineHeight = qMax(1, QFontMetrics(font()).lineSpacing());
    glyphs = GlyphCache(font());
    for (int digit = 0; digit < 16; ++digit)
        hexAdvance[std::size_t(digit)] = glyphs.advance(char16_t("0123456789ABCDEF"[digit]));
    for (bool rx : {false, true}) {
        arrowAdvance[rx] = baseMetrics.horizontalAdvance(FrameLogText::arrow(rx));
        arrowText[rx] = QStaticText(FrameLogText::arrow(rx));
        arrowText[rx].setTextFormat(Qt::PlainText);
        arrowText[rx].prepare(QTransform(), font());
    }
    remeasure();
}

// Shaping a line costs about 8 µs, too much at 9,000 lines a second; adding up
// the advances of its characters gives the same width (the log's characters
// don't kern) for a fraction of it.
qreal FrameLogView::advance(const QString &text) const {
    qreal width = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return baseMetrics.horizontalAdvance(text);
        width += glyphs.advance(c.unicode());
    }
    return width;
}

// The widths of FrameLogText::identifier() and bytes(), added up from the
// characters they give ("0X" and at least three upper-case hex digits; two
// per byte, a blank between bytes) without making the texts.
qreal FrameLogView::identifierAdvance(uint canId) const {
    int digits = 3;
    while (digits < 8 && (canId >> (4 * digits)) != 0)
        ++digits;
    qreal width = glyphs.advance('0') + glyphs.advance('X');
    for (int i = digits - 1; i >= 0; --i)
        width += hexAdvance[(canId >> (4 * i)) & 0xF];
    return width;
}

qreal FrameLogView::bytesAdvance(const QByteArray &data) const {
    qreal width = data.isEmpty() ? 0 : qreal(data.size() - 1) * glyphs.advance(' ');
    for (const char byte : data)
        width += hexAdvance[quint8(byte) >> 4] + hexAdvance[quint8(byte) & 0xF];
    return width;
}

// The width paintEvent() gives the line, margins included.
int FrameLogView::measure(const FrameLogLine &line) const {
    const qreal time = fixedTimeAdvance >= 0 && line.time.isValid()
                           ? fixedTimeAdvance
                           : advance(line.time.toString(timeFormat));
    qreal width = time + arrowAdvance[line.rx] + identifierAdvance(line.canId) +
                  bytesAdvance(line.data) + 3 * glyphs.advance(' ');
    if (showNotes && !line.note.isEmpty())
        width += kNoteGap + noteMetrics.horizontalAdvance(line.note);
    return qCeil(width) + 2 * kMargin;
}

void FrameLogView::addWidth(quint64 lineNumber, int width) {
    // A line no wider than a newer one can never be the widest again.
    while (!widest.empty() && widest.back().second <= width)
        widest.pop_back();
    widest.emplace_back(lineNumber, width);
}

// For a new font, time format or note setting, which change every width.
void FrameLogView::remeasure() {
    // Formatting the time is half the cost of measuring a line; with digits of
    // one width, most formats give every time the same width.
    bool digitsAlike = true;
    for (char16_t digit = '1'; digit <= '9'; ++digit)
        digitsAlike = digitsAlike && glyphs.advance(digit) == glyphs.advance('0');
    fixedTimeAdvance = digitsAlike && fixedLengthTimeFormat(timeFormat)
                           ? advance(QTime(0, 0).toString(timeFormat))
                           : -1;
    widest.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        addWidth(firstLineNumber + i, measure(lines[i]));
}

int FrameLogView::widestLine() const {
    return widest.empty() ? 0 : widest.front().second;
}

// A change after a quiet spell shows at once; changes that keep coming show
// kRepaintIntervalMs apart.
void FrameLogView::scheduleRepaint() {
    if (!repaintTimer.isActive())
        repaintTimer.start(int(qMax<qint64>(0, kRepaintIntervalMs - sinceRefresh.elapsed())));
}

void FrameLogView::refresh() {
    sinceRefresh.restart();
    if (rangeStale)
        updateScrollRange();
    if (followPending)
        showEnd();
    viewport()->update();
}

void FrameLogView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measureFont();
        updateScrollRange();
    }
}

void FrameLogView::setTimeFormat(const QString &format) {
    timeFormat = format;
    remeasure();
    updateScrollRange();
    viewport()->update();
}

void FrameLogView::setShowNotes(bool show) {
    showNotes = show;
    remeasure();
    updateScrollRange();
    viewport()->update();
}

void FrameLogView::appendParagraph(const QList<FrameLogLine> &paragraph) {
    if (paragraph.isEmpty())
        return;
    const bool follow = isAtEnd();
    addLines(paragraph);
    paragraphs.push_back(int(paragraph.size()));
    appended(follow);
}

void FrameLogView::appendLines(const QList<FrameLogLine> &newLines) {
    if (newLines.isEmpty())
        return;
    const bool follow = isAtEnd();
    addLines(newLines);
    paragraphs.insert(paragraphs.end(), std::size_t(newLines.size()), 1);
    appended(follow);
}

void FrameLogView::addLines(const QList<FrameLogLine> &newLines) {
    for (const FrameLogLine &line : newLines) {
        addWidth(firstLineNumber + lines.size(), measure(line));
        lines.push_back(line);
    }
}

// The scroll ranges and the repaint follow at the view's pace.
void FrameLogView::appended(bool follow) {
    rangeStale = true;
    followPending = followPending || follow;
    scheduleRepaint();
    emit contentsChanged();
}

void FrameLogView::removeFirstLines(int count) {
    count = qBound(0, count, lineCount());
    if (count == 0)
        return;
    lines.erase(lines.begin(), lines.begin() + count);
    firstLineNumber += quint64(count);
    while (!widest.empty() && widest.front().first < firstLineNumber)
        widest.pop_front();
    for (int left = count; left > 0;) {
        if (paragraphs.front() <= left) {
            left -= paragraphs.front();
            paragraphs.pop_front();
        } else {
            paragraphs.front() -= left;
            left = 0;
        }
    }
    // What the user looks at stays in place; following the newest line needs
    // no scrolling until the next refresh.
    rangeStale = true;
    if (!isAtEnd()) {
        QScrollBar *bar = verticalScrollBar();
        const int value = bar->value() - count;
        updateScrollRange();
        const QScopedValueRollback<bool> own(adjusting, true);
        bar->setValue(qMax(0, value));
    }
    scheduleRepaint();
    emit contentsChanged();
}

void FrameLogView::removeFirstParagraphs(int count) {
    int total = 0;
    for (int i = 0; i < count && i < paragraphCount(); ++i)
        total += paragraphs[std::size_t(i)];
    removeFirstLines(total);
}

void FrameLogView::clear() {
    firstLineNumber += lines.size();
    lines.clear();
    paragraphs.clear();
    widest.clear();
    updateScrollRange();
    viewport()->update();
    emit contentsChanged();
}

void FrameLogView::scrollToEnd() {
    followPending = true;
    scheduleRepaint();
}

void FrameLogView::showEnd() {
    followPending = false;
    const QScopedValueRollback<bool> own(adjusting, true);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool FrameLogView::isAtEnd() const {
    return followPending || verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

QList<FrameLogView::Segment> FrameLogView::segments(int index) const {
    const FrameLogLine &line = lines[std::size_t(index)];
    const QColor direction(FrameLogText::colour(line.rx));
    const QString space = QStringLiteral(" ");
    QList<Segment> pieces{
        {line.time.toString(timeFormat), kTimeColour, 0},     {space, QColor(), 0},
        {FrameLogText::arrow(line.rx), direction, 0},         {space, QColor(), 0},
        {FrameLogText::identifier(line.canId), kIdColour, 0}, {space, QColor(), 0},
        {FrameLogText::bytes(line.data), kBytesColour, 0}};
    if (showNotes && !line.note.isEmpty())
        pieces.append({line.note, direction, kNotePixelSize});
    return pieces;
}

QString FrameLogView::lineText(int index) const {
    QString text;
    for (const Segment &piece : segments(index))
        text += piece.text;
    return text;
}

QString FrameLogView::toPlainText() const {
    QStringList all;
    for (int i = 0; i < lineCount(); ++i)
        all << lineText(i);
    return all.join(QLatin1Char('\n'));
}

int FrameLogView::visibleLines() const {
    return qMax(1, (viewport()->height() - 2 * kMargin) / lineHeight);
}

void FrameLogView::updateScrollRange() {
    rangeStale = false;
    const QScopedValueRollback<bool> own(adjusting, true);
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(visibleLines());
    bar->setRange(0, qMax(0, lineCount() - visibleLines()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, qMax(0, widestLine() - viewport()->width()));
}

void FrameLogView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), viewport()->palette().color(viewport()->backgroundRole()));
    const QFont base = font();
    QFont note = base;
    note.setPixelSize(kNotePixelSize);
    painter.setFont(base);
    const QColor text = palette().color(QPalette::Text);
    // Text drawn at a point, advanced by the measured widths: drawing into a
    // rectangle lays each piece out as a paragraph, several times the cost.
    const qreal ascent = QFontMetricsF(base).ascent();
    const qreal noteAscent = noteMetrics.ascent();
    const int first = verticalScrollBar()->value();
    const int last = qMin(lineCount(), first + visibleLines() + 1);
    for (int i = first; i < last; ++i) {
        qreal x = kMargin - horizontalScrollBar()->value();
        const qreal top = kMargin + (i - first) * lineHeight;
        for (const Segment &piece : segments(i)) {
            if (piece.text.isEmpty())
                continue;
            if (piece.text == QLatin1String(" ")) {
                x += glyphs.advance(' '); // blanks need no drawing
                continue;
            }
            painter.setPen(piece.colour.isValid() ? piece.colour : text);
            if (piece.pixelSize != 0) { // the note, smaller, centred on the line
                x += kNoteGap;
                painter.setFont(note);
                painter.drawText(
                    QPointF(x, top + (lineHeight - noteMetrics.height()) / 2 + noteAscent),
                    piece.text);
                painter.setFont(base);
                x += noteMetrics.horizontalAdvance(piece.text);
                continue;
            }
            drawPiece(painter, QPointF(x, top + (lineHeight - baseMetrics.height()) / 2 + ascent),
                      piece.text);
            x += advance(piece.text);
        }
    }
}

void FrameLogView::drawPiece(QPainter &painter, QPointF baseline, const QString &text) const {
    for (bool rx : {false, true}) {
        if (text == arrowText[rx].text()) {
            painter.drawStaticText(QPointF(baseline.x(), baseline.y() - baseMetrics.ascent()),
                                   arrowText[rx]);
            return;
        }
    }
    // Placed by the advances that measure() adds up.
    if (!glyphs.draw(painter, baseline, text))
        painter.drawText(baseline, text);
}

void FrameLogView::resizeEvent(QResizeEvent *event) {
    const bool follow = isAtEnd();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    if (follow)
        showEnd();
}

// The view's own scrolling (following the newest line, trimming) repaints at
// its pace; the user's at once.
void FrameLogView::scrollContentsBy(int, int) {
    if (!adjusting)
        viewport()->update();
}

void FrameLogView::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(toPlainText());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void FrameLogView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制全部"), this,
                   [this] { QApplication::clipboard()->setText(toPlainText()); });
    menu.exec(event->globalPos());
}
