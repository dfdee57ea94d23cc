#include "realtimechart.h"

#include <QChart>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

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

void RealtimeChart::appendSample(float position, float velocity, float torque) {
    const int x = nextIndex++;
    const float values[3] = {position, velocity, torque};
    const bool trim = x >= kWindow && points[0].size() + 1 > kMaxPoints;
    for (int i = 0; i < 3; ++i) {
        points[i].append(QPointF(x, values[i]));
        if (trim)
            points[i].remove(0, points[i].size() - kKeptPoints);
        series[i]->replace(points[i]);
    }
    if (x >= kWindow)
        xAxis->setRange(x - (kWindow - 1), x + 1);
    fitYAxis();
}

// The smallest and largest value on show, never less than ±10, plus a tenth
// of the span (at least 1) on either side.
void RealtimeChart::fitYAxis() {
    double lo = -kMinSpan;
    double hi = kMinSpan;
    for (const QList<QPointF> &list : points) {
        for (const QPointF &p : list) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    const double margin = std::max(1.0, (hi - lo) * 0.1);
    yAxis->setRange(lo - margin, hi + margin);
}
