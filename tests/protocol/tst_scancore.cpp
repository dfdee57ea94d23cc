// The device-identifier scan's steps on a virtual clock: what it sends, which
// replies it keeps, when it reports and what.
#include "scancore.h"
#include "shellframes.h"
#include "testbus.h"
#include "virtualclock.h"

#include <QTest>

namespace {

// At `atMs`: start a scan of `ms` (data empty), or a frame from `canId`.
struct Step {
    // A null `hex` is what marks the start of a scan; `ms` counts only then, and `canId` only for
    // a frame.
    qint64 atMs;
    uint canId;
    const char *hex;
    int ms = 0;
};
Step scanFor(qint64 at, int ms = ScanCore::kWindowMs) {
    return {at, 0, nullptr, ms};
}
Step reply(qint64 at, const char *hex, uint canId = 0x581) {
    return {at, canId, hex};
}

using Found = QList<QPair<qint64, QList<uint8_t>>>; // when, ids

} // namespace

// Needed for the column of steps; it stands after the unnamed namespace because the macro works at
// global scope.
Q_DECLARE_METATYPE(QList<Step>)

class TestScanCore : public QObject {
    Q_OBJECT

private slots:
    void scansOnAVirtualClock_data();
    void scansOnAVirtualClock();
    void requestIsTheBroadcastAndStartsTheWindow();
};

void TestScanCore::scansOnAVirtualClock_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<Found>("found");

    // The report comes once, at the end of the window, sorted and without repeats. Both the
    // three-byte and the seven-byte reply count.
    QTest::newRow("two motors, each twice, out of order")
        << QList<Step>{scanFor(0), reply(10, "02 10 05"), reply(20, "02 10 03 00 00 00 00"),
                       reply(30, "02 10 05"), reply(40, "02 10 03")}
        << Found{{300, {3, 5}}};
    QTest::newRow("nobody answers") << QList<Step>{scanFor(0)} << Found{{300, {}}};
    // Three bytes are the minimum, the first two must be 02 10, and the third is the identifier.
    // It is taken from the data and not from canId, so 0x7FF reports 7, and 0 is a valid result.
    QTest::newRow("any identifier counts; short or other frames do not")
        << QList<Step>{scanFor(0),
                       reply(1, "02 10 07", 0x7FF),
                       reply(2, "02 10", 0x581),
                       reply(3, "01 10 08"),
                       reply(4, "02 11 09"),
                       reply(5, "02 10 00", 0x000)}
        << Found{{300, {0, 7}}};
    // The window runs from its own start: begun at 10 it closes at 310, so the reply at 311 is one
    // millisecond late.
    QTest::newRow("replies outside the window are not kept")
        << QList<Step>{reply(0, "02 10 01"), scanFor(10), reply(20, "02 10 02"),
                       reply(311, "02 10 03")}
        << Found{{310, {2}}};
    // The restart replaces the pending timer, so there is a single report at 200 + 300 and none at
    // 300.
    QTest::newRow("a new scan forgets the first and restarts the window")
        << QList<Step>{scanFor(0), reply(100, "02 10 07"), scanFor(200), reply(250, "02 10 08")}
        << Found{{500, {8}}};
    QTest::newRow("the window's length is the caller's")
        << QList<Step>{scanFor(0, 50), reply(49, "02 10 0A"), reply(60, "02 10 0B")}
        << Found{{50, {10}}};
    QTest::newRow("two scans one after the other each report")
        << QList<Step>{scanFor(0), reply(1, "02 10 01"), scanFor(400), reply(401, "02 10 02")}
        << Found{{300, {1}}, {700, {2}}};
    // Identifiers have to be ordered as unsigned bytes; as signed ones 0x80 and 0xFF would be
    // negative and come before 0.
    QTest::newRow("every identifier, the extremes in order")
        << QList<Step>{scanFor(0), reply(1, "02 10 FF"), reply(2, "02 10 00"), reply(3, "02 10 80")}
        << Found{{300, {0, 128, 255}}};
}

void TestScanCore::scansOnAVirtualClock() {
    QFETCH(QList<Step>, steps);
    QFETCH(Found, found);

    ScanCore core;
    // The callback holds `core` by reference, so the core has to be declared first and outlive the
    // clock.
    VirtualClock<ScanFinished> clock([&](OnlyTimer t) { return core.expired(t); });
    for (const Step &s : std::as_const(steps)) {
        // The clock moves first, so a window that closes up to this moment has reported before the
        // step is applied.
        clock.advanceTo(s.atMs);
        clock.run(s.hex ? core.frame(s.canId, hexBytes(s.hex)) : core.start(s.ms));
    }
    // Long enough to close the last window and to bring out any report that should not come.
    clock.advanceBy(10000);

    Found reported;
    for (const auto &r : clock.of(ScanCore::Action::Emit))
        reported.append({r.atMs, r.action.event.ids});
    QCOMPARE(reported, found);
    QVERIFY(!core.isScanning());
    // The identifiers stay readable until the next start, so a caller may fetch them after the
    // report.
    QCOMPARE(core.found(), found.last().second); // kept after the window closes
}

void TestScanCore::requestIsTheBroadcastAndStartsTheWindow() {
    ScanCore core;
    VirtualClock<ScanFinished> clock([&](OnlyTimer t) { return core.expired(t); });
    clock.run(core.start(ScanCore::kWindowMs));
    QVERIFY(core.isScanning());
    QVERIFY(clock.isArmed(OnlyTimer::Reply));
    const auto sent = clock.of(ScanCore::Action::Send);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].action.canId, 0x3FFu);
    // The literal bytes pin the frame itself; the comparison with ShellFrames::scanRequest() below
    // then ties the shared builder to the same seven bytes.
    QCOMPARE(sent[0].action.data, hexBytes("00 10 00 00 00 00 00"));
    QCOMPARE(sent[0].action.data, ShellFrames::scanRequest());
    // The pair 299 and 300 pins the default window to the millisecond.
    clock.advanceTo(299);
    QVERIFY(core.isScanning());
    clock.advanceTo(300);
    QVERIFY(!core.isScanning());
    QVERIFY(!clock.isArmed(OnlyTimer::Reply));
    // A stray expiry after the end reports nothing more.
    QVERIFY(core.expired(OnlyTimer::Reply).isEmpty());
}

QTEST_APPLESS_MAIN(TestScanCore)
#include "tst_scancore.moc"
