// The curves of real-time control through the real page and chart, on a run
// clock the test advances 50 ms a sample: round ticks and lanes of their own
// range, the set point curve and its CSV column, a new run starting clean,
// live and paused views alike; pause and resume, zoom, pan and fit on the
// time axis, the cursor, legend toggles, and the CSV and PNG exports.
#include "curveaxis.h"
#include "motorcontrolpage.h"
#include "pageloop.h"
#include "realtimechart.h"
#include "realtimeframes.h"

#include "filedialogdriver.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using CurveAxis::Range;
Q_DECLARE_METATYPE(Range)

namespace {

constexpr uint kFeedbackId = 0x481; // node 1
constexpr float kKt = 0.01f;

QByteArray frame(int16_t pos, int16_t torque, int16_t vel, int temp) {
    QByteArray d(8, '\0');
    d[1] = char(pos >> 8);
    d[2] = char(pos & 0xFF);
    d[3] = char(torque & 0xFF);
    d[4] = char(torque >> 8);
    d[5] = char(vel & 0xFF);
    d[6] = char(vel >> 8);
    d[7] = char(temp);
    return d;
}

// A feedback frame whose raw values all differ with i.
QByteArray feedbackFrame(int i) {
    return frame(int16_t((i * 397) % 30000 - 15000), int16_t((i * 131) % 2000 - 1000),
                 int16_t((i * 53) % 4000 - 2000), 20 + i % 60);
}

// A frame of values in rad, rad/s and Nm.
QByteArray valuesFrame(double position, double velocity, double torque) {
    return frame(int16_t(std::lround(position / (2 * M_PI) * 32767)),
                 int16_t(std::lround(torque / kKt)),
                 int16_t(std::lround(velocity / 75.398224 * 32767)), 30);
}

} // namespace

class TestRealtimeCurves : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void axisRangesAreWholeRoundSteps_data();
    void axisRangesAreWholeRoundSteps();
    void tickLabels();
    void eachLaneKeepsItsOwnRange_data();
    void eachLaneKeepsItsOwnRange();
    void liveViewShowsTheLastFifteenSeconds();
    void setpointCurveAndColumn_data();
    void setpointCurveAndColumn();
    void setpointOfAnotherModeIsNotDrawn();
    void startingARunClearsTheCurves();
    void curvesAreDrawnWhereTheirValuesAre();
    void pausedViewAgreesWithLive();
    void zoomAndPanChangeOnlyTheTimeAxis();
    void doubleClickFitsEveryKeptSample();
    void cursorShowsTheSampleUnderTheMouse();
    void legendEntryHidesItsCurve();
    void csvHoldsEveryDecodedSampleOfAStoppedRun();
    void pngIsDrawnAtItsOwnSizeUnderATitle();
    void exportSuggestsANameInTheLastFolder();
    void exportProblemsAreReported();

private:
    RealtimeChart *chart() const { return page->curves(); }
    QPushButton *pauseButton() const {
        return page->findChild<QPushButton *>(QStringLiteral("btnCurvePause"));
    }
    QAction *action(const char *name) const {
        return page->findChild<QAction *>(QLatin1String(name));
    }
    QDoubleSpinBox *field(int n) const {
        return page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam%1").arg(n));
    }
    // One tick and its answer, 50 ms after the last.
    void step(const QByteArray &feedback);
    void feed(int from, int count);
    void startRun();
    QRect plot() const { return chart()->laneRect(0).united(chart()->laneRect(2)); }
    QPoint plotPoint(double fx, double fy) const; // fractions of the lanes' area
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons);
    void wheel(QPoint at, int delta);
    QString chooseInto(const QString &name);
    QStringList exportedCsv();
    QPointF where(int lane, double t, double v) const;
    QString missingFromPicture(double from, double to) const;

    std::unique_ptr<MotorControlPage> page;
    std::unique_ptr<PageLoop> run;
    QTemporaryDir dir;
    int chooserCalls = 0;
    QString lastSuggested;
    qint64 runMs = 0;
};

void TestRealtimeCurves::init() {
    page = std::make_unique<MotorControlPage>();
    run = std::make_unique<PageLoop>(page.get());
    page->resize(1000, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->setKt(kKt);
    page->setRunClock([this] { return runMs; });
    startRun();
    chooserCalls = 0;
    QSettings(QStringLiteral("Axelon"), QStringLiteral("Axelon Pro")).clear(); // no last folder
}

void TestRealtimeCurves::cleanup() {
    run.reset();
    page.reset();
}

void TestRealtimeCurves::startRun() {
    page->disableRealtimeControl();
    runMs = 0;
    page->enableRealtimeControl();
}

void TestRealtimeCurves::step(const QByteArray &feedback) {
    runMs += 50;
    run->tick();
    run->loop.onFrameReceived(kFeedbackId, feedback);
}

void TestRealtimeCurves::feed(int from, int count) {
    for (int i = from; i < from + count; ++i)
        step(feedbackFrame(i));
}

QPoint TestRealtimeCurves::plotPoint(double fx, double fy) const {
    const QRect r = plot();
    return QPoint(int(r.left() + fx * r.width()), int(r.top() + fy * r.height()));
}

void TestRealtimeCurves::mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, chart()->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(chart(), &event);
}

void TestRealtimeCurves::wheel(QPoint at, int delta) {
    QWheelEvent event(at, chart()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart(), &event);
}

// The file name the next export asks for, inside the test's directory.
QString TestRealtimeCurves::chooseInto(const QString &name) {
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    page->setSaveFileChooser(
        [this, path](QWidget *, const QString &, const QString &suggested, const QString &) {
            ++chooserCalls;
            lastSuggested = suggested;
            return path;
        });
    return path;
}

// The data lines of a CSV export, header first.
QStringList TestRealtimeCurves::exportedCsv() {
    const QString path = chooseInto(QStringLiteral("run.csv"));
    action("actionExportCsv")->trigger();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeIf([](const QString &l) { return l.startsWith(QLatin1Char('#')) || l.isEmpty(); });
    return lines;
}

// Where a value at a time lies on the chart by its axes.
QPointF TestRealtimeCurves::where(int lane, double t, double v) const {
    const QRect r = chart()->laneRect(lane);
    const Range time = chart()->timeAxis();
    const Range y = chart()->valueAxis(lane);
    return {r.left() + (t - time.lo) / (time.hi - time.lo) * r.width(),
            r.bottom() - (v - y.lo) / (y.hi - y.lo) * r.height()};
}

// The kept samples between two times whose curve is not drawn (in its
// lane's colour, within two pixels) where the axes put it; empty: all are.
QString TestRealtimeCurves::missingFromPicture(double from, double to) const {
    const QImage image = chart()->grab().toImage();
    const double dpr = image.devicePixelRatio();
    const QColor colors[] = {QColor(QStringLiteral("#22d3ee")), QColor(QStringLiteral("#a855f7")),
                             QColor(QStringLiteral("#f0883e"))};
    QStringList missing;
    for (int k = 0; k < page->keptSamples().size(); k += 7) {
        const CurveSample &s = page->keptSamples().at(k);
        const double t = s.timeMs / 1000.0;
        if (t < from || t > to)
            continue;
        for (int lane = 0; lane < 3; ++lane) {
            const QPointF at = where(lane, t, curveValue(s, lane)) * dpr;
            bool found = false;
            for (int dx = -2; dx <= 2 && !found; ++dx) {
                for (int dy = -2; dy <= 2 && !found; ++dy) {
                    const QColor c = image.pixelColor(int(at.x()) + dx, int(at.y()) + dy);
                    found = std::abs(c.red() - colors[lane].red()) +
                                std::abs(c.green() - colors[lane].green()) +
                                std::abs(c.blue() - colors[lane].blue()) <
                            90;
                }
            }
            if (!found)
                missing << QStringLiteral("lane %1 at %2 s").arg(lane).arg(t);
        }
    }
    return missing.join(QStringLiteral(", "));
}

void TestRealtimeCurves::axisRangesAreWholeRoundSteps_data() {
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("minSpan");
    QTest::addColumn<int>("intervals");
    QTest::addColumn<Range>("expected");
    QTest::newRow("flat at zero: the least span") << 0.0 << 0.0 << 2.0 << 5 << Range{-1, 1, 0.5};
    QTest::newRow("a spike far below") << -75.0 << 3.0 << 2.0 << 5 << Range{-80, 20, 20};
    QTest::newRow("narrow off zero") << 0.03 << 0.07 << 0.2 << 4 << Range{-0.05, 0.15, 0.05};
    QTest::newRow("to whole steps") << 1.2 << 9.7 << 0.2 << 8 << Range{0, 10, 2};
    QTest::newRow("exactly three tenths") << 0.0 << 0.3 << 0.1 << 3 << Range{0, 0.3, 0.1};
    QTest::newRow("widening needs a larger step") << 0.5 << 5.5 << 0.2 << 5 << Range{0, 6, 2};
    QTest::newRow("reversed") << 9.7 << 1.2 << 0.2 << 8 << Range{0, 10, 2};
    QTest::newRow("room for one tick: two") << -3.0 << 4.0 << 1.0 << 1 << Range{-5, 5, 5};
}

void TestRealtimeCurves::axisRangesAreWholeRoundSteps() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, minSpan);
    QFETCH(int, intervals);
    QFETCH(Range, expected);
    const Range r = CurveAxis::fit(lo, hi, minSpan, intervals);
    QCOMPARE(r.lo, expected.lo);
    QCOMPARE(r.hi, expected.hi);
    QCOMPARE(r.step, expected.step);
    const QList<double> ticks = CurveAxis::ticks(r);
    QCOMPARE(ticks.first(), r.lo);
    QCOMPARE(ticks.last(), r.hi);
    QCOMPARE(ticks.size(), qRound((r.hi - r.lo) / r.step) + 1);
}

void TestRealtimeCurves::tickLabels() {
    const QList<double> ticks = CurveAxis::ticks(Range{-0.05, 0.15, 0.05});
    QStringList text;
    for (double t : ticks)
        text << CurveAxis::label(t, 0.05);
    QCOMPARE(text, (QStringList{"-0.05", "0.00", "0.05", "0.10", "0.15"}));
    // The time axis: given ends, ticks at whole steps inside them.
    const Range time = CurveAxis::ticksOver(3.4, 18.4, 7);
    QCOMPARE(time.step, 5.0);
    QCOMPARE(CurveAxis::ticks(time), (QList<double>{5, 10, 15}));
    QCOMPARE(CurveAxis::label(10, 5), QStringLiteral("10"));
    QCOMPARE(CurveAxis::label(2.5, 0.5), QStringLiteral("2.5"));
}

// Each row: a run of 200 samples, then the same run again with one sample of
// one quantity far off. The other lanes keep their ranges.
void TestRealtimeCurves::eachLaneKeepsItsOwnRange_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("spiked");
    QTest::addColumn<double>("spike");
    QTest::newRow("still motor, velocity spike") << 0 << int(VelocityCurve) << -75.0;
    QTest::newRow("turning, velocity spike") << 1 << int(VelocityCurve) << -75.0;
    QTest::newRow("turning, position spike") << 1 << int(PositionCurve) << 3.0;
    QTest::newRow("torque step, torque spike") << 2 << int(TorqueCurve) << -300.0;
}

void TestRealtimeCurves::eachLaneKeepsItsOwnRange() {
    QFETCH(int, kind);
    QFETCH(int, spiked);
    QFETCH(double, spike);
    auto run = [&](bool withSpike) {
        startRun();
        for (int i = 0; i < 200; ++i) {
            std::array<double, 3> v{};
            if (kind == 1)
                v = {0.01 * i, 2.0, 0.05 * std::sin(i / 10.0)};
            else if (kind == 2)
                v = {0.1, 0.0, i < 100 ? 0.0 : 1.5};
            if (withSpike && i == 150)
                v[size_t(spiked)] = spike;
            step(valuesFrame(v[0], v[1], v[2]));
        }
        std::array<Range, 3> ranges;
        for (int lane = 0; lane < RealtimeChart::kLanes; ++lane)
            ranges[size_t(lane)] = chart()->valueAxis(lane);
        return ranges;
    };
    const std::array<Range, 3> plain = run(false);
    const std::array<Range, 3> spiked_ = run(true);
    for (int lane = 0; lane < RealtimeChart::kLanes; ++lane) {
        const Range r = spiked_[size_t(lane)];
        // Every value kept lies in its lane's range, which spans whole steps,
        // at least the lane's least span, within the ticks the lane has room for.
        for (int k = 0; k < page->keptSamples().size(); ++k) {
            const float v = curveValue(page->keptSamples().at(k), lane);
            QVERIFY2(v >= r.lo && v <= r.hi,
                     qPrintable(QStringLiteral("lane %1: %2").arg(lane).arg(v)));
        }
        QVERIFY(r.hi - r.lo >= RealtimeChart::kMinSpan[size_t(lane)] - 1e-9);
        QVERIFY(std::abs(r.lo / r.step - std::round(r.lo / r.step)) < 1e-6);
        QVERIFY((r.hi - r.lo) / r.step <= chart()->laneRect(lane).height() / 22 + 1e-6);
        if (lane == spiked)
            QVERIFY(r.lo <= spike || r.hi >= spike);
        else
            QVERIFY2(r == plain[size_t(lane)],
                     qPrintable(QStringLiteral("lane %1 moved").arg(lane)));
    }
}

void TestRealtimeCurves::liveViewShowsTheLastFifteenSeconds() {
    QCOMPARE(chart()->timeAxis().lo, 0.0);
    QCOMPARE(chart()->timeAxis().hi, 15.0);
    feed(0, 200); // 10 s: still from 0
    QCOMPARE(chart()->timeAxis().lo, 0.0);
    QCOMPARE(chart()->timeAxis().hi, 15.0);
    int most = 0;
    for (int i = 200; i < 1000; ++i) {
        feed(i, 1);
        most = std::max(most, int(chart()->positionSeries()->count()));
    }
    QCOMPARE(chart()->timeAxis().lo, 35.0); // 50 s: the last 15
    QCOMPARE(chart()->timeAxis().hi, 50.0);
    QVERIFY(most <= 311);
    const QList<QPointF> shown = chart()->velocitySeries()->points();
    QVERIFY(shown.first().x() <= 35.0 &&
            shown.first().x() >= 35.0 - 0.5); // one before the edge, or a few
    const RealtimeFrames::Feedback last = RealtimeFrames::decodeFeedback(feedbackFrame(999), kKt);
    QCOMPARE(shown.last(), QPointF(50.0, last.velocity));
    QCOMPARE(chart()->sampleIndex(), 1000);
}

void TestRealtimeCurves::setpointCurveAndColumn_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("lane");
    QTest::addColumn<QString>("column");
    QTest::newRow("current loop: exported, no amperes lane")
        << 0 << -1 << QStringLiteral("setpoint_current_a");
    QTest::newRow("velocity loop")
        << 1 << int(VelocityCurve) << QStringLiteral("setpoint_velocity_rad_s");
    QTest::newRow("single position loop")
        << 2 << int(PositionCurve) << QStringLiteral("setpoint_position_rad");
    QTest::newRow("three-loop") << 3 << int(PositionCurve)
                                << QStringLiteral("setpoint_position_rad");
    QTest::newRow("MIT") << 4 << int(PositionCurve) << QStringLiteral("setpoint_position_rad");
}

void TestRealtimeCurves::setpointCurveAndColumn() {
    QFETCH(int, mode);
    QFETCH(int, lane);
    QFETCH(QString, column);
    page->disableRealtimeControl();
    page->onModeTabChanged(mode);
    field(1)->setValue(1.5);
    startRun();
    QCOMPARE(chart()->setpointLane(), lane);
    QCOMPARE(chart()->legendEntryRect(SetpointCurve).isNull(), lane < 0);
    feed(0, 10);
    field(1)->setValue(-0.5); // sent from the next tick on
    feed(10, 10);
    const QList<QPointF> setpoint = chart()->setpointSeries()->points();
    if (lane < 0) {
        QVERIFY(setpoint.isEmpty());
    } else {
        QCOMPARE(setpoint.size(), 20);
        QCOMPARE(setpoint.at(9), QPointF(0.5, 1.5));
        QCOMPARE(setpoint.at(10), QPointF(0.55, -0.5));
        // In its lane's range, and in the legend under its quantity's name.
        QVERIFY(chart()->valueAxis(lane).lo <= -0.5 && chart()->valueAxis(lane).hi >= 1.5);
        QVERIFY(chart()->setpointSeries()->name().startsWith(
            lane == VelocityCurve ? QStringLiteral("速度") : QStringLiteral("位置")));
    }
    const QStringList csv = exportedCsv();
    QCOMPARE(csv.size(), 21);
    QVERIFY2(csv.at(0).endsWith(QStringLiteral(",winding_temp_c,") + column),
             qPrintable(csv.at(0)));
    QCOMPARE(csv.at(10).split(QLatin1Char(',')).last(), QStringLiteral("1.5"));
    QCOMPARE(csv.at(11).split(QLatin1Char(',')).last(), QStringLiteral("-0.5"));
}

// A mode switched during the run sends another quantity: the run's set
// point curve ends there rather than going on with a wrong value.
void TestRealtimeCurves::setpointOfAnotherModeIsNotDrawn() {
    field(1)->setValue(3);
    feed(0, 5);
    page->onModeTabChanged(2);
    feed(5, 5);
    page->onModeTabChanged(1);
    feed(10, 5);
    QCOMPARE(chart()->setpointSeries()->count(), 5);
    const QStringList csv = exportedCsv();
    QCOMPARE(csv.at(5).split(QLatin1Char(',')).last(), QStringLiteral("3"));
    QCOMPARE(csv.at(6).split(QLatin1Char(',')).last(), QString());
    QCOMPARE(csv.at(15).split(QLatin1Char(',')).last(), QString());
}

void TestRealtimeCurves::startingARunClearsTheCurves() {
    feed(0, 400);
    page->disableRealtimeControl();
    QVERIFY(chart()->positionSeries()->count() > 300); // a stopped run stays on show
    runMs = 0;
    page->enableRealtimeControl();
    for (int c = 0; c < kCurveCount; ++c)
        QVERIFY(chart()->series(c)->points().isEmpty());
    QCOMPARE(chart()->timeAxis().lo, 0.0);
    QCOMPARE(chart()->timeAxis().hi, 15.0);
    QVERIFY(page->keptSamples().isEmpty());
    feed(400, 2);
    QCOMPARE(chart()->positionSeries()->points().first().x(), 0.05);
    QCOMPARE(chart()->sampleIndex(), 402); // numbers go on
    QCOMPARE(page->keptSamples().firstIndex(), 400);
}

// The picture, not only the axes: drawn sample by sample as the view
// scrolls and the ranges change, live, and drawn whole from the kept
// samples, paused.
void TestRealtimeCurves::curvesAreDrawnWhereTheirValuesAre() {
    mouse(QEvent::MouseButtonPress, chart()->legendEntryRect(SetpointCurve).center(),
          Qt::LeftButton); // the set point hidden: it shares the velocity's colour
    for (int i = 0; i < 700; ++i) {
        const double velocity = i < 100 ? 0.05 * i : 5 + 0.5 * std::sin(i / 9.0);
        step(valuesFrame(std::sin(i / 40.0), velocity, i < 400 ? 0.0 : 0.5));
        if (i % 50 == 49) {
            QApplication::processEvents(); // painted as the window would
            const QString missing =
                missingFromPicture(chart()->timeAxis().lo, chart()->timeAxis().hi);
            QVERIFY2(missing.isEmpty(),
                     qPrintable(QStringLiteral("live, sample %1: ").arg(i) + missing));
        }
    }
    pauseButton()->click();
    chart()->fitAll();
    const QString missing = missingFromPicture(0, 1e9);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("paused: ") + missing));
}

// Pausing keeps what was on show; the paused view drawn from the kept
// samples over the same window shows the same curves, in the same lanes and
// ranges, and resuming gives back the live view.
void TestRealtimeCurves::pausedViewAgreesWithLive() {
    field(1)->setValue(2);
    feed(0, 200);
    field(1)->setValue(-4);
    feed(200, 400); // 30 s
    std::array<QList<QPointF>, kCurveCount> live;
    for (int c = 0; c < kCurveCount; ++c)
        live[size_t(c)] = chart()->series(c)->points();
    const Range time = chart()->timeAxis();
    std::array<Range, 3> lanes;
    for (int l = 0; l < 3; ++l)
        lanes[size_t(l)] = chart()->valueAxis(l);
    QCOMPARE(time.lo, 15.0);

    pauseButton()->click();
    QVERIFY(chart()->isPaused());
    QCOMPARE(pauseButton()->text(), QStringLiteral("▶ 继续"));
    feed(600, 100); // arrive, kept, not shown
    QCOMPARE(chart()->timeAxis(), time);
    for (int c = 0; c < kCurveCount; ++c)
        QCOMPARE(chart()->series(c)->points(), live[size_t(c)]);
    QCOMPARE(page->keptSamples().size(), 700);

    // In and out again around the middle: the same 15 s, now from the store.
    wheel(plotPoint(0.5, 0.5), 120);
    wheel(plotPoint(0.5, 0.5), -120);
    QVERIFY(std::abs(chart()->timeAxis().lo - time.lo) < 0.05);
    QVERIFY(std::abs(chart()->timeAxis().hi - time.hi) < 0.05);
    for (int c = 0; c < kCurveCount; ++c) {
        auto inside = [&](QList<QPointF> points) {
            points.removeIf([](const QPointF &p) { return p.x() < 15.1 || p.x() > 29.9; });
            return points;
        };
        QCOMPARE(inside(chart()->series(c)->points()), inside(live[size_t(c)]));
    }
    for (int l = 0; l < 3; ++l)
        QCOMPARE(chart()->valueAxis(l), lanes[size_t(l)]);

    pauseButton()->click();
    QCOMPARE(pauseButton()->text(), QStringLiteral("⏸ 暂停"));
    QCOMPARE(chart()->timeAxis().lo, 20.0); // the last 15 s of 35
    QCOMPARE(chart()->timeAxis().hi, 35.0);
    const RealtimeFrames::Feedback last = RealtimeFrames::decodeFeedback(feedbackFrame(699), kKt);
    QCOMPARE(chart()->positionSeries()->points().last(), QPointF(35.0, last.position));
    feed(700, 1); // and it scrolls again
    QCOMPARE(chart()->timeAxis().hi, 35.05);
}

void TestRealtimeCurves::zoomAndPanChangeOnlyTheTimeAxis() {
    feed(0, 1000); // 0.05 … 50 s
    pauseButton()->click();
    const std::array<Range, 3> lanes = {chart()->valueAxis(0), chart()->valueAxis(1),
                                        chart()->valueAxis(2)};
    auto lanesKept = [&] {
        for (int l = 0; l < 3; ++l) {
            if (chart()->valueAxis(l) != lanes[size_t(l)])
                return false;
        }
        return true;
    };
    auto span = [&] { return chart()->timeAxis().hi - chart()->timeAxis().lo; };

    // In around the mouse: the time under it stays under it.
    const QPoint quarter = plotPoint(0.25, 0.5);
    const double under = 35.0 + 15.0 * (quarter.x() - plot().left()) / plot().width();
    wheel(quarter, 120);
    QVERIFY(std::abs(span() - 12.0) < 1e-9);
    QVERIFY(std::abs(chart()->timeAxis().lo +
                     12.0 * (quarter.x() - plot().left()) / plot().width() - under) < 1e-6);
    QVERIFY(lanesKept());

    // Dragging right by a quarter of the lanes shows earlier samples.
    const double before = chart()->timeAxis().lo;
    mouse(QEvent::MouseButtonPress, plotPoint(0.5, 0.5), Qt::LeftButton);
    mouse(QEvent::MouseMove, plotPoint(0.75, 0.5), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, plotPoint(0.75, 0.5), Qt::NoButton);
    const double moved =
        12.0 * (plotPoint(0.75, 0.5).x() - plotPoint(0.5, 0.5).x()) / plot().width();
    QVERIFY(std::abs(chart()->timeAxis().lo - (before - moved)) < 1e-6);
    QVERIFY(std::abs(span() - 12.0) < 1e-9);
    QVERIFY(lanesKept());
    // The curves now show the kept samples there, one beyond each edge.
    const QList<QPointF> shown = chart()->velocitySeries()->points();
    QVERIFY(shown.first().x() <= chart()->timeAxis().lo);
    QVERIFY(shown.last().x() >= chart()->timeAxis().hi);

    // Out: never wider than the kept run, never narrower than half a second.
    wheel(quarter, -120 * 40);
    QVERIFY(std::abs(span() - 49.95) < 1e-9);
    wheel(quarter, 120 * 60);
    QVERIFY(std::abs(span() - RealtimeChart::kMinZoomSeconds) < 1e-9);
    QVERIFY(lanesKept());

    // Live, the wheel does nothing to the axes.
    pauseButton()->click();
    wheel(quarter, 120);
    QCOMPARE(chart()->timeAxis().lo, 35.0);
    QCOMPARE(chart()->timeAxis().hi, 50.0);
}

void TestRealtimeCurves::doubleClickFitsEveryKeptSample() {
    field(1)->setValue(0); // the set point inside the velocities
    feed(0, 1200);
    chart()->setPaused(true);
    mouse(QEvent::MouseButtonDblClick, plotPoint(0.5, 0.5), Qt::LeftButton);
    QCOMPARE(chart()->timeAxis().lo, 0.05);
    QCOMPARE(chart()->timeAxis().hi, 60.0);
    for (int lane = 0; lane < 3; ++lane) {
        double lo = 1e9;
        double hi = -1e9;
        for (int i = 0; i < 1200; ++i) {
            const float v = curveValue(page->keptSamples().at(i), lane);
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
        }
        const Range r = chart()->valueAxis(lane);
        QVERIFY(r.lo <= lo && r.hi >= hi);
        const double pad = 0.05 * (hi - lo); // no more than a step of room past a margin
        QVERIFY(r.lo > lo - pad - r.step && r.hi < hi + pad + r.step);
    }
    QCOMPARE(chart()->positionSeries()->points().first().x(), 0.05);
    QCOMPARE(chart()->positionSeries()->points().last().x(), 60.0);
}

void TestRealtimeCurves::cursorShowsTheSampleUnderTheMouse() {
    feed(0, 50); // 0.05 … 2.5 s
    mouse(QEvent::MouseMove, plotPoint(0.4, 0.5), Qt::NoButton);
    QVERIFY(!chart()->isCursorVisible()); // live: no cursor

    pauseButton()->click();
    // 1.5 s of the live 15, on the pixel nearest that time whatever the width.
    const QPoint at1500(int(std::lround(where(1, 1.5, 0).x())), plotPoint(0.1, 0.5).y());
    mouse(QEvent::MouseMove, at1500, Qt::NoButton);
    QVERIFY(chart()->isCursorVisible());
    const int near = int(std::lround((1.5 / 0.05) - 1));
    const RealtimeFrames::Feedback f = RealtimeFrames::decodeFeedback(feedbackFrame(near), kKt);
    const QString text = chart()->cursorText();
    QVERIFY2(text.startsWith(QStringLiteral("#%1 ").arg(near)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("1.500 s")));
    QVERIFY(text.contains(QStringLiteral("位置 %1 rad").arg(double(f.position), 0, 'f', 3)));
    QVERIFY(text.contains(QStringLiteral("速度 %1 rad/s").arg(double(f.velocity), 0, 'f', 3)));
    QVERIFY(text.contains(QStringLiteral("力矩 %1 Nm").arg(double(f.torque), 0, 'f', 3)));
    QVERIFY(text.contains(QStringLiteral("速度设定 (rad/s) %1").arg(field(1)->value(), 0, 'f', 3)));

    mouse(QEvent::MouseMove, plotPoint(0.5, 0.5), Qt::NoButton); // 7.5 s: past the newest
    QVERIFY(!chart()->isCursorVisible());
    mouse(QEvent::MouseMove, plotPoint(0.1, 0.5), Qt::NoButton);
    QVERIFY(chart()->isCursorVisible());
    mouse(QEvent::MouseMove, plotPoint(0.1, 1.2), Qt::NoButton); // below the lanes
    QVERIFY(!chart()->isCursorVisible());
    mouse(QEvent::MouseMove, plotPoint(0.1, 0.5), Qt::NoButton);
    pauseButton()->click(); // resuming takes the cursor away
    QVERIFY(!chart()->isCursorVisible());
}

void TestRealtimeCurves::legendEntryHidesItsCurve() {
    for (int c = 0; c < kCurveCount; ++c)
        QVERIFY(!chart()->legendEntryRect(c).isNull());
    const QPoint torque = chart()->legendEntryRect(TorqueCurve).center();
    mouse(QEvent::MouseButtonPress, torque, Qt::LeftButton);
    QVERIFY(!chart()->isCurveVisible(TorqueCurve));
    QVERIFY(chart()->isCurveVisible(PositionCurve) && chart()->isCurveVisible(VelocityCurve));
    mouse(QEvent::MouseButtonPress, torque, Qt::LeftButton); // the entry stays to be clicked again
    QVERIFY(chart()->isCurveVisible(TorqueCurve));
}

void TestRealtimeCurves::csvHoldsEveryDecodedSampleOfAStoppedRun() {
    feed(0, 250);
    // A mode mismatch ends the run; its samples stay for export.
    run->loop.onFrameReceived(0x481, QByteArray::fromHex("FF00FF0000000000"));
    QVERIFY(!page->isRealtimeActive());
    const QString path = chooseInto(QStringLiteral("run"));
    action("actionExportCsv")->trigger();
    QFile file(path + QStringLiteral(".csv")); // the suffix is added
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("# mode,1,速度环")));
    QVERIFY(lines.contains(QStringLiteral("# Kp,10")));
    QVERIFY(lines.contains(QStringLiteral("# kt (Nm),0.00999999978")));
    const int header =
        int(lines.indexOf(QStringLiteral("index,time_s,position_rad,velocity_rad_s,torque_nm,"
                                         "winding_temp_c,setpoint_velocity_rad_s")));
    QVERIFY(header > 0);
    QCOMPARE(lines.size(), header + 1 + 250 + 1); // and the final newline
    for (int i = 0; i < 250; ++i) {
        const QStringList cells = lines.at(header + 1 + i).split(QLatin1Char(','));
        QCOMPARE(cells.size(), 7);
        const RealtimeFrames::Feedback f = RealtimeFrames::decodeFeedback(feedbackFrame(i), kKt);
        QCOMPARE(cells.at(0).toInt(), i);
        QCOMPARE(cells.at(1), QString::number((i + 1) * 0.05, 'f', 3));
        QCOMPARE(cells.at(2).toFloat(), f.position);
        QCOMPARE(cells.at(3).toFloat(), f.velocity);
        QCOMPARE(cells.at(4).toFloat(), f.torque);
        QCOMPARE(cells.at(5).toFloat(), f.windingTemp);
        QCOMPARE(cells.at(6).toFloat(), float(field(1)->value()));
    }
    page->enableRealtimeControl(); // until the next start
    QVERIFY(page->keptSamples().isEmpty());
}

// Through the real save dialog, as a user picks the file.
void TestRealtimeCurves::pngIsDrawnAtItsOwnSizeUnderATitle() {
    feed(0, 120);
    chart()->setPaused(true);
    chart()->fitAll();
    const QString path = dir.filePath(QStringLiteral("curves.png"));
    const QSize onScreen = chart()->size();
    FileDialogDriver driver(path);
    action("actionExportPng")->trigger();
    QVERIFY(driver.answered());
    QCOMPARE(driver.filters, QStringList{QStringLiteral("PNG 图片 (*.png)")});
    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(1600, 900)); // a size of its own, not the widget's
    QCOMPARE(chart()->size(), onScreen);
    // The title line above the chart has text in it.
    bool titled = false;
    for (int x = 0; x < 800 && !titled; ++x)
        titled = image.pixelColor(x, 24) == QColor(QStringLiteral("#22d3ee"));
    QVERIFY(titled);
}

void TestRealtimeCurves::exportSuggestsANameInTheLastFolder() {
    feed(0, 3);
    page->setNodeId(0x2A);
    chooseInto(QStringLiteral("first.csv"));
    action("actionExportCsv")->trigger();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(QRegularExpression(QStringLiteral("^axelon-0x2a-\\d{8}-\\d{6}\\.csv$"))
                 .match(QFileInfo(lastSuggested).fileName())
                 .hasMatch(),
             qPrintable(lastSuggested));
    QCOMPARE(QFileInfo(lastSuggested).absolutePath(), QDir(documents).absolutePath());
    chooseInto(QStringLiteral("second.png"));
    action("actionExportPng")->trigger();
    QCOMPARE(QFileInfo(lastSuggested).absolutePath(), dir.path()); // where the last file went
    QVERIFY(lastSuggested.endsWith(QStringLiteral(".png")));
}

void TestRealtimeCurves::exportProblemsAreReported() {
    QSignalSpy warnings(page.get(), &MotorControlPage::warningRequested);
    chooseInto(QStringLiteral("never.csv"));
    action("actionExportCsv")->trigger(); // nothing kept yet: no dialog
    QCOMPARE(chooserCalls, 0);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("导出"));

    feed(0, 3);
    chooseInto(QString()); // cancelled: nothing written, nothing said
    action("actionExportCsv")->trigger();
    QCOMPARE(chooserCalls, 1);
    QCOMPARE(warnings.size(), 1);

    for (const char *name : {"actionExportCsv", "actionExportPng"}) {
        chooseInto(QStringLiteral("missing-dir/out.dat"));
        action(name)->trigger();
        QCOMPARE(warnings.last().at(0).toString(), QStringLiteral("导出失败"));
        QVERIFY(warnings.last().at(1).toString().contains(QStringLiteral("missing-dir/out.dat")));
    }
    QCOMPARE(warnings.size(), 3);
    QCOMPARE(page->keptSamples().size(), 3); // a failed export loses nothing
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the remembered folder is the test's own
    TestRealtimeCurves tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_realtimecurves.moc"
