// Real-time control on the motor's side: commands of every mode decoded from
// the bytes, the motor following them, feedback on its mode's identifier and
// the mismatch report for a command of another mode.
#include "motorsim.h"
#include "realtimecommand.h"
#include "simmotor.h"
#include "testbus.h"

#include <QTest>

#include <cmath>

using motorsim::MotorSim;
using motorsim::SimFrame;

namespace {

constexpr double kPi = 3.14159265358979;

SimFrame frame(quint32 id, const char *data) {
    return SimFrame{id, hexBytes(data)};
}

// Motor 1 in `mode`, enabled.
MotorSim motorInMode(int mode) {
    // The mode goes into byte 2 of the 0x24 request, and 0x48 then enables the motor. The answers
    // to both are discarded, so a test begins with the first frame it sends itself.
    MotorSim sim({1});
    QByteArray setMode = hexBytes("01 24 00 00 00 00 00 00");
    setMode[2] = char(mode);
    sim.handleFrame(SimFrame{0x381, setMode});
    sim.handleFrame(frame(0x381, "01 48 00 00 00 00 00 00"));
    return sim;
}

// Low byte first: E8 03 gives 0x03E8, or 1000. The quint8 casts stop a byte of 0x80 or more from
// being sign-extended over the other half.
qint16 le16(const QByteArray &d, int pos) {
    return qint16(quint16(quint8(d[pos]) | quint8(d[pos + 1]) << 8));
}

} // namespace

// Calls MotorSim directly, without a process or a bus: handleFrame() returns the frames sent in
// answer, and advance() moves simulated time, so a second of motion costs no waiting.
class TestSimRealtime : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void motorFollowsAndAnswers_data();
    void motorFollowsAndAnswers();
    void otherModeGetsTheMismatchReport();
    void ignoredFrames();
    void feedbackSilenced();
};

// Modes 0 and 1 share command identifier 0x081, so the identifier alone does not settle how the
// bytes are read; decode() needs the mode as well.
void TestSimRealtime::decode_data() {
    QTest::addColumn<quint32>("canId");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<double>("position");
    // 271/2048 of 24π rad/s, 54/2048 of it, and so on: the truncated values.
    QTest::newRow("velocity loop 10 rad/s, torque 0.25")
        << 0x081u << 1 << hexBytes("90 F0 00 A0 00 08 A0 00") << 0.25 << 9.977 << 0.0;
    QTest::newRow("current loop 2 A")
        << 0x081u << 0 << hexBytes("83 60 00 10 00 01 80 00") << 1.988 << 0.0 << 0.0;
    QTest::newRow("single position pi")
        << 0x101u << 2 << hexBytes("3F FF 03 20 01 33 80 00") << 0.0 << 0.0 << kPi;
    QTest::newRow("three-loop 1 rad, torque 0.5")
        << 0x181u << 3 << hexBytes("14 5F FF FC 00 64 00 28") << 0.5 << 0.0 << 1.0;
    QTest::newRow("MIT -pi, 10 rad/s, torque -0.5")
        << 0x201u << 4 << hexBytes("C0 01 90 F4 00 2C 01 30") << -0.5 << 9.977 << -kPi;
}

void TestSimRealtime::decode() {
    QFETCH(quint32, canId);
    QFETCH(int, mode);
    QFETCH(QByteArray, data);
    QFETCH(double, current);
    QFETCH(double, velocity);
    QFETCH(double, position);
    const auto ref = motorsim::realtime::decode(canId, quint8(mode), data);
    // A failed QVERIFY leaves the function, so the accesses below are reached only with a decoded
    // reference.
    QVERIFY(ref);
    // Tight enough to tell the truncated value from the requested one: 9.977 and 10 differ by
    // 0.023, over ten times the tolerance.
    QVERIFY2(std::fabs(ref->current - current) < 2e-3, qPrintable(QString::number(ref->current)));
    QVERIFY2(std::fabs(ref->velocity - velocity) < 2e-3,
             qPrintable(QString::number(ref->velocity)));
    QVERIFY2(std::fabs(ref->position - position) < 2e-3,
             qPrintable(QString::number(ref->position)));
}

// The feedback identifier is 0x400 + mode * 0x80 + motor: mode 3 of motor 1 gives 0x581. NaN marks
// a value that is not checked, such as the position of a shaft that keeps turning.
void TestSimRealtime::motorFollowsAndAnswers_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<SimFrame>("command");
    QTest::addColumn<quint32>("feedbackId");
    QTest::addColumn<double>("velocity"); // after a second
    QTest::addColumn<double>("position");
    QTest::newRow("velocity loop")
        << 1 << frame(0x081, "90 F0 00 A0 00 08 80 00") << 0x481u << 9.977 << qQNaN();
    QTest::newRow("single position")
        << 2 << frame(0x101, "14 5F 03 20 01 33 80 00") << 0x501u << 0.0 << 1.0;
    QTest::newRow("three-loop") << 3 << frame(0x181, "14 5F FF FC 00 64 00 28") << 0x581u << 0.0
                                << 1.0;
    QTest::newRow("MIT") << 4 << frame(0x201, "C0 01 80 08 00 14 00 01") << 0x601u << 0.0 << -kPi;
    QTest::newRow("current loop") << 0 << frame(0x081, "83 60 00 10 00 01 80 00") << 0x401u
                                  << qQNaN() << qQNaN();
}

void TestSimRealtime::motorFollowsAndAnswers() {
    QFETCH(int, mode);
    QFETCH(SimFrame, command);
    QFETCH(quint32, feedbackId);
    QFETCH(double, velocity);
    QFETCH(double, position);
    MotorSim sim = motorInMode(mode);
    // The first command is answered at once, before any time has passed, so only the form of the
    // feedback is checked here.
    const QList<SimFrame> first = sim.handleFrame(command);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.at(0).id, feedbackId);
    QCOMPARE(first.at(0).data.size(), 8);
    QCOMPARE(quint8(first.at(0).data[0]), quint8(1));

    // The command is not repeated during this second: the motor has to keep following the last
    // one. Sending it again afterwards serves to read the state.
    sim.advance(1.0);
    const QByteArray d = sim.handleFrame(command).at(0).data;
    // Position has its high byte first, unlike the current and velocity fields read with le16().
    // Full scale 32767 stands for 2π, so 1 rad arrives as about 5215.
    const double gotPosition =
        qint16(quint16(quint8(d[1]) << 8 | quint8(d[2]))) / 32767.0 * 2 * kPi;
    // Full scale is 24π rad/s, so 9.977 rad/s arrives as about 4336.
    const double gotVelocity = le16(d, 5) / 32767.0 * 75.398224;
    QCOMPARE(quint8(d[7]), motorsim::realtime::kWindingTempC);
    if (!qIsNaN(velocity))
        QVERIFY2(std::fabs(gotVelocity - velocity) < 0.05,
                 qPrintable(QString::number(gotVelocity)));
    if (!qIsNaN(position))
        QVERIFY2(std::fabs(gotPosition - position) < 0.01,
                 qPrintable(QString::number(gotPosition)));
    if (mode == 0) // 1.99 A accelerates the free shaft, and takes that current
        QVERIFY2(gotVelocity > 1 && le16(d, 3) > 1900, qPrintable(QString::number(le16(d, 3))));
}

void TestSimRealtime::otherModeGetsTheMismatchReport() {
    MotorSim sim = motorInMode(1);
    // Commands for modes 2, 3 and 4 sent to a motor in mode 1. The report comes on 0x401, not on
    // 0x481 where this motor's feedback goes.
    for (quint32 id : {0x101u, 0x181u, 0x201u})
        QCOMPARE(sim.handleFrame(SimFrame{id, QByteArray(8, '\0')}),
                 (QList<SimFrame>{frame(0x401, "FF 00 FF 00 00 00 00 00")}));
    // Time has to pass before the check, as a command taken by mistake would show only as motion.
    sim.advance(0.5);
    QVERIFY(std::fabs(sim.motor(1)->physics().velocity()) < 1e-6); // nothing was taken
}

void TestSimRealtime::ignoredFrames() {
    MotorSim sim = motorInMode(1);
    QVERIFY(sim.handleFrame(frame(0x081, "90 F0 00 A0 00 08 80")).isEmpty());    // 7 bytes
    QVERIFY(sim.handleFrame(frame(0x082, "90 F0 00 A0 00 08 80 00")).isEmpty()); // no motor 2
    // Comes last, since the checks above need a motor that would otherwise answer. The frame below
    // is one that mode 1 normally accepts.
    sim.setSilent(1);
    QVERIFY(sim.handleFrame(frame(0x081, "90 F0 00 A0 00 08 80 00")).isEmpty());
}

void TestSimRealtime::feedbackSilenced() {
    MotorSim sim = motorInMode(1);
    // Turns off the mismatch report as well as the feedback: the 0x101 frame below belongs to
    // another mode and gets no answer either.
    sim.setRealtimeFeedback(false);
    QVERIFY(sim.handleFrame(frame(0x081, "90 F0 00 A0 00 08 80 00")).isEmpty());
    QVERIFY(sim.handleFrame(frame(0x101, "00 00 00 00 00 00 80 00")).isEmpty());
    sim.advance(1.0);
    // With no feedback to read, the velocity comes straight from the motor's physics.
    QVERIFY(std::fabs(sim.motor(1)->physics().velocity() - 9.977) < 0.05);        // still driven
    QCOMPARE(sim.handleFrame(frame(0x381, "00 19 00 00 00 00 00 00")).size(), 1); // replies go on
}

// No application object is created, so a test that needs timers or an event loop would not work
// here.
QTEST_APPLESS_MAIN(TestSimRealtime)
#include "tst_simrealtime.moc"
