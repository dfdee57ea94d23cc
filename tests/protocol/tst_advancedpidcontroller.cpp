// The advanced PID controller on the real stack: CanManager with the stand-in
// adapter library, and a test node on the same bus playing the motor from
// the event loop, so that replies, timeouts and retries take real time.
#include "advancedpidcontroller.h"
#include "answeringmotor.h"
#include "debugcapture.h"
#include "motorrig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

using CanProtocol::AdvancedPIDParams;

namespace {

// Adds the advanced PID controller to the common rig and starts polling at once. Every received
// frame goes to both controllers. `pid` is destroyed before the base's `can`, which it points to.
struct Rig : MotorRig {
    Rig() {
        QObject::connect(&can, &CanManager::frameReceived, &pid,
                         &AdvancedPIDController::handleResponse);
        startPolling();
    }
    AdvancedPIDController pid{&can};
};

} // namespace

class TestAdvancedPidController : public QObject {
    Q_OBJECT

private slots:
    void backToBackReadsOnTheBus();
    void silentMotorFailsAfterThreeTimeouts();
    void timeoutAfterFrame2RestartsAndIgnoresStaleReply();
};

void TestAdvancedPidController::backToBackReadsOnTheBus() {
    Rig rig;
    rig.pid.devId = 5;
    AnsweringMotor motor(*rig.motor, [](const QByteArray &q) -> std::optional<QByteArray> {
        switch (uint8_t(q.at(1))) {
        case 0xB8:
            // Kp is 0x0010 / 16 = 1, Ki is 0x0004 / 4 = 1 and Kd is 0x0400 / 1024 = 1.
            return ack(q, "00 10 00 04 04 00"); // Kp 1, Ki 1, Kd 1
        case 0xC2:
            // The two limits share three bytes, twelve bits each: 00 A0 14 splits into 0x00A = 10
            // and 0x014 = 20.
            return ack(q, "00 64 00 A0 14 01"); // Out_fc 100, KiLmt 10, OutLmt 20, mode 1
        default:
            return ack(q);
        }
    });
    QSignalSpy velocity(&rig.pid, &AdvancedPIDController::velocityPIDReceived);
    QSignalSpy position(&rig.pid, &AdvancedPIDController::positionPIDReceived);
    QSignalSpy unit(&rig.pid, &AdvancedPIDController::unitPositionPIDReceived);
    QSignalSpy sent(&rig.pid, &AdvancedPIDController::frameSent);
    // Three separate spies could not show which result came first, so each signal adds its own
    // number to one list.
    QList<int> order;
    QObject::connect(&rig.pid, &AdvancedPIDController::velocityPIDReceived, [&] { order << 0; });
    QObject::connect(&rig.pid, &AdvancedPIDController::positionPIDReceived, [&] { order << 1; });
    QObject::connect(&rig.pid, &AdvancedPIDController::unitPositionPIDReceived,
                     [&] { order << 2; });

    rig.pid.readVelocityPID();
    rig.pid.readPositionPID();
    rig.pid.readUnitPositionPID();
    // The first read is already running and the other two wait. No event loop has run yet, so no
    // reply can have changed the count.
    QCOMPARE(rig.pid.pendingCount(), 2);
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, (QList<int>{0, 1, 2}));
    QCOMPARE(rig.pid.stage(), AdvancedPIDStage::Idle);

    // Three frames for each loop, and no loop starts before the one ahead of it has finished.
    QCOMPARE(motor.codes(), hexBytes("B8 B9 BA C0 C1 C2 C8 C9 CA"));
    QCOMPARE(sent.size(), 9);
    // Motor 5 is addressed as 0x380 | 5. The frame reported by the signal must match what the
    // motor really received.
    QCOMPARE(sent.at(0).at(0).toUInt(), 0x385u);
    QCOMPARE(sent.at(0).at(1).toByteArray(), motor.requests.at(0));

    QVERIFY(velocity.at(0).at(0).toBool());
    const auto v = velocity.at(0).at(1).value<AdvancedPIDParams>();
    QCOMPARE(v.Kp, 1.0f);
    QCOMPARE(v.Kd, 1.0f);
    const auto p = position.at(0).at(1).value<AdvancedPIDParams>();
    QCOMPARE(p.KiLmt, uint16_t(10));
    QCOMPARE(p.OutLmt, uint16_t(20));
    QCOMPARE(p.PidMode, uint8_t(1));
    QCOMPARE(unit.at(0).at(2).toString(), QStringLiteral("电机修改PID控制参数成功"));
}

void TestAdvancedPidController::silentMotorFailsAfterThreeTimeouts() {
    Rig rig;
    AnsweringMotor motor(*rig.motor, [](const QByteArray &) { return std::nullopt; });
    QSignalSpy result(&rig.pid, &AdvancedPIDController::positionPIDSet);
    QSignalSpy stages(&rig.pid, &AdvancedPIDController::stageChanged);
    QElapsedTimer clock;
    clock.start();
    rig.pid.writePositionPID(AdvancedPIDParams{});
    QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 10000);
    const qint64 elapsed = clock.elapsed();
    // Three timeouts of 1000 ms make 3000 ms; the lower bound leaves 50 ms for timers that fire
    // slightly early.
    QVERIFY2(elapsed >= 2950, qPrintable(QString::number(elapsed)));
    QVERIFY(!result.at(0).at(0).toBool());
    QCOMPARE(result.at(0).at(1).toString(), QStringLiteral("电机断联或响应超时"));
    QCOMPARE(rig.pid.stage(), AdvancedPIDStage::Idle);
    // The controller is Idle again, yet the last stage it signalled is Failed: going back to Idle
    // is not announced.
    QCOMPARE(stages.last().at(0).value<AdvancedPIDStage>(), AdvancedPIDStage::Failed);
    // Each timeout but the last sends frame 1 again, which makes three sends in all, each a write
    // with code C0.
    QCOMPARE(motor.requests.size(), 3);
    for (const QByteArray &q : motor.requests)
        QCOMPARE(q.left(2), hexBytes("01 C0"));
}

// The motor answers frame 1 and loses frame 2; its late answer to frame 2
// arrives while the restarted transaction awaits frame 1, and is not taken.
void TestAdvancedPidController::timeoutAfterFrame2RestartsAndIgnoresStaleReply() {
    Rig rig;
    // The capture must be in place before the read starts, since the log lines are checked at the
    // end.
    DebugCapture debug;
    int frame1Seen = 0;
    int frame2Seen = 0;
    AnsweringMotor motor(*rig.motor, [&](const QByteArray &q) -> std::optional<QByteArray> {
        const uint8_t code = uint8_t(q.at(1));
        // The counter goes up only for code B9, and only its first request stays unanswered, which
        // brings on the single timeout.
        if (code == 0xB9 && ++frame2Seen == 1)
            return std::nullopt;
        // The second B8 request marks the restart. The late B9 reply is sent from inside the
        // callback, so it reaches the bus before the proper answer returned below.
        if (code == 0xB8 && ++frame1Seen == 2)
            rig.motor->send(TestBus::frame(0x781, ack(hexBytes("00 B9"), "00 07 00 00 00 00")));
        return ack(q, code == 0xB9 ? "00 64 00 00 00 00" : "00 00 00 00 00 00");
    });
    QSignalSpy result(&rig.pid, &AdvancedPIDController::velocityPIDReceived);
    rig.pid.readVelocityPID();
    QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 10000);
    QVERIFY(result.at(0).at(0).toBool());
    // The late reply carried 7 in this field and the fresh one 0x64 = 100, so 100 proves that the
    // late one was not decoded.
    QCOMPARE(result.at(0).at(1).value<AdvancedPIDParams>().Kd_fc, 100.0f);

    // Frames 1 and 2, then the restart from frame 1 through to frame 3. The late reply must not
    // cause an extra request.
    QCOMPARE(motor.codes(), hexBytes("B8 B9 B8 B9 BA"));
    QVERIFY(debug.lines.contains(QStringLiteral("[AdvancedPIDController] 超时, stage=2")));
    QCOMPARE(debug.lines.count(QStringLiteral("[AdvancedPIDController] 重试次数=1")), 1);
    QVERIFY(!debug.lines.contains(QStringLiteral("[AdvancedPIDController] 重试次数=2")));
    QVERIFY(debug.lines.contains(
        QStringLiteral("[AdvancedPIDController] 功能码不匹配，期望=b8 实际=b9，忽略延迟响应")));
}

QTEST_GUILESS_MAIN(TestAdvancedPidController)
#include "tst_advancedpidcontroller.moc"
