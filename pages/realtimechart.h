// The three scrolling curves of real-time control: position, velocity and
// torque over the sample number. The window shows the last 300 samples; each
// series keeps at most 310 points, trimmed back to 301, so that appending a
// sample costs the same after ten samples and after a hundred thousand.
#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

class QChart;
class QLineSeries;
class QValueAxis;

class RealtimeChart : public QChartView {
    Q_OBJECT

public:
    static constexpr int kWindow = 300;
    static constexpr int kMaxPoints = 310;
    static constexpr int kKeptPoints = 301;
    static constexpr double kMinSpan = 10.0; // the y axis shows at least ±10

    explicit RealtimeChart(QWidget *parent = nullptr);

    // One sample at x = sampleIndex, which then advances; never reset.
    void appendSample(float position, float velocity, float torque);

    int sampleIndex() const { return nextIndex; }
    QLineSeries *positionSeries() const { return series[0]; }
    QLineSeries *velocitySeries() const { return series[1]; }
    QLineSeries *torqueSeries() const { return series[2]; }
    QValueAxis *axisX() const { return xAxis; }
    QValueAxis *axisY() const { return yAxis; }

private:
    QLineSeries *addSeries(const QString &name, const QColor &color);
    void fitYAxis();

    QChart *chart = nullptr;
    QLineSeries *series[3] = {};
    QValueAxis *xAxis = nullptr;
    QValueAxis *yAxis = nullptr;
    // What each series shows, handed over whole with one replace() per sample.
    QList<QPointF> points[3];
    int nextIndex = 0;
};
