// The kept samples of a real-time run: the bounded ring, lookup by sample
// number and by time, the thinned curves of the paused view and the CSV export.
#include "samplestore.h"

#include <QBuffer>
#include <QTest>

namespace {

// The sample number fixes the time at 50 ms a step, so sample 120 lies at 6.00 s. The setpoint is
// left out, and the curve tests rely on that counting as none sent.
CurveSample sample(int index, float position, float velocity = 0, float torque = 0) {
    return {index, index * 50, position, velocity, torque, 30.5f};
}

// Appends the numbers from up to from + n - 1, each with its own number as position, so a test can
// tell from the position alone which sample it got back.
SampleStore filled(int capacity, int from, int n) {
    SampleStore store(capacity);
    store.startRun({});
    for (int i = from; i < from + n; ++i)
        store.append(sample(i, float(i)));
    return store;
}

} // namespace

// Qt Test runs a slot named with _data first, then its partner once for each row. Q_OBJECT in a
// .cpp file needs the .moc include at the end, or the slots have no meta-object code to link.
class TestSampleStore : public QObject {
    Q_OBJECT

private slots:
    void ringStaysBounded_data();
    void ringStaysBounded();
    void sampleAtFindsByCurveX();
    void newRunForgetsTheOldOne();
    void curvesOverARange_data();
    void curvesOverARange();
    void thinnedCurvesKeepEveryPeak();
    void sampleNearFindsTheClosestInTime();
    void csvHoldsSettingsAndEverySample();
    void csvReportsAFailingDevice();
};

void TestSampleStore::ringStaysBounded_data() {
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("first");
    QTest::addColumn<qint64>("dropped");
    QTest::newRow("below capacity") << 3 << 3 << 100 << qint64(0);
    QTest::newRow("exactly full") << 5 << 5 << 100 << qint64(0);
    QTest::newRow("one over") << 6 << 5 << 101 << qint64(1);
    // Samples 100 … 122 go into five places: 118 … 122 stay and the 18 before them count as
    // dropped.
    QTest::newRow("many times over") << 23 << 5 << 118 << qint64(18);
}

void TestSampleStore::ringStaysBounded() {
    QFETCH(int, appended);
    const SampleStore store = filled(5, 100, appended);
    QTEST(store.size(), "kept");
    QTEST(store.firstIndex(), "first");
    QTEST(store.dropped(), "dropped");
    // Dropping happens at the old end, so the last number depends only on how many were appended.
    QCOMPARE(store.lastIndex(), 100 + appended - 1);
    // at() counts from the oldest kept sample, not by sample number: after 23 appends at(0) is
    // sample 118.
    for (int k = 0; k < store.size(); ++k) // oldest first, in order, none lost
        QCOMPARE(store.at(k).position, float(store.firstIndex() + k));
}

void TestSampleStore::sampleAtFindsByCurveX() {
    const SampleStore store = filled(4, 10, 7); // keeps 13 … 16
    QVERIFY(!store.sampleAt(12));
    QCOMPARE(store.sampleAt(13)->position, 13.0f);
    QCOMPARE(store.sampleAt(16)->timeMs, 16 * 50);
    QVERIFY(!store.sampleAt(17));
    QVERIFY(!SampleStore(4).sampleAt(0)); // empty
}

void TestSampleStore::newRunForgetsTheOldOne() {
    // Nine samples into three places leave six dropped, so the zero expected after startRun shows
    // a real reset.
    SampleStore store = filled(3, 0, 9);
    RunSettings run;
    run.modeName = QStringLiteral("MIT模式");
    store.startRun(run);
    QVERIFY(store.isEmpty());
    QCOMPARE(store.dropped(), qint64(0));
    QCOMPARE(store.settings().modeName, run.modeName);
    // Numbering may start anywhere in a new run; the first sample appended sets firstIndex.
    store.append(sample(40, 1));
    QCOMPARE(store.firstIndex(), 40);
    QCOMPARE(store.size(), 1);
}

// Samples 100 … 199 at 50 ms each (5.00 … 9.95 s), each position its
// number; at most 2 × 50 points are shown whole.
void TestSampleStore::curvesOverARange_data() {
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t1");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // The range runs from the last sample before t0 to the first at or after t1, so a line drawn
    // through the points reaches both edges. Sample 120 sits exactly on 6.0, hence 119 is taken as
    // well.
    QTest::newRow("on samples: one before, the one at the end") << 6.0 << 6.5 << 119 << 130;
    QTest::newRow("between samples") << 6.025 << 6.475 << 120 << 130;
    QTest::newRow("past the newest") << 9.5 << 20.0 << 189 << 199;
    QTest::newRow("before the oldest") << 0.0 << 5.25 << 100 << 105;
    QTest::newRow("all") << 5.0 << 10.0 << 100 << 199;
    // No neighbour is taken when the range holds no sample: 199 lies before 15.0 s but is not
    // returned. -1 marks such an empty result.
    QTest::newRow("after every sample") << 15.0 << 20.0 << -1 << -1;
    QTest::newRow("before every sample") << 0.0 << 4.9 << -1 << -1;
    QTest::newRow("reversed") << 7.5 << 7.0 << -1 << -1;
}

void TestSampleStore::curvesOverARange() {
    QFETCH(double, t0);
    QFETCH(double, t1);
    QFETCH(int, first);
    QFETCH(int, last);
    const SampleStore store = filled(1000, 100, 100);
    const std::array<QList<QPointF>, kCurveCount> curves = store.curves(t0, t1, 50);
    // Without the test for -1 an empty row would expect one point, as -1 - -1 + 1 is 1.
    const int points = first < 0 ? 0 : last - first + 1;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(curves[size_t(i)].size(), points);
    QVERIFY(curves[SetpointCurve].isEmpty()); // none was sent
    // first() and last() must not be called on an empty list.
    if (points == 0)
        return;
    QCOMPARE(curves[0].first(), QPointF(first * 0.05, first)); // x in seconds
    QCOMPARE(curves[0].last(), QPointF(last * 0.05, last));
}

void TestSampleStore::sampleNearFindsTheClosestInTime() {
    const SampleStore store = filled(1000, 100, 100); // 5.00 … 9.95 s
    // Sample 120 is 10 ms away and 121 is 40 ms away; at 6.04 it is the other way round. Times
    // outside the run give the nearest end.
    QCOMPARE(store.sampleNear(6.01)->index, 120);
    QCOMPARE(store.sampleNear(6.04)->index, 121);
    QCOMPARE(store.sampleNear(0.0)->index, 100);
    QCOMPARE(store.sampleNear(99.0)->index, 199);
    QVERIFY(!SampleStore(4).sampleNear(1.0));
}

void TestSampleStore::thinnedCurvesKeepEveryPeak() {
    SampleStore store(40000);
    store.startRun({});
    // 36000 samples at 50 ms fill 1800 s and fit the capacity, so none is dropped. The spikes are
    // one sample wide, upward in position and downward in velocity, so both the highest and the
    // lowest values must survive thinning.
    for (int i = 0; i < 36000; ++i) {
        const bool spike = i == 12345 || i == 30001;
        store.append(sample(i, spike ? 50.0f : 0.0f, spike ? -7.0f : 1.0f, float(i % 100)));
    }
    const std::array<QList<QPointF>, kCurveCount> c = store.curves(0, 1800, 400);
    for (const QList<QPointF> &list : c) {
        // Two points for each of the 400 asked for, against 90 samples for each: picking at
        // regular steps could miss a spike.
        QVERIFY(list.size() <= 800);
        QVERIFY(std::is_sorted(list.begin(), list.end(),
                               [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
    }
    auto count = [](const QList<QPointF> &list, double y) {
        return std::count_if(list.begin(), list.end(),
                             [y](const QPointF &p) { return p.y() == y; });
    };
    QCOMPARE(count(c[0], 50), 2); // both spikes, at their own x
    QVERIFY(c[0].contains(QPointF(617.25, 50)) && c[0].contains(QPointF(1500.05, 50)));
    QCOMPARE(count(c[1], -7), 2);
    QVERIFY(count(c[2], 99) > 0 && count(c[2], 0) > 0); // the saw keeps its extremes
}

void TestSampleStore::csvHoldsSettingsAndEverySample() {
    SampleStore store(3);
    RunSettings run;
    run.controlMode = 1;
    run.modeName = QStringLiteral("速度环模式");
    run.nodeId = 2;
    run.kt = 0.0004f;
    run.fieldNames = {QStringLiteral("参考速度 (rad/s)"), QStringLiteral("Kp")};
    run.fieldValues = {3.0, 10.5};
    run.startedUtc = QStringLiteral("2026-12-20T10:00:00Z");
    run.setpointColumn = QStringLiteral("setpoint_velocity_rad_s");
    store.startRun(run);
    for (int i = 7; i < 11; ++i) { // four into three: the first is dropped
        const float setpoint = i == 8 ? std::numeric_limits<float>::quiet_NaN() : 2.5f;
        // The odd millisecond shows that time_s keeps three decimals: sample 8 is at 401 ms,
        // written 0.401. Its NaN setpoint becomes an empty last field.
        store.append({i, i * 50 + 1, 3.1415927f, -0.123456789f, 0.04f, 41, setpoint});
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(store.writeCsv(out));
    const QStringList lines = QString::fromUtf8(out.data()).split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("# Axelon Pro real-time run"),
        QStringLiteral("# started (UTC),2026-12-20T10:00:00Z"),
        QStringLiteral("# mode,1,速度环模式"),
        QStringLiteral("# node,2"),
        QStringLiteral("# kt (Nm),0.00039999999"),
        QStringLiteral("# fields at the start of the run"),
        QStringLiteral("# 参考速度 (rad/s),3"),
        QStringLiteral("# Kp,10.5"),
        QStringLiteral("# earlier samples not kept,1"),
        QStringLiteral("index,time_s,position_rad,velocity_rad_s,torque_nm,winding_temp_c,"
                       "setpoint_velocity_rad_s"),
        QStringLiteral("8,0.401,3.14159274,-0.123456791,0.0399999991,41,"), // none sent yet
        QStringLiteral("9,0.451,3.14159274,-0.123456791,0.0399999991,41,2.5"),
        QStringLiteral("10,0.501,3.14159274,-0.123456791,0.0399999991,41,2.5"),
        QString(),
    };
    // The empty string at the end of the list stands for the newline that closes the last row.
    QCOMPARE(lines, expected);
    // Every value reads back as the very float that was kept.
    QCOMPARE(lines.at(10).split(QLatin1Char(',')).at(3).toFloat(), -0.123456789f);
}

void TestSampleStore::csvReportsAFailingDevice() {
    const SampleStore store = filled(4, 0, 2);
    QBuffer closed; // not open: every write fails
    QVERIFY(!store.writeCsv(closed));
}

QTEST_GUILESS_MAIN(TestSampleStore)
#include "tst_samplestore.moc"
