// Real-time command payloads of every mode, the feedback decode and the
// mode-mismatch report, as tables of byte vectors.
#include "realtimeframes.h"
#include "testbus.h"

#include <QTest>

#include <cmath>
#include <limits>

using RealtimeFrames::Fields;

// QVariant needs the type registered before addColumn<Fields>() can store a row's value and QFETCH
// can read it back.
Q_DECLARE_METATYPE(RealtimeFrames::Fields)

class TestRealtimeFrames : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table through the _data suffix and runs it once per row, so
    // the two names have to change together.
    void command_data();
    void command();
    void rangesEndWhereTheFrameDoes();
    void offsetValueSaturates_data();
    void offsetValueSaturates();
    void positionSaturates();
    void commandIdentifiers();
    void feedbackDecode();
    void feedbackIdentifiers_data();
    void feedbackIdentifiers();
    void modeMismatch_data();
    void modeMismatch();
};

// Each row pins the whole eight-byte frame. In modes 1 and 2 it reads as four big-endian 16-bit
// words: reference, two gains, additional torque. The first row is 90F0, 00A0, 0008, 8000: Kp 10
// and Ki 0.5 at 16 steps per unit give 160 and 8, and a torque of 0 sits at the centre 0x800 of
// its 12 bits, with the low four bits left 0.
void TestRealtimeFrames::command_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QByteArray>("payload");
    // Fields: reference, then the mode's gains, then the additional torque.
    QTest::newRow("velocity loop 10/10/0.5, Kd not sent")
        << 1 << Fields{10, 10, 0.5f, 0.2f, 0} << hexBytes("90 F0 00 A0 00 08 80 00");
    // Gains round to the nearest step while the reference truncates. Ki 0.1 is 1.6 steps and goes
    // out as 2, whereas the velocity reference 10 in the row above is 271.6 steps and goes out as
    // 271 (0x90F less 0x800). The 0.9 in the last field must not reach the wire in this mode, so
    // the torque word stays 0x8000.
    QTest::newRow("current loop 2 A, no additional torque, Ki 1.6 steps rounds")
        << 0 << Fields{2, 1, 0.1f, 0, 0.9f} << hexBytes("83 60 00 10 00 02 80 00");
    // The position fills a full signed 16-bit word with 2π as full scale: π is 16383.5 steps,
    // truncated to 0x3FFF. Here the second gain word carries Kd at 1024 steps per unit, so 0.3 is
    // 307.2 and becomes 0x0133.
    QTest::newRow("single position pi, Ki not sent")
        << 2 << Fields{3.1415927f, 50, 1, 0.3f, 0} << hexBytes("3F FF 03 20 01 33 80 00");
    // MIT packs a 16-bit position and then four 12-bit values, so bytes are shared between
    // neighbours: 0000, 800, 800, 140, 002 are position, velocity, torque, Kp and Kd. A signed
    // zero is 0x800, and Kp 20 at 16 steps per unit is 0x140.
    QTest::newRow("MIT at rest") << 4 << Fields{0, 0, 20, 0.4f, 0}
                                 << hexBytes("00 00 80 08 00 14 00 02");
    // The three-loop frame is cut like the MIT one but ordered position, speed limit, torque,
    // position Kp, velocity Kp: 145F, FFF, C00, 640, 028. The two gains differ in scale, so Kp 100
    // at 16 steps per unit is 0x640 and Kp 10 at 4 steps is 0x028.
    QTest::newRow("three-loop, 3000 rpm is past full scale")
        << 3 << Fields{1, 100, 10, 3000, 0.5f} << hexBytes("14 5F FF FC 00 64 00 28");
    // 60 rpm is 2π rad/s: 170 of 2048 steps of 24π rad/s (as rad/s it was 1629).
    QTest::newRow("three-loop speed limit in rpm")
        << 3 << Fields{0, 0, 0, 60, 0} << hexBytes("00 00 8A A8 00 00 00 00");
    // At 4 steps per unit 1024 is 4096, one more than 12 bits hold; a plain mask would leave 0,
    // turning the strongest gain into none.
    QTest::newRow("three-loop velocity Kp 1024 saturates, not 0")
        << 3 << Fields{0, 0, 1024, 0, 0} << hexBytes("00 00 80 08 00 00 0F FF");
    // The same edge at 16 steps per unit: 256 * 16 is 4096, which has to be held at 0xFFF.
    QTest::newRow("MIT Kp 256 saturates, not 0")
        << 4 << Fields{0, 0, 256, 0, 0} << hexBytes("00 00 80 08 00 FF F0 00");
    QTest::newRow("additional torque 0.25")
        << 1 << Fields{0, 0, 0, 0, 0.25f} << hexBytes("80 00 00 00 00 00 A0 00");
    // The 12 bits are not symmetric around 0x800: +1 would be 2048 steps up and is held at 2047,
    // while -1 in the next row reaches 0x000 exactly.
    QTest::newRow("additional torque 1 saturates")
        << 1 << Fields{0, 0, 0, 0, 1} << hexBytes("80 00 00 00 00 00 FF F0");
    QTest::newRow("additional torque -1 saturates")
        << 1 << Fields{0, 0, 0, 0, -1} << hexBytes("80 00 00 00 00 00 00 00");
    // Truncation goes toward zero on both sides of the centre: -271.6 steps become -271, and 2048
    // - 271 is 0x6F1. Gains are unsigned, so a negative one is held at 0 instead of wrapping to a
    // large value.
    QTest::newRow("negative velocity, negative gains saturate at 0")
        << 1 << Fields{-10, -1, -0.5f, 0, 0} << hexBytes("6F 10 00 00 00 00 80 00");
    QTest::newRow("16-bit gains saturate")
        << 2 << Fields{0, 5000, 0, 70, 0} << hexBytes("00 00 FF FF FF FF 80 00");
    // A negative position is two's complement, -16383 as 0xC001, whereas velocity and torque use
    // the 0x800 offset: -0.5 is 1024 steps below it, 0x400.
    QTest::newRow("MIT negative position, 12-bit gains saturate")
        << 4 << Fields{-3.1415927f, 10, 300, 1100, -0.5f} << hexBytes("C0 01 90 F4 00 FF FF FF");
    QTest::newRow("unknown mode sends nothing") << 5 << Fields{1, 1, 1, 1, 1} << QByteArray();
}

void TestRealtimeFrames::command() {
    QFETCH(int, mode);
    QFETCH(Fields, fields);
    QFETCH(QByteArray, payload);
    // Comparing the hex text makes a failure print readable bytes; an empty payload stays an empty
    // string.
    QCOMPARE(RealtimeFrames::command(mode, fields).toHex(' '), payload.toHex(' '));
}

// Within each mode, a field's range reaches the end of what its place in the
// frame carries and no further: past either end nothing changes on the wire.
// A field the mode does not send has no range and changes nothing at all.
void TestRealtimeFrames::rangesEndWhereTheFrameDoes() {
    // Only one field differs from zero in each frame, so any change against the all-zero frame
    // comes from that field.
    const auto frame = [](int mode, int field, float value) {
        float f[5] = {};
        f[field] = value;
        return RealtimeFrames::command(mode, Fields{f[0], f[1], f[2], f[3], f[4]});
    };
    int ranged = 0;
    for (int mode = 0; mode < 5; ++mode) {
        for (int field = 0; field < 5; ++field) {
            const QByteArray at0 = frame(mode, field, 0);
            const auto r = RealtimeFrames::fieldRange(mode, field);
            const QString where = QStringLiteral("mode %1 field %2").arg(mode).arg(field + 1);
            if (!r) {
                // 1234.5 is far from zero, so a field that did reach the wire would show up as a
                // changed frame.
                QVERIFY2(frame(mode, field, 1234.5f) == at0, qPrintable(where));
                continue;
            }
            ++ranged;
            const QByteArray top = frame(mode, field, r->max);
            // This catches a range that stops short, since a larger value would still change the
            // frame. The added 1 and, in the next check, the subtracted 1 matter where a limit is
            // 0: a gain's minimum of 0 times 4 is still 0, and only -1 tests below it.
            QVERIFY2(frame(mode, field, r->max * 4 + 1) == top, qPrintable(where));
            QVERIFY2(frame(mode, field, r->min * 4 - 1) == frame(mode, field, r->min),
                     qPrintable(where));
            // This catches a range that reaches too far: with a maximum at twice the real end or
            // more, half of it would already be saturated and equal the top frame.
            QVERIFY2(frame(mode, field, r->max / 2) != top, qPrintable(where));
        }
    }
    // Modes 0 to 4 have 3, 4, 4, 5 and 5 fields with a range. Without the count, a range lost by
    // mistake could pass through the branch for unsent fields.
    QCOMPARE(ranged, 21);
    QCOMPARE(RealtimeFrames::fieldRange(3, 1)->max, 4095 / 16.0f);      // position-loop Kp
    QCOMPARE(RealtimeFrames::fieldRange(3, 2)->max, 4095 / 4.0f);       // velocity-loop Kp
    QCOMPARE(std::lround(RealtimeFrames::fieldRange(3, 3)->max), 720L); // 24π rad/s in rpm
    QVERIFY(!RealtimeFrames::fieldRange(5, 0));
}

// With 1 as the second argument x can be read directly in steps around the centre 2048.
void TestRealtimeFrames::offsetValueSaturates_data() {
    QTest::addColumn<float>("x");
    QTest::addColumn<int>("u");
    QTest::newRow("2047 stays") << 2047.0f << 4095;
    QTest::newRow("2046.9 truncates") << 2046.9f << 4094;
    QTest::newRow("-2047 stays") << -2047.0f << 1;
    // The fraction has to go before the offset is added: -2047.5 becomes -2047 and then 1, whereas
    // -2047.5 + 2048 is 0.5 and would truncate to 0.
    QTest::newRow("-2047.5 truncates to -2047") << -2047.5f << 1;
    QTest::newRow("-2048 is the floor") << -2048.0f << 0;
    QTest::newRow("-1e9") << -1e9f << 0;
    QTest::newRow("inf") << std::numeric_limits<float>::infinity() << 4095;
    // Converting NaN to an integer is undefined in C++, so it needs a case of its own; it lands on
    // the centre, which stands for zero.
    QTest::newRow("NaN as 0") << std::numeric_limits<float>::quiet_NaN() << 2048;
}

void TestRealtimeFrames::offsetValueSaturates() {
    QFETCH(float, x);
    QFETCH(int, u);
    QCOMPARE(int(RealtimeFrames::offsetValue(x, 1)), u);
}

void TestRealtimeFrames::positionSaturates() {
    QCOMPARE(RealtimeFrames::positionValue(100), int16_t(32767));
    // The negative end is -32767, not -32768, so the position scale is symmetric. One radian is
    // 32767 / 2π, or 5215.03 steps, hence -5215 below.
    QCOMPARE(RealtimeFrames::positionValue(-100), int16_t(-32767));
    QCOMPARE(RealtimeFrames::positionValue(-1), int16_t(-5215));
}

void TestRealtimeFrames::commandIdentifiers() {
    // Modes 0 and 1 share the base 0x080, so for one node the identifier alone does not tell a
    // current command from a velocity command.
    const QList<uint> expected{0x081, 0x081, 0x101, 0x181, 0x201};
    for (int mode = 0; mode < 5; ++mode)
        QCOMPARE(RealtimeFrames::commandId(mode, 1), expected.at(mode));
    QCOMPARE(RealtimeFrames::commandId(3, 0x1F), 0x19Fu);
    QCOMPARE(RealtimeFrames::commandId(-1, 1), 0u);
}

void TestRealtimeFrames::feedbackDecode() {
    // The byte order is mixed: position is big-endian (3F FF), torque and velocity are
    // little-endian (64 00 is 100, E8 03 is 1000). Velocity has 24π at 32767, so 1000 steps are
    // 2.301.
    const auto f = RealtimeFrames::decodeFeedback(hexBytes("00 3F FF 64 00 E8 03 28"), 1.0f);
    QVERIFY(qAbs(f.position - 3.1415f) < 1e-3f);
    QCOMPARE(f.torque, 100.0f);
    QVERIFY(qAbs(f.velocity - 2.301f) < 1e-3f);
    QCOMPARE(f.windingTemp, 40.0f);

    // Signed values; torque in kt units.
    const auto n = RealtimeFrames::decodeFeedback(hexBytes("00 C0 01 9C FF 18 FC FF"), 0.0004f);
    QVERIFY(qAbs(n.position + 3.1415f) < 1e-3f);
    QVERIFY(qAbs(n.torque + 0.04f) < 1e-6f);
    QVERIFY(qAbs(n.velocity + 2.301f) < 1e-3f);
    // The temperature byte is unsigned, unlike the other values: 0xFF is 255 and not -1.
    QCOMPARE(n.windingTemp, 255.0f);
}

void TestRealtimeFrames::feedbackIdentifiers_data() {
    QTest::addColumn<uint>("canId");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    // The five accepted bases, 0x400 to 0x600 in steps of 0x80, each combined with node 1. addRow
    // formats the identifier into the name, so a failing row can be told apart.
    for (uint id : {0x401u, 0x481u, 0x501u, 0x581u, 0x601u})
        QTest::addRow("0x%03x node 1", id) << id << 1 << 8 << true;
    QTest::newRow("short frame") << 0x501u << 1 << 7 << false;
    QTest::newRow("other node") << 0x502u << 1 << 8 << false;
    QTest::newRow("0x680 is none of them") << 0x681u << 1 << 8 << false;
    QTest::newRow("node 0x1F") << 0x59Fu << 0x1F << 8 << true;
    // Above 0x7F an OR and a sum part ways: 0x480 | 0x85 is 0x485, 0x480 + 0x85 0x505.
    QTest::newRow("node 0x85, 0x480 | id") << 0x485u << 0x85 << 8 << true;
    QTest::newRow("node 0x85, 0x480 + id is none") << 0x505u << 0x85 << 8 << false;
    QTest::newRow("node 0x85, 0x600 | id") << 0x685u << 0x85 << 8 << true;
}

void TestRealtimeFrames::feedbackIdentifiers() {
    QFETCH(uint, canId);
    QFETCH(int, node);
    QFETCH(int, length);
    QFETCH(bool, accepted);
    // The payload is all zeros, so in this table the identifier, the node and the length decide
    // the result.
    QCOMPARE(RealtimeFrames::isFeedback(canId, QByteArray(length, '\0'), uint8_t(node)), accepted);
}

void TestRealtimeFrames::modeMismatch_data() {
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("mismatch");
    // 0x401 is also a feedback identifier of node 1, so the bytes have to tell the two apart. The
    // rows below break one condition at a time: identifier range, length, second byte, third byte.
    const QByteArray report = hexBytes("FF 00 FF 00 00 00 00 00");
    QTest::newRow("0x401") << 0x401u << report << true;
    QTest::newRow("0x4A7, any node") << 0x4A7u << report << true;
    QTest::newRow("0x400") << 0x400u << report << true;
    QTest::newRow("0x4FF") << 0x4FFu << report << true;
    QTest::newRow("0x500 is outside") << 0x500u << report << false;
    QTest::newRow("0x3FF is outside") << 0x3FFu << report << false;
    QTest::newRow("seven bytes") << 0x401u << hexBytes("FF 00 FF 00 00 00 00") << false;
    QTest::newRow("d1 not zero") << 0x401u << hexBytes("FF 01 FF 00 00 00 00 00") << false;
    QTest::newRow("d2 not FF") << 0x401u << hexBytes("FF 00 FE 00 00 00 00 00") << false;
}

void TestRealtimeFrames::modeMismatch() {
    QFETCH(uint, canId);
    QFETCH(QByteArray, data);
    QFETCH(bool, mismatch);
    QCOMPARE(RealtimeFrames::isModeMismatch(canId, data), mismatch);
}

// The checks are plain function calls without an event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestRealtimeFrames)
#include "tst_realtimeframes.moc"
