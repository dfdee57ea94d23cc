#include "realtimechart.h"
#include "uicolors.h"

#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

const std::array<double, RealtimeChart::kLanes> RealtimeChart::kMinSpan = {0.2, 2.0, 0.2};

namespace {

constexpr int kLaneGap = 8;
constexpr int kRightPad = 10;
constexpr int kTopPad = 4;
constexpr int kMinTickPx = 22;     // between value ticks
constexpr int kMinTimeTickPx = 64; // between time ticks
constexpr int kSwatch = 18;

const std::array<QString, RealtimeChart::kLanes> kUnits = {
    QStringLiteral("rad"), QStringLiteral("rad/s"), QStringLiteral("Nm")};

QColor laneColor(int lane) {
    const QString *colors[] = {&UiColors::kCurvePosition, &UiColors::kCurveVelocity,
                               &UiColors::kCurveTorque};
    return QColor(*colors[lane]);
}

// Points wholly left of the live window go ten at a time, one kept before
// its edge so that the line runs on past it.
int excessPoints(const QList<QPointF> &points, double windowStart) {
    if (points.size() > RealtimeChart::kMaxPoints)
        return int(points.size()) - RealtimeChart::kKeptPoints;
    int n = 0;
    while (n + 10 < points.size() && points.at(n + 10).x() <= windowStart)
        n += 10;
    return n;
}

} // namespace

RealtimeChart::RealtimeChart(QWidget *parent)
    : QWidget(parent)
    , tickFont(QStringLiteral("Consolas"), 9)
    , legendFont(QStringLiteral("Segoe UI"), 9)
    , gridColor(UiColors::kCurveGrid)
    , tickColor(UiColors::kCurveTicks) {
    names = {QStringLiteral("位置 (rad)"), QStringLiteral("速度 (rad/s)"),
             QStringLiteral("力矩 (Nm)"), QString()};
    for (int i = 0; i < kCurveCount; ++i) {
        curves[size_t(i)] = new QLineSeries(this);
        curves[size_t(i)]->setName(names[size_t(i)]);
    }
    setMinimumHeight(200);
    setMouseTracking(true);
    // Painted whole, over the background the style sheet gives it: nothing
    // behind it is painted again with every sample.
    setAttribute(Qt::WA_OpaquePaintEvent);
    cursorLabel = new QLabel(this);
    cursorLabel->setObjectName(QStringLiteral("curveCursorLabel"));
    cursorLabel->setStyleSheet(
        QStringLiteral("background:%1;color:%2;border:1px solid %3;"
                       "border-radius:4px;padding:4px 6px;font-size:11px;")
            .arg(UiColors::kTooltipBackground, UiColors::kText, UiColors::kBorder));
    cursorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    cursorLabel->hide();
    layoutParts();
    fitLanes();
}

void RealtimeChart::startRun(int setpointLane, const QString &setpointName) {
    setpointLaneIndex = setpointLane >= 0 && setpointLane < kLanes ? setpointLane : -1;
    names[SetpointCurve] = setpointLaneIndex < 0 ? QString() : setpointName;
    curves[SetpointCurve]->setName(names[SetpointCurve]);
    for (QList<QPointF> &list : live)
        list.clear();
    layoutParts(); // the legend gains or loses the set point
    if (!paused)
        showLive();
}

int RealtimeChart::curveLane(int curve) const {
    return curve == SetpointCurve ? setpointLaneIndex : curve;
}

bool RealtimeChart::isCurveVisible(int curve) const {
    return curveLane(curve) >= 0 && !hidden[size_t(curve)];
}

// Paused, the live points go on being kept (and trimmed) but nothing on show
// changes, so a sample costs less than while live.
void RealtimeChart::appendSample(const CurveSample &sample) {
    ++nextIndex;
    const double t = sample.timeMs / 1000.0;
    for (int i = 0; i < kCurveCount; ++i) {
        const float v = curveValue(sample, i);
        QList<QPointF> &list = live[size_t(i)];
        if (curveLane(i) < 0 || std::isnan(v))
            continue;
        list.append(QPointF(t, v));
        list.remove(0, excessPoints(list, t - kWindowSeconds));
        if (!paused)
            curves[size_t(i)]->replace(list);
    }
    if (paused)
        return;
    setLiveTimeRange();
    fitLanes();
    // The value labels and the legend stay unless a range moved.
    const QRect timeRow(0, timeLabelTop, width(), QFontMetrics(tickFont).height() + 1);
    update(staticDirty ? rect() : plotRect().united(timeRow));
}

// The last 15 s, or the first 15 while the run is younger.
void RealtimeChart::setLiveTimeRange() {
    const QList<QPointF> &newest = live[PositionCurve];
    const double last = newest.isEmpty() ? 0 : newest.last().x();
    const double lo = std::max(0.0, last - kWindowSeconds);
    setTimeRange(lo, lo + kWindowSeconds);
}

void RealtimeChart::setTimeRange(double lo, double hi) {
    timeRange = CurveAxis::ticksOver(lo, hi, std::max(1, plotRect().width() / kMinTimeTickPx));
}

// Each lane over the visible curves on show in it, its own range whatever
// the other lanes hold.
void RealtimeChart::fitLanes() {
    for (int lane = 0; lane < kLanes; ++lane) {
        double lo = 0;
        double hi = 0;
        bool any = false;
        for (int c = 0; c < kCurveCount; ++c) {
            if (curveLane(c) != lane || hidden[size_t(c)])
                continue;
            for (const QPointF &p : curves[size_t(c)]->points()) {
                lo = any ? std::min(lo, p.y()) : p.y();
                hi = any ? std::max(hi, p.y()) : p.y();
                any = true;
            }
        }
        const double pad = (hi - lo) * 0.04; // the extremes clear of the lane's edges
        const int intervals = std::max(1, lanes[size_t(lane)].height() / kMinTickPx);
        const CurveAxis::Range range =
            CurveAxis::fit(lo - pad, hi + pad, kMinSpan[size_t(lane)], intervals);
        if (range != laneRange[size_t(lane)]) {
            laneRange[size_t(lane)] = range;
            staticDirty = true;
            cacheValid = false;
        }
    }
}

void RealtimeChart::setPaused(bool on) {
    if (on == paused)
        return;
    paused = on;
    dragging = false;
    if (!paused)
        showLive();
}

void RealtimeChart::showLive() {
    hideCursor();
    cacheValid = false;
    for (int i = 0; i < kCurveCount; ++i)
        curves[size_t(i)]->replace(live[size_t(i)]);
    setLiveTimeRange();
    fitLanes();
    update();
}

void RealtimeChart::fitAll() {
    if (!paused || !store || store->isEmpty())
        return;
    const double lo = store->firstSeconds();
    setStoredRange(lo, std::max(store->lastSeconds(), lo + kMinZoomSeconds));
    fitLanes();
}

// The time axis from lo to hi over the kept samples, thinned to about two
// points per pixel column; the value ranges stay.
void RealtimeChart::setStoredRange(double lo, double hi) {
    setTimeRange(lo, hi);
    cacheValid = false;
    update();
    if (!store)
        return;
    const int columns = std::max(100, plotRect().width());
    const std::array<QList<QPointF>, kCurveCount> shown = store->curves(lo, hi, columns);
    for (int i = 0; i < kCurveCount; ++i)
        curves[size_t(i)]->replace(curveLane(i) < 0 ? QList<QPointF>() : shown[size_t(i)]);
}

QRect RealtimeChart::plotRect() const {
    return lanes.front().united(lanes.back());
}

double RealtimeChart::timeAtPixel(double x) const {
    const QRect plot = plotRect();
    return timeRange.lo +
           (x - plot.left()) / std::max(1, plot.width()) * (timeRange.hi - timeRange.lo);
}

double RealtimeChart::pixelOfTime(double t) const {
    const QRect plot = plotRect();
    return plot.left() + (t - timeRange.lo) / (timeRange.hi - timeRange.lo) * plot.width();
}

// Lanes of equal height over the time labels and the legend (in as many
// rows as the width needs), the value labels in the left margin.
void RealtimeChart::layoutParts() {
    const QFontMetrics labels(tickFont);
    const QFontMetrics legend(legendFont);
    const int rowHeight = legend.height() + 4;
    std::array<int, kCurveCount> widths{};
    for (int c = 0; c < kCurveCount; ++c) {
        if (curveLane(c) >= 0)
            widths[size_t(c)] = kSwatch + 6 + legend.horizontalAdvance(names[size_t(c)]);
    }
    // Entries left to right, a new row where the next would not fit.
    std::array<QPoint, kCurveCount> at{};
    int x = 0;
    int row = 0;
    for (int c = 0; c < kCurveCount; ++c) {
        if (!widths[size_t(c)])
            continue;
        if (x > 0 && x + widths[size_t(c)] > width() - 8) {
            x = 0;
            ++row;
        }
        at[size_t(c)] = QPoint(x + 8, row * rowHeight);
        x += widths[size_t(c)] + 14;
    }
    const int legendTop = height() - (row + 1) * rowHeight - 2;
    for (int c = 0; c < kCurveCount; ++c) {
        legendRects[size_t(c)] = widths[size_t(c)] ? QRect(at[size_t(c)] + QPoint(0, legendTop),
                                                           QSize(widths[size_t(c)], rowHeight))
                                                   : QRect();
    }

    const int left = labels.horizontalAdvance(QStringLiteral("-0000.00")) + 8;
    const int bottom = legendTop - labels.height() - 4;
    const int laneHeight = std::max(10, (bottom - kTopPad - kLaneGap * (kLanes - 1)) / kLanes);
    const int laneWidth = std::max(10, width() - left - kRightPad);
    for (int i = 0; i < kLanes; ++i)
        lanes[size_t(i)] =
            QRect(left, kTopPad + i * (laneHeight + kLaneGap), laneWidth, laneHeight);
    timeLabelTop = lanes.back().bottom() + 3;
    staticDirty = true;
    cacheValid = false;
}

void RealtimeChart::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutParts();
    setTimeRange(timeRange.lo, timeRange.hi);
    fitLanes();
    hideCursor();
}

// What moves with every sample (the time grid and labels, the curves, the
// cursor) over a picture of what moves only with the ranges, the size or
// the legend: the lanes, their value grid and labels, the legend.
void RealtimeChart::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (staticDirty || staticLayer.size() != size() * devicePixelRatio())
        renderStaticLayer();
    p.drawImage(0, 0, staticLayer);

    const QRect plot = plotRect();
    p.setFont(tickFont);
    for (double t : CurveAxis::ticks(timeRange)) {
        const int x = int(std::lround(pixelOfTime(t)));
        p.setPen(gridColor);
        for (const QRect &r : lanes)
            p.drawLine(x, r.top() + 1, x, r.bottom());
        const QStaticText &text = timeLabel(CurveAxis::label(t, timeRange.step));
        const int w = int(text.size().width());
        p.setPen(tickColor);
        p.drawStaticText(std::clamp(x - w / 2, plot.left(), width() - w), timeLabelTop, text);
    }

    updateCurveCache();
    p.setClipRect(plot);
    const double shift = (timeRange.lo - cacheFrame.t0) * cacheFrame.pxPerSecond;
    p.drawImage(QPointF(plot.left() - std::round(shift), plot.top()), curveCache);
    if (isCurveVisible(SetpointCurve))
        paintCurve(p, SetpointCurve, {timeRange.lo, cacheFrame.pxPerSecond, QPoint()}, 0);
    p.setClipping(false);
    if (cursorShown) {
        const int x = int(std::lround(pixelOfTime(cursorSeconds)));
        p.setPen(QPen(QColor(UiColors::kCurveCursor), 1, Qt::DashLine));
        p.drawLine(x, plot.top(), x, plot.bottom());
    }
}

// Laid out once per text: the time labels scroll by every sample.
const QStaticText &RealtimeChart::timeLabel(const QString &text) {
    if (timeLabels.size() > 200)
        timeLabels.clear();
    auto it = timeLabels.find(text);
    if (it == timeLabels.end()) {
        it = timeLabels.insert(text, QStaticText(text));
        it->prepare(QTransform(), tickFont);
    }
    return *it;
}

void RealtimeChart::renderStaticLayer() {
    staticLayer =
        QImage(size() * devicePixelRatio(), QImage::Format_RGB32); // opaque: copied, not blended
    staticLayer.setDevicePixelRatio(devicePixelRatio());
    staticLayer.fill(palette().color(QPalette::Window));
    QPainter p(&staticLayer);
    for (int lane = 0; lane < kLanes; ++lane)
        paintLane(p, lane);
    const QFontMetrics fm(tickFont);
    const QString title = QStringLiteral("时间 (s)");
    p.setFont(tickFont);
    p.setPen(tickColor);
    p.drawText(plotRect().left() - 6 - fm.horizontalAdvance(title), timeLabelTop + fm.ascent(),
               title);
    paintLegend(p);
    staticDirty = false;
}

// The lane's frame, its value grid and labels in its colour (the end labels
// kept inside the lane, clear of the next), its unit.
void RealtimeChart::paintLane(QPainter &p, int lane) {
    const QRect r = lanes[size_t(lane)];
    const CurveAxis::Range &range = laneRange[size_t(lane)];
    QColor text = laneColor(lane);
    p.setFont(tickFont);
    const QFontMetrics fm(tickFont);
    for (double v : CurveAxis::ticks(range)) {
        const int y =
            r.bottom() - int(std::lround((v - range.lo) / (range.hi - range.lo) * r.height()));
        p.setPen(gridColor);
        p.drawLine(r.left(), y, r.right(), y);
        p.setPen(text);
        const QString label = CurveAxis::label(v, range.step);
        const int top = std::clamp(y - fm.height() / 2, r.top(), r.bottom() + 1 - fm.height());
        p.drawText(r.left() - 6 - fm.horizontalAdvance(label), top + fm.ascent(), label);
    }
    p.setPen(gridColor);
    p.drawRect(r.adjusted(0, 0, -1, 0));
    text.setAlphaF(0.7);
    p.setPen(text);
    p.drawText(r.left() + 6, r.top() + fm.ascent() + 2, kUnits[size_t(lane)]);
}

// Measured values as separate segments (cheaper than a wide antialiased
// polyline); the set point as steps, held from one tick to the next.
void RealtimeChart::paintCurve(QPainter &p, int curve, const CurveFrame &frame, qsizetype from) {
    const int lane = curveLane(curve);
    const QRect r = lanes[size_t(lane)].translated(-frame.origin);
    const CurveAxis::Range &range = laneRange[size_t(lane)];
    const double sy = r.height() / (range.hi - range.lo);
    const QList<QPointF> points = curves[size_t(curve)]->points();
    auto map = [&](const QPointF &v) {
        return QPointF(r.left() + (v.x() - frame.t0) * frame.pxPerSecond,
                       r.bottom() - (v.y() - range.lo) * sy);
    };
    // On the widget, the lane; in the cache, the lane's band over its width.
    p.setClipRect(frame.origin.isNull() ? r : QRect(0, r.top(), curveCache.width(), r.height()));
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool setpoint = curve == SetpointCurve;
    QPen pen(laneColor(lane), setpoint ? 1.5 : 1.6);
    if (setpoint)
        pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    if (setpoint) {
        // Held from one sample to the next: a step at each change, one path
        // so that the dashes run on through the steps.
        QPolygonF steps;
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (i > 0 && points.at(i).y() != points.at(i - 1).y())
                steps << map(QPointF(points.at(i).x(), points.at(i - 1).y()));
            if (i == 0 || i + 1 == points.size() || points.at(i).y() != points.at(i - 1).y())
                steps << map(points.at(i));
        }
        p.drawPolyline(steps);
    } else {
        segments.clear();
        const double hi = frame.t0 + p.device()->width() / frame.pxPerSecond;
        for (qsizetype i = std::max<qsizetype>(1, from); i < points.size(); ++i) {
            const QPointF &a = points.at(i - 1);
            const QPointF &b = points.at(i);
            if (b.x() >= frame.t0 && a.x() <= hi)
                segments.append(QLineF(map(a), map(b)));
        }
        p.drawLines(segments);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// The measured curves over twice the shown span, drawn once: while live,
// each sample adds its new segments and the picture slides under the view,
// drawn again only when the view reaches its end or a range changes.
void RealtimeChart::updateCurveCache() {
    const QRect plot = plotRect();
    const double span = timeRange.hi - timeRange.lo;
    const double pxPerSecond = plot.width() / span;
    const bool fits = cacheValid && pxPerSecond == cacheFrame.pxPerSecond &&
                      timeRange.lo >= cacheFrame.t0 && timeRange.hi <= cacheFrame.t0 + 2 * span;
    if (!fits) {
        const qreal dpr = devicePixelRatio();
        curveCache = QImage(QSize(2 * plot.width(), plot.height()) * dpr,
                            QImage::Format_ARGB32_Premultiplied);
        curveCache.setDevicePixelRatio(dpr);
        curveCache.fill(Qt::transparent);
        cacheFrame = {timeRange.lo, pxPerSecond, plot.topLeft()};
        cachedPoints.fill(0);
        cacheValid = true;
    }
    QPainter p(&curveCache);
    for (int c = 0; c < SetpointCurve; ++c) {
        const qsizetype count = curves[size_t(c)]->count();
        const double last = count ? curves[size_t(c)]->at(count - 1).x() : 0;
        if (!isCurveVisible(c) || count == 0 ||
            (cachedPoints[size_t(c)] && last == cachedLast[size_t(c)]))
            continue;
        // The first point not yet drawn: after the last one drawn.
        qsizetype from = 0;
        if (cachedPoints[size_t(c)]) {
            from = count;
            while (from > 0 && curves[size_t(c)]->at(from - 1).x() > cachedLast[size_t(c)])
                --from;
        }
        paintCurve(p, c, cacheFrame, from);
        cachedPoints[size_t(c)] = count;
        cachedLast[size_t(c)] = last;
    }
}

void RealtimeChart::paintLegend(QPainter &p) {
    p.setFont(legendFont);
    const QFontMetrics fm(legendFont);
    for (int c = 0; c < kCurveCount; ++c) {
        const QRect r = legendRects[size_t(c)];
        if (r.isNull())
            continue;
        const double alpha = hidden[size_t(c)] ? 0.4 : 1.0;
        QColor swatch = laneColor(curveLane(c));
        swatch.setAlphaF(alpha);
        QPen pen(swatch, 2);
        if (c == SetpointCurve)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        const int mid = r.center().y();
        p.drawLine(r.left(), mid, r.left() + kSwatch, mid);
        QColor text(UiColors::kCurveLegend);
        text.setAlphaF(alpha);
        p.setPen(text);
        p.drawText(r.left() + kSwatch + 6, r.top() + (r.height() - fm.height()) / 2 + fm.ascent(),
                   names[size_t(c)]);
    }
}

void RealtimeChart::wheelEvent(QWheelEvent *event) {
    event->accept();
    const double steps = event->angleDelta().y() / 120.0;
    if (!paused || steps == 0)
        return;
    const double lo = timeRange.lo;
    const double hi = timeRange.hi;
    const double kept =
        store && !store->isEmpty() ? store->lastSeconds() - store->firstSeconds() : 0;
    const double widest = std::max(kWindowSeconds, kept);
    const double span = std::clamp((hi - lo) * std::pow(0.8, steps), kMinZoomSeconds, widest);
    const double centre = timeAtPixel(event->position().x());
    const double share = hi > lo ? (centre - lo) / (hi - lo) : 0.5;
    setStoredRange(centre - share * span, centre + (1 - share) * span);
    updateCursor(event->position());
}

void RealtimeChart::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    for (int c = 0; c < kCurveCount; ++c) {
        if (legendRects[size_t(c)].contains(event->position().toPoint())) {
            hidden[size_t(c)] = !hidden[size_t(c)];
            staticDirty = true;
            cacheValid = false;
            fitLanes();
            update();
            return;
        }
    }
    if (!paused)
        return;
    dragging = true;
    dragStartX = event->position().x();
    dragMin = timeRange.lo;
    dragMax = timeRange.hi;
}

void RealtimeChart::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (!paused)
        return;
    const double width = plotRect().width();
    if (dragging && width > 0) {
        const double shift = (event->position().x() - dragStartX) * (dragMax - dragMin) / width;
        setStoredRange(dragMin - shift, dragMax - shift);
    }
    updateCursor(event->position());
}

void RealtimeChart::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    dragging = false;
}

void RealtimeChart::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    if (!paused)
        return;
    fitAll();
    updateCursor(event->position());
}

void RealtimeChart::leaveEvent(QEvent *event) {
    hideCursor();
    QWidget::leaveEvent(event);
}

// The line sits on the kept sample nearest the mouse; off the lanes or away
// from every kept sample it hides.
void RealtimeChart::updateCursor(const QPointF &pos) {
    const QRect plot = plotRect();
    const double t = timeAtPixel(pos.x());
    const double slack = 3 * (timeRange.hi - timeRange.lo) / std::max(1, plot.width());
    const std::optional<CurveSample> s =
        paused && store && plot.contains(pos.toPoint()) ? store->sampleNear(t) : std::nullopt;
    if (!s || t < store->firstSeconds() - slack || t > store->lastSeconds() + slack) {
        hideCursor();
        return;
    }
    cursorSeconds = s->timeMs / 1000.0;
    cursorShown = true;
    QString text = QStringLiteral("#%1   %2 s\n位置 %3 rad\n速度 %4 rad/s\n力矩 %5 Nm")
                       .arg(s->index)
                       .arg(cursorSeconds, 0, 'f', 3)
                       .arg(double(s->position), 0, 'f', 3)
                       .arg(double(s->velocity), 0, 'f', 3)
                       .arg(double(s->torque), 0, 'f', 3);
    if (setpointLaneIndex >= 0 && !std::isnan(s->setpoint))
        text +=
            QStringLiteral("\n%1 %2").arg(names[SetpointCurve]).arg(double(s->setpoint), 0, 'f', 3);
    cursorLabel->setText(text);
    cursorLabel->adjustSize();
    const int x = int(std::lround(pixelOfTime(cursorSeconds)));
    const int left = x + 8 + cursorLabel->width() <= width() ? x + 8 : x - 8 - cursorLabel->width();
    cursorLabel->move(std::max(0, left), plot.top() + 4);
    cursorLabel->show();
    update();
}

void RealtimeChart::hideCursor() {
    if (cursorShown)
        update();
    cursorShown = false;
    cursorLabel->hide();
}

QString RealtimeChart::cursorText() const {
    return cursorShown ? cursorLabel->text() : QString();
}
