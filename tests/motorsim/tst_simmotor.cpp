// The motor's side of the command protocol, byte for byte, without a bus.
#include "motorsim.h"
#include "simmotor.h"
#include "testbus.h"

#include <QTest>

using motorsim::MotorSim;
using motorsim::SimFrame;
using motorsim::SimMotor;

namespace {
// Calls the motor directly, so no identifier is involved; tests that depend on addressing go
// through MotorSim::handleFrame instead.
QByteArray answer(SimMotor &m, const char *request) {
    return m.answer(hexBytes(request));
}

SimFrame frame(quint32 id, const char *data) {
    return SimFrame{id, hexBytes(data)};
}

// The order of the list matters, because the tests compare it with the simulator's replies element
// by element.
QList<SimFrame> frames(std::initializer_list<std::pair<quint32, const char *>> list) {
    QList<SimFrame> out;
    for (const auto &[id, data] : list)
        out.append(frame(id, data));
    return out;
}

// Reads the 16-bit field at bytes 2 * index and 2 * index + 1, high byte first. The quint8 casts
// stop a byte such as E7 from being sign-extended before the OR: FF E7 becomes 0xFFE7, which is
// -25. The tests read field 0 as current in mA, field 1 as velocity in 0.1 rad/s and field 2 as
// position in 0.01 rad.
qint16 statusField(const QByteArray &payload, int index) {
    return qint16(quint16(quint8(payload[2 * index]) << 8 | quint8(payload[2 * index + 1])));
}
} // namespace

// The tests work at two levels. Those with a bare SimMotor check codes, parameters and physics;
// those with a MotorSim check what depends on identifiers: requests on 0x380 + id, replies on
// 0x780 + id, status on 0x180 + id, and the scan on 0x3FF. Each test builds its own motors, so
// none depends on the order of the slots.
class TestSimMotor : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row, so the two
    // must be renamed together.
    void freshMotorAnswers_data();
    void freshMotorAnswers();
    void writeThenRead_data();
    void writeThenRead();
    void eraseRestoresDefaultsButKeepsRuntimeState();
    void enableAndModeFollowRequests();

    void scanIsAnsweredByEveryMotor();
    void silentMotorSendsNothing();
    void failingCodeAnswersFailureAndChangesNothing();
    void sCurveWriteArrivesOnReplyIdentifier();
    void otherFramesAreIgnored();
    void motor127SharesTheScanIdentifier();
    void identifierChangeMovesTheMotor();
    void identifierChangeRefusals_data();
    void identifierChangeRefusals();

    void statusFrameOfIdleMotor();
    void velocityLoopReachesItsReference();
    void positionLoopSettlesAndStatusSaturates();
};

void TestSimMotor::freshMotorAnswers_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // A successful reply starts with 02 and a refused one with 03. Both repeat the code in the
    // second byte, and a refusal fills the rest with zeros.
    const auto row = [](const char *name, const char *req, const char *rep) {
        QTest::newRow(name) << hexBytes(req) << hexBytes(rep);
    };
    row("firmware status", "00 01 00 00 00 00 00 00", "02 01 01 00 00 00 00 00");
    row("version", "00 19 00 00 00 00 00 00", "02 19 01 02 00 0F 00 00");
    row("pole pairs", "01 58 00 00 00 00 00 00", "02 58 07 00 00 00 00 00");
    // Four-byte values travel high byte first and scaled: 00 01 86 A0 is 100000, the ratio 10
    // times 10000. Ls and Rs use the same factor (0D AC is 3500 for 0.35, 23 28 is 9000 for 0.9).
    row("gear ratio 10", "01 59 00 00 00 00 00 00", "02 59 00 01 86 A0 00 00");
    row("Ls 0.35 mH", "01 5A 00 00 00 00 00 00", "02 5A 00 00 0D AC 00 00");
    // The factor here is 1000000, not 10000: 01 90 is 400, and 0.0004 at the smaller factor would
    // be just 4.
    row("kt 0.0004", "01 5C 00 00 00 00 00 00", "02 5C 00 00 01 90 00 00");
    row("Rs 0.9 ohm", "01 5D 00 00 00 00 00 00", "02 5D 00 00 23 28 00 00");
    row("torque limits", "00 21 00 00 00 00 00 00", "02 21 00 08 00 08 00 00");
    row("speed/accel limits", "00 22 00 00 00 00 00 00", "02 22 2F 03 D5 1F 00 00");
    // 00 2F EF D6 is 3141590, which at the factor 10000 is 314.159 rad/s.
    row("max velocity", "00 BE 00 00 00 00 00 00", "02 BE 00 2F EF D6 00 00");
    row("current PID", "00 B0 00 00 00 00 00 00", "02 B0 00 10 00 01 00 00");
    row("velocity PID", "00 B8 00 00 00 00 00 00", "02 B8 00 A0 00 02 00 CC");
    row("position PID", "00 C0 00 00 00 00 00 00", "02 C0 06 40 00 08 02 00");
    row("single-position PID", "00 C8 00 00 00 00 00 00", "02 C8 03 20 00 04 01 33");
    row("velocity filters", "00 B9 00 00 00 00 00 00", "02 B9 00 64 00 00 00 00");
    row("position output", "00 C2 00 00 00 00 00 00", "02 C2 00 64 00 A0 14 00");
    row("advanced read needs type 00 or 01", "07 CA 00 00 00 00 00 00", "03 CA 00 00 00 00 00 00");
    row("save limits", "01 25 00 00 00 00 00 00", "02 25 00 00 00 00 00 00");
    row("save torque limits", "01 26 00 00 00 00 00 00", "02 26 00 00 00 00 00 00");
    row("save current PID", "01 B1 00 00 00 00 00 00", "02 B1 00 00 00 00 00 00");
    row("save velocity PID", "01 BB 00 00 00 00 00 00", "02 BB 00 00 00 00 00 00");
    row("save position PID", "01 C3 00 00 00 00 00 00", "02 C3 00 00 00 00 00 00");
    row("save single-position PID", "01 CB 00 00 00 00 00 00", "02 CB 00 00 00 00 00 00");
    row("erase calibration", "01 12 00 00 00 00 00 00", "02 12 00 00 00 00 00 00");
    row("enable", "01 48 00 00 00 00 00 00", "02 48 00 00 00 00 00 00");
    row("disable", "01 49 00 00 00 00 00 00", "02 49 00 00 00 00 00 00");
    // Mode 4 is the highest one accepted, and the next row has 5 refused.
    row("mode MIT", "01 24 04 00 00 00 00 00", "02 24 00 00 00 00 00 00");
    row("mode 5 refused", "01 24 05 00 00 00 00 00", "03 24 00 00 00 00 00 00");
    row("parameter read needs type 01", "00 58 00 00 00 00 00 00", "03 58 00 00 00 00 00 00");
    row("enable is no read", "00 48 00 00 00 00 00 00", "03 48 00 00 00 00 00 00");
    // Type 22 is a valid write for code 22, but not for BE. The accepted types belong to each
    // code, so a shared check would break one of the two rows.
    row("max velocity write needs type 01", "22 BE 00 01 86 A0 00 00", "03 BE 00 00 00 00 00 00");
    row("unknown request type", "07 19 00 00 00 00 00 00", "03 19 00 00 00 00 00 00");
    // Two bytes are enough to name the code, so the motor can refuse it. A single byte gets no
    // reply at all, as otherFramesAreIgnored() checks.
    row("short request", "01 48", "03 48 00 00 00 00 00 00");
    row("unknown code 5B", "01 5B 00 00 00 00 00 00", "03 5B 00 00 00 00 00 00");
    row("unknown code 77", "00 77 00 00 00 00 00 00", "03 77 00 00 00 00 00 00");
}

void TestSimMotor::freshMotorAnswers() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // A new motor for each row keeps the save, erase and enable rows from changing what later rows
    // read. Comparing hex text makes a failure readable.
    SimMotor m(1);
    QCOMPARE(m.answer(request).toHex(' '), reply.toHex(' '));
}

void TestSimMotor::writeThenRead_data() {
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QByteArray>("writeReply");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("readReply");
    // The columns are the write, its reply, the read and its reply. Codes 21, 22, BE and B0 echo
    // the stored values, while the other writes here answer with zeros, so for those only the read
    // proves that anything was stored.
    const auto row = [](const char *name, const char *w, const char *wr, const char *r,
                        const char *rr) {
        QTest::newRow(name) << hexBytes(w) << hexBytes(wr) << hexBytes(r) << hexBytes(rr);
    };
    row("torque limits", "01 21 00 04 00 02 00 00", "02 21 00 04 00 02 00 00",
        "00 21 00 00 00 00 00 00", "02 21 00 04 00 02 00 00");
    // These limits are low byte first: 34 12 is 0x1234 and 00 10 is 0x1000, both above 0x0FFF, so
    // both are stored as FF 0F. The echo shows the clamped value, not the one sent.
    row("torque limits saturate at 12 bits", "01 21 34 12 00 10 00 00", "02 21 FF 0F FF 0F 00 00",
        "00 21 00 00 00 00 00 00", "02 21 FF 0F FF 0F 00 00");
    row("speed/accel limits", "22 22 10 00 FF FF 00 00", "02 22 10 00 FF FF 00 00",
        "00 22 00 00 00 00 00 00", "02 22 10 00 FF FF 00 00");
    row("max velocity 10 rad/s", "01 BE 00 01 86 A0 00 00", "02 BE 00 01 86 A0 00 00",
        "00 BE 00 00 00 00 00 00", "02 BE 00 01 86 A0 00 00");
    // The top bit is set, so a signed or clamped value would not come back as FF FF FF FF.
    row("max velocity full 32 bits", "01 BE FF FF FF FF 00 00", "02 BE FF FF FF FF 00 00",
        "00 BE 00 00 00 00 00 00", "02 BE FF FF FF FF 00 00");
    row("current PID echoes", "01 B0 00 28 00 05 02 00", "02 B0 00 28 00 05 02 00",
        "00 B0 00 00 00 00 00 00", "02 B0 00 28 00 05 02 00");
    row("velocity PID", "01 B8 FF FF 00 03 80 07", "02 B8 00 00 00 00 00 00",
        "00 B8 00 00 00 00 00 00", "02 B8 FF FF 00 03 80 07");
    row("position PID", "01 C0 01 00 00 00 00 01", "02 C0 00 00 00 00 00 00",
        "00 C0 00 00 00 00 00 00", "02 C0 01 00 00 00 00 01");
    row("single-position PID", "01 C8 00 02 00 00 04 00", "02 C8 00 00 00 00 00 00",
        "00 C8 00 00 00 00 00 00", "02 C8 00 02 00 00 04 00");
    row("velocity filters", "01 B9 01 2C 00 03 FF FF", "02 B9 00 00 00 00 00 00",
        "00 B9 00 00 00 00 00 00", "02 B9 01 2C 00 03 FF FF");
    // The digits of FA BC DE all differ, so a nibble lost or swapped in packing would show in the
    // read.
    row("single-position output, 12-bit limits", "01 CA 00 5A FA BC DE 01",
        "02 CA 00 00 00 00 00 00", "00 CA 00 00 00 00 00 00", "02 CA 00 5A FA BC DE 01");
    // This row and the next read a different code from the one written. The default must come
    // back, which proves that the two settings do not share storage.
    row("position output leaves velocity output", "01 C2 00 01 FF FF FF 01",
        "02 C2 00 00 00 00 00 00", "00 BA 00 00 00 00 00 00", "02 BA 00 64 00 A0 14 00");
    row("velocity PID leaves current PID", "01 B8 11 11 22 22 33 33", "02 B8 00 00 00 00 00 00",
        "00 B0 00 00 00 00 00 00", "02 B0 00 10 00 01 00 00");
}

void TestSimMotor::writeThenRead() {
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, writeReply);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, readReply);
    SimMotor m(1);
    QCOMPARE(m.answer(write).toHex(' '), writeReply.toHex(' '));
    QCOMPARE(m.answer(read).toHex(' '), readReply.toHex(' '));
}

void TestSimMotor::eraseRestoresDefaultsButKeepsRuntimeState() {
    SimMotor m(1);
    // Default-constructed parameters are what a fresh motor holds, and the erase must lead back to
    // them.
    const motorsim::MotorParams defaults;
    answer(m, "01 21 00 01 00 01 00 00");
    // Type 02 instead of 22 is what turns sCurve on. The check before the erase makes sure there
    // is something to reset.
    answer(m, "02 22 01 00 01 00 00 00");
    answer(m, "01 BE 00 00 00 01 00 00");
    answer(m, "01 B0 00 01 00 01 00 01");
    answer(m, "01 C8 00 01 00 01 00 01");
    answer(m, "01 C9 00 01 00 01 00 01");
    answer(m, "01 24 02 00 00 00 00 00");
    answer(m, "01 48 00 00 00 00 00 00");
    QVERIFY(m.params().sCurve);

    // Code 11 resets the parameters written above. Being enabled and being in mode 2 are not
    // parameters and must survive, as the last two checks demand.
    QCOMPARE(answer(m, "01 11 00 00 00 00 00 00"), hexBytes("02 11 00 00 00 00 00 00"));
    QCOMPARE(answer(m, "00 21 00 00 00 00 00 00"), hexBytes("02 21 00 08 00 08 00 00"));
    QCOMPARE(answer(m, "00 22 00 00 00 00 00 00"), hexBytes("02 22 2F 03 D5 1F 00 00"));
    QCOMPARE(answer(m, "00 BE 00 00 00 00 00 00"), hexBytes("02 BE 00 2F EF D6 00 00"));
    QCOMPARE(answer(m, "00 B0 00 00 00 00 00 00"), hexBytes("02 B0 00 10 00 01 00 00"));
    QCOMPARE(answer(m, "00 C9 00 00 00 00 00 00"), hexBytes("02 C9 00 64 00 00 00 00"));
    QVERIFY(m.params().positionSinglePid == defaults.positionSinglePid);
    QVERIFY(!m.params().sCurve);
    QVERIFY(m.isEnabled());
    QCOMPARE(m.controlMode(), quint8(2));
}

void TestSimMotor::enableAndModeFollowRequests() {
    SimMotor m(3);
    QVERIFY(!m.isEnabled());
    answer(m, "01 48 00 00 00 00 00 00");
    QVERIFY(m.isEnabled());
    answer(m, "01 24 03 00 00 00 00 00");
    QCOMPARE(m.controlMode(), quint8(3));
    // Mode 9 is refused, and a refused request must leave mode 3 in place.
    answer(m, "01 24 09 00 00 00 00 00");
    QCOMPARE(m.controlMode(), quint8(3));
    answer(m, "01 49 00 00 00 00 00 00");
    QVERIFY(!m.isEnabled());
    // The third byte is the motor's own identifier, 03 here and 01 in the table of fresh answers.
    QCOMPARE(answer(m, "00 01 00 00 00 00 00 00"), hexBytes("02 01 03 00 00 00 00 00"));
}

void TestSimMotor::scanIsAnsweredByEveryMotor() {
    // The identifiers are out of order on purpose: replies follow the order given to the
    // constructor, not the numbers.
    MotorSim sim({3, 1, 2});
    QCOMPARE(sim.handleFrame(frame(0x3FF, "00 10 00 00 00 00 00")),
             frames({{0x783, "02 10 03 5A 00 00 00 00"},
                     {0x781, "02 10 01 5A 00 00 00 00"},
                     {0x782, "02 10 02 5A 00 00 00 00"}}));
}

void TestSimMotor::silentMotorSendsNothing() {
    MotorSim sim({1, 2, 3});
    // Silence covers the scan, direct requests and the periodic status frames, while the other
    // motors carry on.
    sim.setSilent(2);
    QCOMPARE(sim.handleFrame(frame(0x3FF, "00 10 00 00 00 00 00")),
             frames({{0x781, "02 10 01 5A 00 00 00 00"}, {0x783, "02 10 03 5A 00 00 00 00"}}));
    QVERIFY(sim.handleFrame(frame(0x382, "00 19 00 00 00 00 00 00")).isEmpty());
    const QList<SimFrame> status = sim.statusFrames();
    QCOMPARE(status.size(), 2);
    QCOMPARE(status[0].id, 0x181u);
    QCOMPARE(status[1].id, 0x183u);
}

void TestSimMotor::failingCodeAnswersFailureAndChangesNothing() {
    MotorSim sim({1});
    sim.setFailing(0x48);
    // Code 10 stands for both the identifier change and the scan, so both fail from here on. The
    // motor still answers the scan, with 03 in place of 02.
    sim.setFailing(0x10);
    QCOMPARE(sim.handleFrame(frame(0x381, "01 48 00 00 00 00 00 00")),
             frames({{0x781, "03 48 00 00 00 00 00 00"}}));
    QVERIFY(!sim.motor(1)->isEnabled());
    QCOMPARE(sim.handleFrame(frame(0x381, "01 10 05 00 00 00 00 00")),
             frames({{0x781, "03 10 00 00 00 00 00 00"}}));
    // The refused change to 5 must leave the motor reachable under identifier 1.
    QVERIFY(sim.motor(1));
    QCOMPARE(sim.handleFrame(frame(0x3FF, "00 10 00 00 00 00 00")),
             frames({{0x781, "03 10 00 00 00 00 00 00"}}));
    QCOMPARE(sim.handleFrame(frame(0x381, "00 19 00 00 00 00 00 00")),
             frames({{0x781, "02 19 01 02 00 0F 00 00"}}));
}

void TestSimMotor::sCurveWriteArrivesOnReplyIdentifier() {
    MotorSim sim({1});
    // This write is sent on 0x781, where the motor normally replies, and the echo is identical to
    // the request. Only the pair 02 22 is taken there: the same identifier with 02 48 or 22 22
    // gets no answer below.
    QCOMPARE(sim.handleFrame(frame(0x781, "02 22 2F 03 D5 1F 00 00")),
             frames({{0x781, "02 22 2F 03 D5 1F 00 00"}}));
    QVERIFY(sim.motor(1)->params().sCurve);
    QCOMPARE(sim.handleFrame(frame(0x381, "22 22 10 00 20 00 00 00")),
             frames({{0x781, "02 22 10 00 20 00 00 00"}}));
    // A type 22 write on the ordinary request identifier turns sCurve off again, so the flag
    // follows the type of the last write.
    QVERIFY(!sim.motor(1)->params().sCurve);
    // Other frames on the reply identifier are replies, not requests.
    QVERIFY(sim.handleFrame(frame(0x781, "02 48 00 00 00 00 00 00")).isEmpty());
    QVERIFY(sim.handleFrame(frame(0x781, "22 22 10 00 20 00 00 00")).isEmpty());
    QVERIFY(!sim.motor(1)->isEnabled());
}

void TestSimMotor::otherFramesAreIgnored() {
    MotorSim sim({1});
    // Most frames here carry the enable request, so one that is wrongly accepted shows up in the
    // final isEnabled() check even if no reply is sent.
    SimFrame extended = frame(0x381, "01 48 00 00 00 00 00 00");
    extended.extended = true;
    SimFrame remote{0x381, QByteArray(), false, true};
    QVERIFY(sim.handleFrame(extended).isEmpty());
    QVERIFY(sim.handleFrame(remote).isEmpty());
    // 0x385 would belong to motor 5, which does not exist. The next two identifiers lie outside
    // the request range, and the last frame has the right identifier but no code byte.
    QVERIFY(sim.handleFrame(frame(0x385, "01 48 00 00 00 00 00 00")).isEmpty());
    QVERIFY(sim.handleFrame(frame(0x281, "01 48 00 00 00 00 00 00")).isEmpty());
    QVERIFY(sim.handleFrame(frame(0x601, "01 48 00 00 00 00 00 00")).isEmpty());
    QVERIFY(sim.handleFrame(frame(0x381, "01")).isEmpty());
    QVERIFY(!sim.motor(1)->isEnabled());
}

void TestSimMotor::motor127SharesTheScanIdentifier() {
    // 0x380 + 127 is 0x3FF, the scan identifier. A scan must still give one reply, not two, and an
    // ordinary request there must reach this motor. Its replies use 0x7FF, the highest 11-bit
    // identifier.
    MotorSim sim({127});
    QCOMPARE(sim.handleFrame(frame(0x3FF, "00 10 00 00 00 00 00")),
             frames({{0x7FF, "02 10 7F 5A 00 00 00 00"}}));
    QCOMPARE(sim.handleFrame(frame(0x3FF, "01 48 00 00 00 00 00 00")),
             frames({{0x7FF, "02 48 00 00 00 00 00 00"}}));
    QCOMPARE(sim.statusFrames().first().id, 0x1FFu);
}

void TestSimMotor::identifierChangeMovesTheMotor() {
    MotorSim sim({1, 2});
    // Enabled before the move, so that the later check can tell a renamed motor from a newly made
    // one.
    sim.handleFrame(frame(0x381, "01 48 00 00 00 00 00 00"));
    // The reply already comes from the new identifier, 0x785 and not 0x781, so a sender has to
    // listen there.
    QCOMPARE(sim.handleFrame(frame(0x381, "01 10 05 00 00 00 00 00")),
             frames({{0x785, "02 10 00 00 00 00 00 00"}}));
    // The paced copy of the same request reaches an identifier nobody has.
    QVERIFY(sim.handleFrame(frame(0x381, "01 10 05 00 00 00 00 00")).isEmpty());
    // Asking for the identifier the motor already has succeeds; the check for a taken identifier
    // must not count the motor itself.
    QCOMPARE(sim.handleFrame(frame(0x385, "01 10 05 00 00 00 00 00")),
             frames({{0x785, "02 10 00 00 00 00 00 00"}}));
    QVERIFY(sim.motor(5) && sim.motor(5)->isEnabled());
    QVERIFY(!sim.motor(1));
    QCOMPARE(sim.handleFrame(frame(0x385, "00 01 00 00 00 00 00 00")),
             frames({{0x785, "02 01 05 00 00 00 00 00"}}));
    // The motor keeps its place in the list, so 5 answers before 2.
    QCOMPARE(sim.handleFrame(frame(0x3FF, "00 10 00 00 00 00 00")),
             frames({{0x785, "02 10 05 5A 00 00 00 00"}, {0x782, "02 10 02 5A 00 00 00 00"}}));
    QCOMPARE(sim.statusFrames().first().id, 0x185u);
}

void TestSimMotor::identifierChangeRefusals_data() {
    // Valid identifiers run from 1 to 127, so 0 and 128 lie just outside. The other rows try one
    // that is taken and a request cut off after three bytes.
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("id 0 (01 10 alone)") << hexBytes("01 10 00 00 00 00 00 00");
    QTest::newRow("id 128") << hexBytes("01 10 80 00 00 00 00 00");
    QTest::newRow("id of the other motor") << hexBytes("01 10 02 00 00 00 00 00");
    QTest::newRow("short request") << hexBytes("01 10 05");
}

void TestSimMotor::identifierChangeRefusals() {
    QFETCH(QByteArray, request);
    MotorSim sim({1, 2});
    // The refusal comes from the old identifier, and both motors must still be found under their
    // own numbers.
    QCOMPARE(sim.handleFrame(SimFrame{0x381, request}),
             frames({{0x781, "03 10 00 00 00 00 00 00"}}));
    QVERIFY(sim.motor(1));
    QVERIFY(sim.motor(2));
}

void TestSimMotor::statusFrameOfIdleMotor() {
    MotorSim sim({4});
    sim.advance(0.5);
    const QList<SimFrame> status = sim.statusFrames();
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0].id, 0x184u);
    QCOMPARE(status[0].data.size(), 8);
    // A tolerance is needed because the current carries noise even at rest. Velocity and position
    // have none and are compared exactly.
    QVERIFY(qAbs(statusField(status[0].data, 0)) <= 3); // noise only, in mA
    QCOMPARE(statusField(status[0].data, 1), qint16(0));
    QCOMPARE(statusField(status[0].data, 2), qint16(0));
    QCOMPARE(status[0].data.right(2), hexBytes("00 00"));
}

void TestSimMotor::velocityLoopReachesItsReference() {
    SimMotor m(1);
    answer(m, "01 24 01 00 00 00 00 00");
    answer(m, "01 48 00 00 00 00 00 00");
    m.physics().step(1.0);
    QCOMPARE(statusField(m.statusPayload(), 1), qint16(0)); // no reference: idles at 0

    // The second value is the velocity reference and the third the position reference. With -2.5
    // rad/s the status field reads -25.
    m.physics().setReference({0, -2.5, 0});
    m.physics().step(1.0);
    QCOMPARE(statusField(m.statusPayload(), 1), qint16(-25));
    // The lag costs 2.5 * 0.02 = 0.05 rad of the 2.5 rad travelled, which leaves -2.45.
    QVERIFY(qAbs(m.physics().position() + 2.45) < 0.01); // 1 s at -2.5 after a 20 ms lag
    QVERIFY(qAbs(m.physics().current()) < 0.2);          // only friction is left

    // The reference stays at -2.5, so the motor stops because it is disabled, not because it was
    // told to.
    answer(m, "01 49 00 00 00 00 00 00");
    m.physics().step(2.0);
    QVERIFY(qAbs(m.physics().velocity()) < 0.01); // coasts to a stop
}

void TestSimMotor::positionLoopSettlesAndStatusSaturates() {
    SimMotor m(1);
    answer(m, "01 24 02 00 00 00 00 00");
    answer(m, "01 48 00 00 00 00 00 00");
    m.physics().setReference({0, 0, 1.0});
    m.physics().step(1.0);
    // 1.0 rad is 100 in steps of 0.01 rad. A velocity of 0 as well shows that the motor has
    // settled and is not just passing the target.
    QCOMPARE(statusField(m.statusPayload(), 2), qint16(100));
    QCOMPARE(statusField(m.statusPayload(), 1), qint16(0));

    // The limit is set before the distant target, so the whole move runs under it: 5 rad/s reads
    // as 50.
    answer(m, "01 BE 00 00 C3 50 00 00"); // max velocity 5 rad/s
    m.physics().setReference({0, 0, 1000.0});
    m.physics().step(1.0);
    QCOMPARE(statusField(m.statusPayload(), 1), qint16(50));
    // At 5 rad/s the 1000 rad take about 200 s, so 300 s is enough. The field would need 100000,
    // which must stop at 32767; cut to 16 bits it would wrap to -31072.
    m.physics().step(300.0);
    QCOMPARE(statusField(m.statusPayload(), 2), qint16(32767));
}

QTEST_GUILESS_MAIN(TestSimMotor)
#include "tst_simmotor.moc"
