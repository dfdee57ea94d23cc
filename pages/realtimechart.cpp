#include "realtimechart.h"
#include "samplestore.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

QValueAxis *makeAxis(double lo, double hi, const QString &format) {
    auto *axis = new QValueAxis;
    axis->setRange(lo, hi);
    axis->setLabelFormat(format);
    QPen grid(QColor(QStringLiteral("#30363d")));
    grid.setWidthF(0.5);
    axis->setGridLinePen(grid);
    axis->setLabelsColor(QColor(QStringLiteral("#484f58")));
    axis->setLabelsFont(QFont(QStringLiteral("Consolas"), 9));
    return axis;
}

} // namespace

RealtimeChart::RealtimeChart(QWidget *parent)
    : QChartView(parent)
    , chart(new QChart) {
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setLabelColor(QColor(QStringLiteral("#8b949e")));
    chart->legend()->setFont(QFont(QStringLiteral("Segoe UI"), 9));

    series[0] = addSeries(QStringLiteral("位置 (rad)"), QColor(QStringLiteral("#22d3ee")));
    series[1] = addSeries(QStringLiteral("速度 (rad/s)"), QColor(QStringLiteral("#a855f7")));
    series[2] = addSeries(QStringLiteral("力矩 (Nm)"), QColor(QStringLiteral("#f0883e")));

    xAxis = makeAxis(0, kWindow, QStringLiteral("%d"));
    xAxis->setTitleText(QStringLiteral("采样点"));
    yAxis = makeAxis(-kMinSpan, kMinSpan, QStringLiteral("%.1f"));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    for (QLineSeries *s : series) {
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    }

    setChart(chart); // the view owns the chart from here
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setMinimumHeight(200);
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));

    for (QLegendMarker *marker : chart->legend()->markers())
        connect(marker, &QLegendMarker::clicked, this, [this, marker] { toggleSeries(marker); });

    cursorLine = new QGraphicsLineItem(chart);
    cursorLine->setPen(QPen(QColor(QStringLiteral("#e6edf3")), 1, Qt::DashLine));
    cursorLine->setZValue(100);
    cursorLine->hide();
    cursorLabel = new QLabel(this);
    cursorLabel->setObjectName(QStringLiteral("curveCursorLabel"));
    cursorLabel->setStyleSheet(
        QStringLiteral("background:rgba(13,17,23,220);color:#e6edf3;border:1px solid #30363d;"
                       "border-radius:4px;padding:4px 6px;font-size:11px;"));
    cursorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    cursorLabel->hide();
    setMouseTracking(true);
}

QLineSeries *RealtimeChart::addSeries(const QString &name, const QColor &color) {
    auto *s = new QLineSeries;
    s->setName(name);
    QPen pen(color);
    pen.setWidth(2);
    s->setPen(pen);
    chart->addSeries(s);
    return s;
}

// Hiding a series hides its legend entry too; the entry stays, dimmed, so
// that it can be clicked again.
void RealtimeChart::toggleSeries(QLegendMarker *marker) {
    QAbstractSeries *s = marker->series();
    s->setVisible(!s->isVisible());
    marker->setVisible(true);
    QColor label = chart->legend()->labelColor();
    label.setAlphaF(s->isVisible() ? 1.0 : 0.4);
    marker->setLabelBrush(label);
}

// Paused, the live points go on being kept (and trimmed) but nothing on show
// changes, so a sample costs less than while live.
void RealtimeChart::appendSample(float position, float velocity, float torque) {
    const int x = nextIndex++;
    const float values[3] = {position, velocity, torque};
    const bool trim = x >= kWindow && points[0].size() + 1 > kMaxPoints;
    for (int i = 0; i < 3; ++i) {
        points[i].append(QPointF(x, values[i]));
        if (trim)
            points[i].remove(0, points[i].size() - kKeptPoints);
        if (!paused)
            series[i]->replace(points[i]);
    }
    if (paused)
        return;
    if (x >= kWindow)
        xAxis->setRange(x - (kWindow - 1), x + 1);
    fitYAxis();
}

void RealtimeChart::fitYAxis() {
    double lo = 0;
    double hi = 0;
    for (const QList<QPointF> &list : points) {
        for (const QPointF &p : list) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    setYRange(lo, hi);
}

// The smallest and largest value, never less than ±10, plus a tenth of the
// span (at least 1) on either side.
void RealtimeChart::setYRange(double lo, double hi) {
    lo = std::min(lo, -kMinSpan);
    hi = std::max(hi, kMinSpan);
    const double margin = std::max(1.0, (hi - lo) * 0.1);
    yAxis->setRange(lo - margin, hi + margin);
}

void RealtimeChart::setPaused(bool on) {
    if (on == paused)
        return;
    paused = on;
    dragging = false;
    if (!paused)
        showLive();
}

// What the live view would show now: the last 300 samples.
void RealtimeChart::showLive() {
    hideCursor();
    for (int i = 0; i < 3; ++i)
        series[i]->replace(points[i]);
    const int last = nextIndex - 1;
    if (last >= kWindow)
        xAxis->setRange(last - (kWindow - 1), last + 1);
    else
        xAxis->setRange(0, kWindow);
    fitYAxis();
}

void RealtimeChart::fitAll() {
    if (!paused || !store || store->isEmpty())
        return;
    const auto [lo, hi] = store->valueRange();
    setYRange(lo, hi);
    setStoredRange(store->firstIndex(), store->lastIndex() + 1);
}

// The time axis from lo to hi over the kept samples, thinned to about two
// points per pixel column; the y axis stays.
void RealtimeChart::setStoredRange(double lo, double hi) {
    xAxis->setRange(lo, hi);
    if (!store)
        return;
    const int columns = std::max(100, int(chart->plotArea().width()));
    const std::array<QList<QPointF>, 3> shown = store->curves(lo, hi, columns);
    for (int i = 0; i < 3; ++i)
        series[i]->replace(shown[size_t(i)]);
}

double RealtimeChart::valueAtPixel(const QPointF &pos) const {
    return chart->mapToValue(chart->mapFromScene(mapToScene(pos.toPoint()))).x();
}

void RealtimeChart::wheelEvent(QWheelEvent *event) {
    if (!paused) {
        QChartView::wheelEvent(event);
        return;
    }
    event->accept();
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const double lo = xAxis->min();
    const double hi = xAxis->max();
    const int kept = store ? store->lastIndex() - store->firstIndex() + 1 : 0;
    const double widest = std::max<double>(kWindow, kept);
    const double span = std::clamp((hi - lo) * std::pow(0.8, steps), kMinZoomSpan, widest);
    const double centre = valueAtPixel(event->position());
    const double share = hi > lo ? (centre - lo) / (hi - lo) : 0.5;
    setStoredRange(centre - share * span, centre + (1 - share) * span);
    updateCursor(event->position());
}

void RealtimeChart::mousePressEvent(QMouseEvent *event) {
    if (!paused || event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    event->accept();
    dragging = true;
    dragStartX = event->position().x();
    dragMin = xAxis->min();
    dragMax = xAxis->max();
}

void RealtimeChart::mouseMoveEvent(QMouseEvent *event) {
    if (!paused) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const double width = chart->plotArea().width();
    if (dragging && width > 0) {
        const double shift = (event->position().x() - dragStartX) * (dragMax - dragMin) / width;
        setStoredRange(dragMin - shift, dragMax - shift);
    }
    updateCursor(event->position());
}

void RealtimeChart::mouseReleaseEvent(QMouseEvent *event) {
    if (!paused) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    dragging = false;
}

void RealtimeChart::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!paused) {
        QChartView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    fitAll();
    updateCursor(event->position());
}

void RealtimeChart::leaveEvent(QEvent *event) {
    hideCursor();
    QChartView::leaveEvent(event);
}

// The line sits on the kept sample nearest the mouse; off the plot or away
// from every kept sample it hides.
void RealtimeChart::updateCursor(const QPointF &pos) {
    const QRectF plot = chart->plotArea();
    const QPointF inChart = chart->mapFromScene(mapToScene(pos.toPoint()));
    const std::optional<CurveSample> s = store && plot.contains(inChart)
                                             ? store->sampleAt(int(std::lround(valueAtPixel(pos))))
                                             : std::nullopt;
    if (!s) {
        hideCursor();
        return;
    }
    const double x = chart->mapToPosition(QPointF(s->index, 0)).x();
    cursorLine->setLine(x, plot.top(), x, plot.bottom());
    cursorLine->show();
    cursorLabel->setText(QStringLiteral("#%1   %2 s\n位置 %3 rad\n速度 %4 rad/s\n力矩 %5 Nm")
                             .arg(s->index)
                             .arg(s->timeMs / 1000.0, 0, 'f', 3)
                             .arg(double(s->position), 0, 'f', 3)
                             .arg(double(s->velocity), 0, 'f', 3)
                             .arg(double(s->torque), 0, 'f', 3));
    cursorLabel->adjustSize();
    const QPoint at = mapFromScene(chart->mapToScene(QPointF(x, plot.top())));
    const int left = at.x() + 8 + cursorLabel->width() <= width()
                         ? at.x() + 8
                         : at.x() - 8 - cursorLabel->width();
    cursorLabel->move(std::max(0, left), at.y() + 4);
    cursorLabel->show();
}

void RealtimeChart::hideCursor() {
    cursorLine->hide();
    cursorLabel->hide();
}

bool RealtimeChart::isCursorVisible() const {
    return cursorLine->isVisible();
}

QString RealtimeChart::cursorText() const {
    return cursorLabel->isVisible() ? cursorLabel->text() : QString();
}
