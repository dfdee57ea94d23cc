// The curves of real-time control, drawn with QPainter: position, velocity
// and torque, each in a lane of its own with its own range and colour,
// stacked over one time axis in seconds since the run started, and the set
// point the tick sends dashed in the lane of its quantity. The live view
// shows the last 15 s; each series keeps what it shows and at most
// kMaxPoints points, so that a sample costs the same after ten samples and
// after a hundred thousand.
//
// Paused, the view stops moving while samples go on arriving, and shows the
// run's kept samples (SampleStore) instead, in the same lanes: the wheel
// zooms the time axis around the mouse, dragging pans it, a double click
// fits every kept sample, and a cursor line follows the mouse with the
// values at its sample. Resuming shows the live view again. Clicking a
// legend entry hides or shows its curve.
#pragma once

#include "curveaxis.h"
#include "samplestore.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QStaticText>
#include <QWidget>

#include <array>

class QLabel;
class QLineSeries;

class RealtimeChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLanes = 3;               // position, velocity, torque
    static constexpr double kWindowSeconds = 15.0; // 300 samples at the 50 ms tick
    static constexpr int kMaxPoints = 2010;        // per series, at any feedback rate
    static constexpr int kKeptPoints = 2001;
    static constexpr double kMinZoomSeconds = 0.5;    // across the paused view
    static const std::array<double, kLanes> kMinSpan; // the narrowest range of each lane

    explicit RealtimeChart(QWidget *parent = nullptr);

    // Forgets the curves on show: a new run starts at time 0. The set point
    // goes into the lane of setpointLane (-1: none drawn) under its name.
    void startRun(int setpointLane, const QString &setpointName);
    // One sample; its index is sampleIndex(), which then advances, never reset.
    void appendSample(const CurveSample &sample);

    int sampleIndex() const { return nextIndex; }
    QLineSeries *series(int curve) const { return curves[size_t(curve)]; }
    QLineSeries *positionSeries() const { return series(PositionCurve); }
    QLineSeries *velocitySeries() const { return series(VelocityCurve); }
    QLineSeries *torqueSeries() const { return series(TorqueCurve); }
    QLineSeries *setpointSeries() const { return series(SetpointCurve); }
    int setpointLane() const { return setpointLaneIndex; }
    CurveAxis::Range timeAxis() const { return timeRange; }
    CurveAxis::Range valueAxis(int lane) const { return laneRange[size_t(lane)]; }
    QRect laneRect(int lane) const { return lanes[size_t(lane)]; }
    QRect legendEntryRect(int curve) const { return legendRects[size_t(curve)]; }
    bool isCurveVisible(int curve) const;

    // The samples the paused view shows; not owned, may stay null.
    void setStore(const SampleStore *samples) { store = samples; }
    void setPaused(bool on);
    bool isPaused() const { return paused; }
    // Paused: the time axis over every kept sample, each lane over their values.
    void fitAll();
    bool isCursorVisible() const { return cursorShown; }
    QString cursorText() const;

    QSize sizeHint() const override { return {480, 320}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void layoutParts();
    int curveLane(int curve) const;
    void fitLanes();
    void showLive();
    void setLiveTimeRange();
    void setTimeRange(double lo, double hi);
    void setStoredRange(double lo, double hi);
    double timeAtPixel(double x) const;
    double pixelOfTime(double t) const;
    QRect plotRect() const;
    void updateCursor(const QPointF &pos);
    void hideCursor();
    void paintLane(QPainter &p, int lane);
    // Where a curve is drawn: at time t0 the lanes' left edge, moved by
    // -origin (none: on the widget; the lanes' corner: in the cache).
    struct CurveFrame {
        double t0 = 0;
        double pxPerSecond = 1;
        QPoint origin;
    };
    void paintCurve(QPainter &p, int curve, const CurveFrame &frame, qsizetype from);
    void updateCurveCache();
    void paintLegend(QPainter &p);
    void renderStaticLayer();
    const QStaticText &timeLabel(const QString &text);

    std::array<QLineSeries *, kCurveCount> curves{};
    // The live view's points, kept while paused to be shown again.
    std::array<QList<QPointF>, kCurveCount> live;
    std::array<QString, kCurveCount> names;
    std::array<bool, kCurveCount> hidden{};
    int setpointLaneIndex = -1;
    int nextIndex = 0;

    CurveAxis::Range timeRange{0, kWindowSeconds, 1};
    std::array<CurveAxis::Range, kLanes> laneRange{};
    std::array<QRect, kLanes> lanes{};
    std::array<QRect, kCurveCount> legendRects{};
    int timeLabelTop = 0;
    QList<QLineF> segments; // reused by every paint
    QFont tickFont;
    QFont legendFont;
    QColor gridColor;
    QColor tickColor;
    QImage staticLayer;
    bool staticDirty = true;
    QImage curveCache;
    CurveFrame cacheFrame;
    bool cacheValid = false;
    std::array<qsizetype, kCurveCount> cachedPoints{}; // of each series, drawn into the cache
    std::array<double, kCurveCount> cachedLast{};      // the time of the last one drawn
    QHash<QString, QStaticText> timeLabels;

    const SampleStore *store = nullptr;
    bool paused = false;
    bool dragging = false;
    double dragStartX = 0;
    double dragMin = 0;
    double dragMax = 0;
    bool cursorShown = false;
    double cursorSeconds = 0;
    QLabel *cursorLabel = nullptr;
};
