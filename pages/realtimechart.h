// The three scrolling curves of real-time control: position, velocity and
// torque over the sample number. The window shows the last 300 samples; each
// series keeps at most 310 points, trimmed back to 301, so that appending a
// sample costs the same after ten samples and after a hundred thousand.
//
// Paused, the view stops moving while samples go on arriving, and shows the
// run's kept samples (SampleStore) instead: the wheel zooms the time axis
// around the mouse, dragging pans it, a double click fits every kept sample,
// and a cursor line follows the mouse with the values at its sample. Resuming
// shows the live 300 again. Clicking a legend entry hides or shows its curve.
#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

class QChart;
class QGraphicsLineItem;
class QLabel;
class QLegendMarker;
class QLineSeries;
class QValueAxis;
class SampleStore;

class RealtimeChart : public QChartView {
    Q_OBJECT

public:
    static constexpr int kWindow = 300;
    static constexpr int kMaxPoints = 310;
    static constexpr int kKeptPoints = 301;
    static constexpr double kMinSpan = 10.0;     // the y axis shows at least ±10
    static constexpr double kMinZoomSpan = 10.0; // samples across the paused view

    explicit RealtimeChart(QWidget *parent = nullptr);

    // One sample at x = sampleIndex, which then advances; never reset.
    void appendSample(float position, float velocity, float torque);

    int sampleIndex() const { return nextIndex; }
    QLineSeries *positionSeries() const { return series[0]; }
    QLineSeries *velocitySeries() const { return series[1]; }
    QLineSeries *torqueSeries() const { return series[2]; }
    QValueAxis *axisX() const { return xAxis; }
    QValueAxis *axisY() const { return yAxis; }

    // The samples the paused view shows; not owned, may stay null.
    void setStore(const SampleStore *samples) { store = samples; }
    void setPaused(bool on);
    bool isPaused() const { return paused; }
    // Paused: the time axis over every kept sample, the y axis over their values.
    void fitAll();
    bool isCursorVisible() const;
    QString cursorText() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QLineSeries *addSeries(const QString &name, const QColor &color);
    void toggleSeries(QLegendMarker *marker);
    void fitYAxis();
    void setYRange(double lo, double hi);
    void showLive();
    void setStoredRange(double lo, double hi);
    double valueAtPixel(const QPointF &pos) const;
    void updateCursor(const QPointF &pos);
    void hideCursor();

    QChart *chart = nullptr;
    QLineSeries *series[3] = {};
    QValueAxis *xAxis = nullptr;
    QValueAxis *yAxis = nullptr;
    // What each series shows, handed over whole with one replace() per sample.
    QList<QPointF> points[3];
    int nextIndex = 0;

    const SampleStore *store = nullptr;
    bool paused = false;
    bool dragging = false;
    double dragStartX = 0;
    double dragMin = 0;
    double dragMax = 0;
    QGraphicsLineItem *cursorLine = nullptr;
    QLabel *cursorLabel = nullptr;
};
