// The curves of real-time control beyond the live view, through the real page
// and chart: pause and resume, zoom, pan and fit on the time axis, the cursor,
// legend toggles, and the CSV and PNG exports of the kept samples.
#include "motorcontrolpage.h"
#include "realtimechart.h"
#include "realtimeframes.h"

#include "filedialogdriver.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

namespace {

constexpr uint kFeedbackId = 0x481; // node 1
constexpr float kKt = 0.01f;

// A feedback frame whose raw values all differ with i.
QByteArray feedbackFrame(int i) {
    const auto pos = int16_t((i * 397) % 30000 - 15000);
    const auto torque = int16_t((i * 131) % 2000 - 1000);
    const auto vel = int16_t((i * 53) % 4000 - 2000);
    QByteArray d(8, '\0');
    d[1] = char(pos >> 8);
    d[2] = char(pos & 0xFF);
    d[3] = char(torque & 0xFF);
    d[4] = char(torque >> 8);
    d[5] = char(vel & 0xFF);
    d[6] = char(vel >> 8);
    d[7] = char(20 + i % 60);
    return d;
}

} // namespace

class TestRealtimeCurves : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pausedViewStaysWhileSamplesArrive();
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
    QChart *plotChart() const { return static_cast<QChartView *>(chart())->chart(); }
    QPushButton *pauseButton() const {
        return page->findChild<QPushButton *>(QStringLiteral("btnCurvePause"));
    }
    QAction *action(const char *name) const {
        return page->findChild<QAction *>(QLatin1String(name));
    }
    void feed(int from, int count);
    QPoint plotPoint(double fx, double fy) const; // fractions of the plot area
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons);
    void wheel(QPoint at, int delta);
    QString chooseInto(const QString &name);

    std::unique_ptr<MotorControlPage> page;
    QTemporaryDir dir;
    int chooserCalls = 0;
    QString lastSuggested;
};

void TestRealtimeCurves::init() {
    page = std::make_unique<MotorControlPage>();
    page->resize(1000, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->setKt(kKt);
    page->enableRealtimeControl();
    chooserCalls = 0;
    QSettings(QStringLiteral("Axelon"), QStringLiteral("Axelon Pro")).clear(); // no last folder
}

void TestRealtimeCurves::cleanup() {
    page.reset();
}

void TestRealtimeCurves::feed(int from, int count) {
    for (int i = from; i < from + count; ++i)
        page->onMotorFeedbackReceived(kFeedbackId, feedbackFrame(i));
}

QPoint TestRealtimeCurves::plotPoint(double fx, double fy) const {
    const QRectF plot = plotChart()->plotArea();
    const QPointF p(plot.left() + fx * plot.width(), plot.top() + fy * plot.height());
    return chart()->mapFromScene(plotChart()->mapToScene(p));
}

void TestRealtimeCurves::mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, chart()->viewport()->mapToGlobal(at), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(chart()->viewport(), &event);
}

void TestRealtimeCurves::wheel(QPoint at, int delta) {
    QWheelEvent event(at, chart()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart()->viewport(), &event);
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

void TestRealtimeCurves::pausedViewStaysWhileSamplesArrive() {
    feed(0, 400);
    pauseButton()->click();
    QVERIFY(chart()->isPaused());
    QCOMPARE(pauseButton()->text(), QStringLiteral("▶ 继续"));
    const QList<QPointF> shown = chart()->torqueSeries()->points();
    const double y0 = chart()->axisY()->min();
    feed(400, 100);
    QCOMPARE(chart()->axisX()->min(), 100.0);
    QCOMPARE(chart()->axisX()->max(), 400.0);
    QCOMPARE(chart()->axisY()->min(), y0);
    QCOMPARE(chart()->torqueSeries()->points(), shown);
    QCOMPARE(page->keptSamples().size(), 500); // stored all the same

    pauseButton()->click();
    QVERIFY(!chart()->isPaused());
    QCOMPARE(pauseButton()->text(), QStringLiteral("⏸ 暂停"));
    QCOMPARE(chart()->axisX()->min(), 200.0); // the last 300: 200 … 499
    QCOMPARE(chart()->axisX()->max(), 500.0);
    const QList<QPointF> live = chart()->positionSeries()->points();
    QVERIFY(live.size() >= 301 && live.size() <= 310);
    const RealtimeFrames::Feedback last = RealtimeFrames::decodeFeedback(feedbackFrame(499), kKt);
    QCOMPARE(live.last(), QPointF(499, last.position));
    feed(500, 1); // and it scrolls again
    QCOMPARE(chart()->axisX()->max(), 501.0);
}

void TestRealtimeCurves::zoomAndPanChangeOnlyTheTimeAxis() {
    feed(0, 1000);
    pauseButton()->click();
    const double yMin = chart()->axisY()->min();
    const double yMax = chart()->axisY()->max();

    // In around the mouse: the sample under it stays under it.
    const QPoint quarter = plotPoint(0.25, 0.5);
    wheel(quarter, 120);
    QCOMPARE(chart()->axisX()->max() - chart()->axisX()->min(), 240.0);
    QVERIFY(qAbs(chart()->axisX()->min() + 0.25 * 240 - (700.0 + 0.25 * 300)) < 1.0);
    QCOMPARE(chart()->axisY()->min(), yMin);
    QCOMPARE(chart()->axisY()->max(), yMax);

    // Dragging right by a quarter of the plot shows earlier samples.
    const double before = chart()->axisX()->min();
    mouse(QEvent::MouseButtonPress, plotPoint(0.5, 0.5), Qt::LeftButton);
    mouse(QEvent::MouseMove, plotPoint(0.75, 0.5), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, plotPoint(0.75, 0.5), Qt::NoButton);
    QVERIFY(qAbs(chart()->axisX()->min() - (before - 60)) < 1.0);
    QVERIFY(qAbs(chart()->axisX()->max() - chart()->axisX()->min() - 240) < 1e-9);
    QCOMPARE(chart()->axisY()->min(), yMin);
    QCOMPARE(chart()->axisY()->max(), yMax);
    // The curves now show the kept samples there, one beyond each edge.
    const QList<QPointF> shown = chart()->velocitySeries()->points();
    QVERIFY(shown.first().x() <= chart()->axisX()->min());
    QVERIFY(shown.last().x() >= chart()->axisX()->max() - 1);

    // Out: never wider than the kept run, never narrower than ten samples.
    wheel(quarter, -120 * 40);
    QCOMPARE(chart()->axisX()->max() - chart()->axisX()->min(), 1000.0);
    wheel(quarter, 120 * 60);
    QCOMPARE(chart()->axisX()->max() - chart()->axisX()->min(), RealtimeChart::kMinZoomSpan);
    QCOMPARE(chart()->axisY()->min(), yMin);

    // Live, the wheel does nothing to the axes.
    pauseButton()->click();
    wheel(quarter, 120);
    QCOMPARE(chart()->axisX()->min(), 700.0);
    QCOMPARE(chart()->axisX()->max(), 1000.0);
}

void TestRealtimeCurves::doubleClickFitsEveryKeptSample() {
    feed(0, 1200);
    chart()->setPaused(true);
    mouse(QEvent::MouseButtonDblClick, plotPoint(0.5, 0.5), Qt::LeftButton);
    QCOMPARE(chart()->axisX()->min(), 0.0);
    QCOMPARE(chart()->axisX()->max(), 1200.0);
    double lo = 0;
    double hi = 0;
    for (int i = 0; i < 1200; ++i) {
        const RealtimeFrames::Feedback f = RealtimeFrames::decodeFeedback(feedbackFrame(i), kKt);
        lo = std::min({lo, double(f.position), double(f.velocity), double(f.torque)});
        hi = std::max({hi, double(f.position), double(f.velocity), double(f.torque)});
    }
    lo = std::min(lo, -10.0);
    hi = std::max(hi, 10.0);
    const double margin = std::max(1.0, (hi - lo) * 0.1);
    QCOMPARE(chart()->axisY()->min(), lo - margin);
    QCOMPARE(chart()->axisY()->max(), hi + margin);
    QCOMPARE(chart()->positionSeries()->points().first().x(), 0.0);
    QCOMPARE(chart()->positionSeries()->points().last().x(), 1199.0);
}

void TestRealtimeCurves::cursorShowsTheSampleUnderTheMouse() {
    feed(0, 50);
    mouse(QEvent::MouseMove, plotPoint(0.4, 0.5), Qt::NoButton);
    QVERIFY(!chart()->isCursorVisible()); // live: no cursor

    pauseButton()->click();
    chart()->fitAll(); // x 0 … 50
    mouse(QEvent::MouseMove, plotPoint(0.4, 0.5), Qt::NoButton);
    QVERIFY(chart()->isCursorVisible());
    const RealtimeFrames::Feedback f = RealtimeFrames::decodeFeedback(feedbackFrame(20), kKt);
    const QString text = chart()->cursorText();
    QVERIFY2(text.startsWith(QStringLiteral("#20 ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("位置 %1 rad").arg(double(f.position), 0, 'f', 3)));
    QVERIFY(text.contains(QStringLiteral("速度 %1 rad/s").arg(double(f.velocity), 0, 'f', 3)));
    QVERIFY(text.contains(QStringLiteral("力矩 %1 Nm").arg(double(f.torque), 0, 'f', 3)));
    const CurveSample kept = *page->keptSamples().sampleAt(20);
    QVERIFY(text.contains(QStringLiteral("%1 s").arg(kept.timeMs / 1000.0, 0, 'f', 3)));

    mouse(QEvent::MouseMove, plotPoint(0.996, 0.5), Qt::NoButton); // past the newest sample
    QVERIFY(!chart()->isCursorVisible());
    mouse(QEvent::MouseMove, plotPoint(0.1, 0.5), Qt::NoButton);
    QVERIFY(chart()->cursorText().startsWith(QStringLiteral("#5 ")));
    mouse(QEvent::MouseMove, plotPoint(0.1, 1.2), Qt::NoButton); // below the plot
    QVERIFY(!chart()->isCursorVisible());
    mouse(QEvent::MouseMove, plotPoint(0.1, 0.5), Qt::NoButton);
    pauseButton()->click(); // resuming takes the cursor away
    QVERIFY(!chart()->isCursorVisible());
}

void TestRealtimeCurves::legendEntryHidesItsCurve() {
    const QList<QLegendMarker *> markers = plotChart()->legend()->markers();
    QCOMPARE(markers.size(), 3);
    emit markers.at(2)->clicked();
    QVERIFY(!chart()->torqueSeries()->isVisible());
    QVERIFY(markers.at(2)->isVisible()); // the entry stays to be clicked again
    QVERIFY(chart()->positionSeries()->isVisible() && chart()->velocitySeries()->isVisible());
    emit markers.at(2)->clicked();
    QVERIFY(chart()->torqueSeries()->isVisible());
}

void TestRealtimeCurves::csvHoldsEveryDecodedSampleOfAStoppedRun() {
    feed(0, 250);
    // A mode mismatch ends the run; its samples stay for export.
    page->onMotorFeedbackReceived(0x481, QByteArray::fromHex("FF00FF0000000000"));
    QVERIFY(!page->isRealtimeActive());
    const QString path = chooseInto(QStringLiteral("run"));
    action("actionExportCsv")->trigger();
    QFile file(path + QStringLiteral(".csv")); // the suffix is added
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("# mode,1,速度环")));
    QVERIFY(lines.contains(QStringLiteral("# Kp,10")));
    QVERIFY(lines.contains(QStringLiteral("# kt (Nm),0.00999999978")));
    const int header = int(lines.indexOf(
        QStringLiteral("index,time_s,position_rad,velocity_rad_s,torque_nm,winding_temp_c")));
    QVERIFY(header > 0);
    QCOMPARE(lines.size(), header + 1 + 250 + 1); // and the final newline
    double lastTime = 0;
    for (int i = 0; i < 250; ++i) {
        const QStringList cells = lines.at(header + 1 + i).split(QLatin1Char(','));
        QCOMPARE(cells.size(), 6);
        const RealtimeFrames::Feedback f = RealtimeFrames::decodeFeedback(feedbackFrame(i), kKt);
        QCOMPARE(cells.at(0).toInt(), i);
        QVERIFY(cells.at(1).toDouble() >= lastTime);
        lastTime = cells.at(1).toDouble();
        QCOMPARE(cells.at(2).toFloat(), f.position);
        QCOMPARE(cells.at(3).toFloat(), f.velocity);
        QCOMPARE(cells.at(4).toFloat(), f.torque);
        QCOMPARE(cells.at(5).toFloat(), f.windingTemp);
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
