// The real MotorController, through the real CanManager and the stand-in
// adapter library, against axelon-motor-sim: two independent readings of the
// same frame tables must agree on every value.
#include "canmanager.h"
#include "motorcontroller.h"
#include "simprocess.h"
#include "testbus.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
constexpr TPCANHandle kChannel = 0x51;
constexpr TPCANBaudrate kBitrate1M = 0x0014;
constexpr int kReplyTimeoutMs = 3000;

// Runs the simulator as a process of its own on a private bus, with the controller on the other
// side. Members are destroyed in reverse order, so the timer and the controller go before the
// CanManager they use, and the bus goes last. Keep `can` declared ahead of `controller`, which
// takes its address.
struct Rig {
    explicit Rig(const QStringList &simArgs) {
        // The steps run in this order and stop at the first that fails. The outcome is kept in
        // `started` because a QVERIFY here would leave the constructor but not the test, so each
        // test checks the flag first.
        started = sim.start(simArgs) && can.loadLibraryFrom(TestBus::standInPath()) &&
                  can.connectDevice(kChannel, kBitrate1M);
        QObject::connect(&can, &CanManager::frameReceived, &controller,
                         &MotorController::parseResponse);
        // The bytes read are dropped on purpose: the loop empties the receive queue, and the
        // frames reach the controller through frameReceived. This happens only while a test runs
        // the event loop, as the waiting macros do.
        QObject::connect(&poll, &QTimer::timeout, &can, [this] {
            uint id = 0;
            QByteArray data;
            while (can.readFrame(id, data)) {
            }
        });
        poll.start(1);
    }

    // Device identifiers that answer a broadcast scan. The simulator answers
    // in order, so the answer of motor `marker` to a version request sent
    // next comes after all of the scan's.
    QSet<int> scan(int marker) {
        QSet<int> ids;
        bool markerAnswered = false;
        const auto conn =
            QObject::connect(&can, &CanManager::frameReceived, [&](uint id, const QByteArray &d) {
                // A scan answer has status 02 and code 10, with the motor's identifier in byte 2.
                if (d.size() >= 3 && d[0] == 0x02 && d[1] == 0x10)
                    ids.insert(quint8(d[2]));
                // Once set, the flag stays set through later frames. The status byte is not looked
                // at, since any answer to code 19 proves that the scan's answers are already in.
                markerAnswered |= id == 0x780u + uint(marker) && d.size() >= 2 && d[1] == 0x19;
            });
        // 0x3FF is 0x380 with all seven identifier bits set, the broadcast address. The marker's
        // request has to be sent after it, or its answer would not close the scan.
        can.sendFrame(0x3FF, false, hexBytes("00 10 00 00 00 00 00"));
        can.sendFrame(0x380u + uint(marker), false, hexBytes("00 19 00 00 00 00 00 00"));
        // A timeout only warns. The identifiers found so far are still returned, and the caller's
        // comparison decides.
        if (!QTest::qWaitFor([&] { return markerAnswered; }, kReplyTimeoutMs))
            qWarning("motor %d did not answer after the scan", marker);
        // The lambda holds references to locals of this function, so it must be disconnected
        // before they go out of scope.
        QObject::disconnect(conn);
        return ids;
    }

    TestBus bus;
    SimProcess sim;
    CanManager can;
    MotorController controller{&can};
    QTimer poll;
    bool started = false;
};

QStringList simArgs(const char *ids) {
    return {QStringLiteral("--ids"), QLatin1String(ids)};
}

// The tolerance is absolute plus relative. For 314.159 it is about 0.0031, for 0.0004 it is about
// 0.000001, and an expected 0 still has some room.
bool fuzzy(float actual, double expected) {
    return qAbs(actual - expected) <= 1e-6 + 1e-5 * qAbs(expected);
}

// Waits until the spy holds exactly one signal, so a spy used before has to be cleared first. As a
// macro it can end the calling test on failure and report the caller's line.
#define WAIT_FOR(spy) QTRY_COMPARE_WITH_TIMEOUT((spy).count(), 1, kReplyTimeoutMs)
} // namespace

class TestSimVsController : public QObject {
    Q_OBJECT

private slots:
    void everyQueryReturnsTheSimulatorsValue();
    void writesAreReadBack();
    void pidGainsAreQuantised();
    void commandsAndSavesSucceed();
    void eraseRestoresDefaults();
    void identifierChangeMovesTheMotor();
    void refusedIdentifierChangeKeepsTheMotor();
};

void TestSimVsController::everyQueryReturnsTheSimulatorsValue() {
    Rig rig(simArgs("3"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;
    // The simulator has motor 3 alone, so the controller must address it before the first query
    // goes out.
    c.devId = 3;
    QSignalSpy pole(&c, &MotorController::polePairsReceived);
    QSignalSpy gear(&c, &MotorController::gearRatioReceived);
    QSignalSpy ls(&c, &MotorController::inductanceReceived);
    QSignalSpy kt(&c, &MotorController::ktReceived);
    QSignalSpy rs(&c, &MotorController::resistanceReceived);
    QSignalSpy version(&c, &MotorController::versionReceived);
    QSignalSpy torque(&c, &MotorController::torqueLimit12bitReceived);
    QSignalSpy speed(&c, &MotorController::speedAccelLimitReceived);
    QSignalSpy vmax(&c, &MotorController::maxVelocityReceived);
    QSignalSpy pid(&c, &MotorController::currentPIDReceived);
    QSignalSpy firmware(&c, &MotorController::firmwareStatusReceived);

    c.queryPolePairs();
    c.queryGearRatio();
    c.queryInductance();
    c.queryKt();
    c.queryResistance();
    c.queryVersion();
    c.queryTorqueLimit12bit();
    c.querySpeedAccelLimit();
    c.queryMaxVelocity();
    c.queryCurrentPID();
    c.queryFirmwareStatus();

    // Queries are answered in the order they were queued, so once this reply is in, the ten others
    // must have arrived too and can be counted without waiting.
    WAIT_FOR(firmware); // the last one queued
    for (QSignalSpy *spy : {&pole, &gear, &ls, &kt, &rs, &version, &torque, &speed, &vmax, &pid})
        QCOMPARE(spy->count(), 1);
    QCOMPARE(pole[0][0].value<uint8_t>(), uint8_t(7));
    QVERIFY(fuzzy(gear[0][0].toFloat(), 10.0));
    QVERIFY(fuzzy(ls[0][0].toFloat(), 0.35));
    QVERIFY(fuzzy(kt[0][0].toFloat(), 0.0004));
    QVERIFY(fuzzy(rs[0][0].toFloat(), 0.9));
    QCOMPARE(version[0][0].toString(), QStringLiteral("V1.2.0.15"));
    QCOMPARE(torque[0][0].value<ushort>(), ushort(2048));
    QCOMPARE(torque[0][1].value<ushort>(), ushort(2048));
    // Speed limits travel as whole units of 2*pi/512. The expected values are 815 units, about
    // 10.0016, and 8149 units, about 100.0033.
    QVERIFY(fuzzy(speed[0][0].toFloat(), 815 * 0.01227184630308513));
    QVERIFY(fuzzy(speed[0][1].toFloat(), 8149 * 0.01227184630308513));
    QVERIFY(fuzzy(vmax[0][0].toFloat(), 314.159));
    QVERIFY(fuzzy(pid[0][0].toFloat(), 1.0));
    QVERIFY(fuzzy(pid[0][1].toFloat(), 0.25));
    QVERIFY(fuzzy(pid[0][2].toFloat(), 0.0));
    QCOMPARE(firmware[0][0].value<uint8_t>(), uint8_t(3));
}

void TestSimVsController::writesAreReadBack() {
    Rig rig(simArgs("1"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;

    QSignalSpy torqueSet(&c, &MotorController::torqueLimit12bitSet);
    QSignalSpy torque(&c, &MotorController::torqueLimit12bitReceived);
    c.setTorqueLimit12bit(1000, 1500);
    WAIT_FOR(torqueSet);
    QCOMPARE(torqueSet[0], (QVariantList{true, ushort(1000), ushort(1500)}));
    // Drops anything the write itself may have reported as received, because WAIT_FOR needs the
    // count to be exactly one after the query.
    torque.clear();
    c.queryTorqueLimit12bit();
    WAIT_FOR(torque);
    QCOMPARE(torque[0], (QVariantList{ushort(1000), ushort(1500)}));

    QSignalSpy speedSet(&c, &MotorController::speedAccelLimitSet);
    QSignalSpy limitsSet(&c, &MotorController::limitsSet);
    QSignalSpy speed(&c, &MotorController::speedAccelLimitReceived);
    for (bool sCurve : {false, true}) {
        speedSet.clear();
        speed.clear();
        // Each pass writes different values, 5 and 50, then 20 and 200, so the second read cannot
        // succeed on what the first pass left behind.
        const double vel = sCurve ? 20.0 : 5.0;
        c.setSpeedAccelLimit(float(vel), float(vel * 10), sCurve);
        WAIT_FOR(speedSet);
        QVERIFY(speedSet[0][0].toBool());
        // Cleared again after the write, so that the signal waited for below belongs to the query.
        speed.clear();
        c.querySpeedAccelLimit();
        WAIT_FOR(speed);
        // One unit is 2*pi/512: the value comes back rounded to a unit.
        QVERIFY(qAbs(speed[0][0].toFloat() - vel) <= 0.0062);
        // 0.0062 is just over half a unit (0.01227 / 2 = 0.00614). For example, 5.0 is 407.4
        // units, is sent as 407 and comes back as 4.9946.
        QVERIFY(qAbs(speed[0][1].toFloat() - vel * 10) <= 0.0062);
    }
    // limitsSet has to fire once for each write, and the spy was not cleared between the two
    // passes.
    QCOMPARE(limitsSet.count(), 2);

    QSignalSpy vmaxSet(&c, &MotorController::maxVelocitySet);
    QSignalSpy vmax(&c, &MotorController::maxVelocityReceived);
    c.setMaxVelocity(12.5f);
    WAIT_FOR(vmaxSet);
    QCOMPARE(vmaxSet[0][0].toBool(), true);
    QVERIFY(fuzzy(vmaxSet[0][1].toFloat(), 12.5));
    c.queryMaxVelocity();
    WAIT_FOR(vmax);
    QVERIFY(fuzzy(vmax[0][0].toFloat(), 12.5));

    QSignalSpy pidSet(&c, &MotorController::pidParamsSet);
    QSignalSpy pid(&c, &MotorController::currentPIDReceived);
    c.setCurrentPID(2.5f, 1.25f, 0.5f);
    WAIT_FOR(pidSet);
    QCOMPARE(pidSet[0][0].toBool(), true);
    c.queryCurrentPID();
    WAIT_FOR(pid);
    // These gains are whole steps on the wire, such as 1.25 x 4 = 5 and 0.5 x 1024 = 512, so they
    // come back exactly and need no tolerance.
    QCOMPARE(pid[0], (QVariantList{2.5f, 1.25f, 0.5f}));
}

void TestSimVsController::pidGainsAreQuantised() {
    Rig rig(simArgs("1"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;
    QSignalSpy pid(&c, &MotorController::currentPIDReceived);
    c.setCurrentPID(1.0f, 0.1f, 0.3f); // Ki x 4 = 0.4 and Kd x 1024 = 307.2 truncate
    c.queryCurrentPID();
    WAIT_FOR(pid);
    // Ki falls to 0 because 0.4 truncates to no step at all, and Kd comes back as about 0.2998.
    // Rounding to nearest would give the same here, so the test alone does not tell the two apart.
    QCOMPARE(pid[0], (QVariantList{1.0f, 0.0f, 307 / 1024.0f}));
}

void TestSimVsController::commandsAndSavesSucceed() {
    Rig rig(simArgs("1"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;
    QSignalSpy enabled(&c, &MotorController::motorEnabled);
    QSignalSpy disabled(&c, &MotorController::motorDisabled);
    QSignalSpy mode(&c, &MotorController::controlModeSet);
    QSignalSpy limitsSaved(&c, &MotorController::limitsSaved);
    QSignalSpy torqueSaved(&c, &MotorController::torqueLimitSaved);
    QSignalSpy pidSaved(&c, &MotorController::pidSaved);
    QSignalSpy done(&c, &MotorController::operationCompleted);

    c.setControlMode(CanProtocol::Mit);
    // The simulator refuses mode 5, which gives the `false` entry in the list expected below.
    c.setControlMode(CanProtocol::ControlMode(5));
    c.enableMotor();
    c.disableMotor();
    c.saveLimits();
    c.saveTorqueLimit();
    c.eraseCalibParams();
    for (int loop = 0; loop < 4; ++loop) {
        c.savePIDToFlash(ControlLoop(loop));
        // Each save is awaited before the next is asked for. When the first one is in, the
        // commands queued before it have been answered as well, so their spies are read below
        // without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(pidSaved.count(), loop + 1, kReplyTimeoutMs);
    }
    QCOMPARE(mode, (QList<QVariantList>{{true}, {false}}));
    QCOMPARE(enabled, (QList<QVariantList>{{true}}));
    QCOMPARE(disabled, (QList<QVariantList>{{true}}));
    QCOMPARE(limitsSaved, (QList<QVariantList>{{true}}));
    QCOMPARE(torqueSaved, (QList<QVariantList>{{true}}));
    QCOMPARE(done, (QList<QVariantList>{{true, QStringLiteral("擦除标定参数")}}));
    QCOMPARE(pidSaved, (QList<QVariantList>{{true, 0}, {true, 1}, {true, 2}, {true, 3}}));
}

void TestSimVsController::eraseRestoresDefaults() {
    Rig rig(simArgs("1"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;
    QSignalSpy done(&c, &MotorController::operationCompleted);
    QSignalSpy vmax(&c, &MotorController::maxVelocityReceived);
    c.setMaxVelocity(1.0f);
    c.eraseUserParams();
    c.queryMaxVelocity(); // also turns the write's reply into a received value
    // Two values are expected: 1.0 from the write's reply, then the default 314.159 read after the
    // erase.
    QTRY_COMPARE_WITH_TIMEOUT(vmax.count(), 2, kReplyTimeoutMs);
    QCOMPARE(done, (QList<QVariantList>{{true, QStringLiteral("擦除用户参数")}}));
    QVERIFY(fuzzy(vmax[0][0].toFloat(), 1.0));
    QVERIFY(fuzzy(vmax[1][0].toFloat(), 314.159));
}

void TestSimVsController::identifierChangeMovesTheMotor() {
    Rig rig(simArgs("1,2"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;
    QSignalSpy changed(&c, &MotorController::deviceIdChanged);
    QSignalSpy version(&c, &MotorController::versionReceived);
    // As the main window does it: the request once at once, once through the queue.
    rig.can.sendFrame(0x381, false, hexBytes("01 10 05 00 00 00 00 00"));
    c.setNewDeviceId(5);
    WAIT_FOR(changed);
    QCOMPARE(changed[0], (QVariantList{uchar(1), uchar(5)}));
    QCOMPARE(c.devId, uint8_t(5));
    c.queryVersion(); // reaches the motor under its new identifier
    WAIT_FOR(version);
    // Motor 2 serves as the marker because it keeps its identifier. Identifier 1 must be gone from
    // the scan and 5 present.
    QCOMPARE(rig.scan(2), (QSet<int>{2, 5}));
    // Counted after the scan, when both requests have been dealt with: the doubled request must
    // still report a single change.
    QCOMPARE(changed.count(), 1);
}

void TestSimVsController::refusedIdentifierChangeKeepsTheMotor() {
    Rig rig(simArgs("1,2"));
    QVERIFY(rig.started);
    MotorController &c = rig.controller;
    QSignalSpy done(&c, &MotorController::operationCompleted);
    QSignalSpy changed(&c, &MotorController::deviceIdChanged);
    c.setNewDeviceId(2); // taken by the other motor
    WAIT_FOR(done);
    QCOMPARE(done[0], (QVariantList{false, QStringLiteral("设置设备ID")}));
    // A refusal must leave the controller addressing motor 1; moving to 2 would make it talk to
    // the other motor.
    QCOMPARE(c.devId, uint8_t(1));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(rig.scan(2), (QSet<int>{1, 2}));
}

QTEST_GUILESS_MAIN(TestSimVsController)
#include "tst_simvscontroller.moc"
