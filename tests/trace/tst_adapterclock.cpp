// The adapter's receive times on the wall clock: learnt from the soonest
// read, spacing kept however late a batch is read, a restart relearnt.
#include "adapterclock.h"

#include <QTest>

class TestAdapterClock : public QObject {
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
};

using Reads = QList<QPair<quint64, qint64>>; // adapter stamp, wall time of the read

void TestAdapterClock::mapping_data() {
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<QList<qint64>>("wall");
    QTest::newRow("the first read anchors") << Reads{{1000, 5000}} << QList<qint64>{5000};
    QTest::newRow("a late batch keeps the adapter's spacing")
        << Reads{{1000, 1100}, {50000, 150000}, {130000, 150010}}
        << QList<qint64>{1100, 50100, 130100};
    QTest::newRow("a sooner read moves the offset down")
        << Reads{{1000, 3000}, {2000, 3100}} << QList<qint64>{3000, 3100};
    QTest::newRow("a frame without a stamp takes its read time")
        << Reads{{1000, 1100}, {0, 777}} << QList<qint64>{1100, 777};
    QTest::newRow("a clock run back is a restart")
        << Reads{{5000000, 5000100}, {1000, 6000000}, {2000, 6001500}}
        << QList<qint64>{5000100, 6000000, 6001000};
    QTest::newRow("a small step back is no restart")
        << Reads{{5000000, 5000100}, {4500000, 5000200}} << QList<qint64>{5000100, 4500100};
}

void TestAdapterClock::mapping() {
    QFETCH(Reads, reads);
    QFETCH(QList<qint64>, wall);
    AdapterClock clock;
    QList<qint64> got;
    for (const auto &[stamp, readUs] : reads) {
        got.append(clock.wallTime(stamp, readUs));
        QVERIFY(got.last() <= readUs); // never after it was read
    }
    QCOMPARE(got, wall);
    clock.reset();
    QCOMPARE(clock.wallTime(10, 20), 20); // a new channel anchors anew
}

QTEST_GUILESS_MAIN(TestAdapterClock)
#include "tst_adapterclock.moc"
