// The read-only view of a frame log: coloured lines grouped in paragraphs,
// newest at the bottom.
//
// A full 1 Mbit/s bus brings about 9,000 lines a second. A text document lays
// out (and for rich text parses) every line it is given, 30 to 700 µs a line
// when shown, which stalls the GUI thread and overruns the adapter queue. This
// view stores the frames and lays out only the lines on screen when it paints,
// so appending and trimming cost the same whatever the load.
#pragma once

#include "glyphcache.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QTime>
#include <QTimer>

#include <array>
#include <deque>
#include <utility>

struct FrameLogLine {
    QTime time;
    bool rx = false;
    uint canId = 0;
    QByteArray data;
    QString note;
};

class QPainter;

class FrameLogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Segment {
        QString text;
        QColor colour;     // invalid: the view's own text colour
        int pixelSize = 0; // 0: the view's font
    };

    explicit FrameLogView(QWidget *parent = nullptr);

    // "mm:ss.zzz" (monitor page) or "HH:mm:ss.zzz" (CAN log page).
    void setTimeFormat(const QString &format);
    // The CAN log page shows each frame's note after its bytes.
    void setShowNotes(bool show);

    // Adds the lines as one paragraph; the view follows the newest line when
    // it showed the bottom before.
    void appendParagraph(const QList<FrameLogLine> &lines);
    // Adds each line as a paragraph of its own.
    void appendLines(const QList<FrameLogLine> &lines);
    void removeFirstLines(int count);
    void removeFirstParagraphs(int count);
    void clear();
    // Shows the newest line, at the next refresh (the view's pace).
    void scrollToEnd();

    int paragraphCount() const { return int(paragraphs.size()); }
    int lineCount() const { return int(lines.size()); }
    bool isAtEnd() const;
    // True until the next refresh has applied the latest changes.
    bool refreshPending() const { return repaintTimer.isActive(); }

    // The coloured pieces of line `index` (0 = oldest) as drawn.
    QList<Segment> segments(int index) const;
    QString lineText(int index) const;
    QString toPlainText() const;

signals:
    void contentsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int visibleLines() const;
    void updateScrollRange();
    void measureFont();
    void scheduleRepaint();
    void refresh();
    void showEnd();
    void appended(bool follow);
    void addLines(const QList<FrameLogLine> &newLines);
    qreal advance(const QString &text) const;
    qreal identifierAdvance(uint canId) const;
    qreal bytesAdvance(const QByteArray &data) const;
    void drawPiece(QPainter &painter, QPointF baseline, const QString &text) const;
    int measure(const FrameLogLine &line) const;
    void addWidth(quint64 lineNumber, int width);
    void remeasure();
    int widestLine() const;

    std::deque<FrameLogLine> lines;
    std::deque<int> paragraphs; // line count of each paragraph, oldest first
    QString timeFormat = QStringLiteral("HH:mm:ss.zzz");
    bool showNotes = false;
    int lineHeight = 1;
    QFontMetricsF baseMetrics{QFont()};
    QFontMetricsF noteMetrics{QFont()};
    std::array<qreal, 16> hexAdvance{}; // of "0" to "F"
    // Most of a line is drawn from these.
    GlyphCache glyphs;
    QStaticText arrowText[2];
    qreal arrowAdvance[2] = {};
    qreal fixedTimeAdvance = -1; // the width of every time, or < 0 when times differ
    // Lines only leave from the front, so the widest kept line is the front of
    // a queue of (line number, width) whose widths fall from front to back: a
    // line is measured once when added, and adding or trimming is O(1)
    // amortised whatever the number of lines kept.
    std::deque<std::pair<quint64, int>> widest;
    quint64 firstLineNumber = 0; // of lines.front(), counting every line ever added
    // At most ten repaints a second, whatever the load: at 9,000 lines a
    // second every repaint shows new lines, and drawing them is most of the
    // view's cost. The scroll ranges follow at the same pace: a new range
    // repaints the scroll bar and, through the style sheet, the card around
    // the view.
    QTimer repaintTimer;
    QElapsedTimer sinceRefresh;
    bool adjusting = false; // the view itself moves the scroll bars
    bool rangeStale = false;
    bool followPending = false; // scroll to the newest line at the next refresh
};
