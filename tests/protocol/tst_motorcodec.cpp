// Pure codecs of the motor protocol, the identifier helpers, mode texts and
// record defaults, as tables of byte vectors.
#include "canprotocol.h"
#include "motorcodec.h"
#include "motorstatusdata.h"
#include "testbus.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace MotorCodec;

namespace {
// Out-of-range inputs for the encoders below: NaN has to come out as 0, and the infinities as the
// nearest end of the range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

class TestMotorCodec : public QObject {
    Q_OBJECT

private slots:
    void requestFraming();
    void pidPayload_data();
    void pidPayload();
    void limitUnits_data();
    void limitUnits();
    void maxVelocity_data();
    void maxVelocity();
    void replyStatus_data();
    void replyStatus();
    void payloadDecoders();
    void identifiers();
    void modeTexts_data();
    void modeTexts();
    void recordDefaults();
};

// A request is a type byte, a function code and up to six payload bytes, filled with zeros to
// eight. In the oversized case the seventh payload byte, 77, is dropped.
void TestMotorCodec::requestFraming() {
    QCOMPARE(request(kWrite, 0x48), hexBytes("01 48 00 00 00 00 00 00"));
    QCOMPARE(request(kRead, 0xBE), hexBytes("00 BE 00 00 00 00 00 00"));
    QCOMPARE(request(kWrite, 0x24, hexBytes("04")), hexBytes("01 24 04 00 00 00 00 00"));
    // Never more than 8 bytes, whatever the payload.
    QCOMPARE(request(kWrite, 0xB0, hexBytes("11 22 33 44 55 66 77")),
             hexBytes("01 B0 11 22 33 44 55 66"));
    QCOMPARE(be32(0x0186A0u), hexBytes("00 01 86 A0"));
    // 0x032F is 815. Both byte orders are needed because the speed and acceleration limits travel
    // low byte first and the PID gains high byte first.
    QCOMPARE(le16(0x032Fu) + be16(0x032Fu), hexBytes("2F 03 03 2F"));
}

// Each gain becomes an unsigned 16-bit step count, high byte first: Kp in 1/16, Ki in 1/4 and Kd
// in 1/1024. So 2.5, 1.25 and 0.5 give 40, 5 and 512, or 00 28, 00 05 and 02 00.
void TestMotorCodec::pidPayload_data() {
    QTest::addColumn<float>("kp");
    QTest::addColumn<float>("ki");
    QTest::addColumn<float>("kd");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("exact") << 2.5f << 1.25f << 0.5f << hexBytes("00 28 00 05 02 00");
    // 0.1 x 4 is 0.4, which rounds to 0. In the next row 1.06 x 16 is 16.96 and goes up to 17,
    // 0.13 x 4 is 0.52 and goes up to 1, and 0.1992 x 1024 is 203.98 and goes up to 204.
    QTest::newRow("Ki 0.1 x4 rounds down") << 1.0f << 0.1f << 0.0f << hexBytes("00 10 00 00 00 00");
    // A value shown with fewer decimals than its step goes out as the step it shows.
    QTest::newRow("to the nearest step")
        << 1.06f << 0.13f << 0.1992f << hexBytes("00 11 00 01 00 CC");
    QTest::newRow("negative saturates at 0")
        << -0.9f << -1.0f << -0.0009f << hexBytes("00 00 00 00 00 00");
    // 5000 x 16 and 20000 x 4 are both 80000, and 64 x 1024 is 65536, one past the top. Wrapped,
    // that last one would be sent as 0.
    QTest::newRow("above 65535 saturates, never wraps")
        << 5000.0f << 20000.0f << 64.0f << hexBytes("FF FF FF FF FF FF");
    // 4095.9375 x 16 and 16383.75 x 4 are exactly 65535; 63.999 x 1024 is 65534.98 and gets there
    // by rounding.
    QTest::newRow("the top step itself")
        << 4095.9375f << 16383.75f << 63.999f << hexBytes("FF FF FF FF FF FF");
    QTest::newRow("infinities") << kInf << -kInf << kInf << hexBytes("FF FF 00 00 FF FF");
    // Ki still goes out as 4 steps, so a NaN in one gain leaves its neighbour alone.
    QTest::newRow("NaN") << kNaN << 1.0f << kNaN << hexBytes("00 00 00 04 00 00");
}

void TestMotorCodec::pidPayload() {
    QFETCH(float, kp);
    QFETCH(float, ki);
    QFETCH(float, kd);
    QFETCH(QByteArray, payload);
    // Qualified because the test method of the same name hides the codec's function inside this
    // class.
    QCOMPARE(MotorCodec::pidPayload(kp, ki, kd), payload);
}

void TestMotorCodec::limitUnits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("units");
    // The factor is about 81.487 units for 1 rad/s: 10 gives 814.87, rounded to 815, and 100 gives
    // 8148.73, rounded to 8149.
    QTest::newRow("10 rad/s") << 10.0 << 815;
    QTest::newRow("100 rad/s2") << 100.0 << 8149;
    QTest::newRow("zero") << 0.0 << 0;
    // Dividing by the factor sets the unit count directly: 0.6 of a unit must become 1, and
    // 65534.4 units below must stay 65534 and not jump to the limit.
    QTest::newRow("rounds to nearest") << 0.6 / 81.48733086305042 << 1;
    QTest::newRow("negative") << -5.0 << 0;
    QTest::newRow("just below the top") << 65534.4 / 81.48733086305042 << 65534;
    // 1000 x 81.487 is about 81487, more than 16 bits hold, so it stops at 65535.
    QTest::newRow("above the top") << 1000.0 << 65535;
    QTest::newRow("infinite") << double(kInf) << 65535;
    QTest::newRow("NaN") << double(kNaN) << 0;
}

void TestMotorCodec::limitUnits() {
    QFETCH(double, value);
    QFETCH(int, units);
    QCOMPARE(int(MotorCodec::limitUnits(value)), units);
}

void TestMotorCodec::maxVelocity_data() {
    QTest::addColumn<float>("vmax");
    // 64 bits wide, so that 0xFFFFFFFF can be compared as a positive number.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    // The unit is 1/10000 rad/s: 10 x 10000 is 100000, or 0x000186A0.
    QTest::newRow("10 rad/s") << 10.0f << qint64(100000) << hexBytes("00 01 86 A0");
    QTest::newRow("rounds to nearest") << 0.00009f << qint64(1) << hexBytes("00 00 00 01");
    // 1.2345 is 1.23449993 in single precision: truncation sent 12344.
    QTest::newRow("a shown value is sent as shown")
        << 1.2345f << qint64(12345) << hexBytes("00 00 30 39");
    QTest::newRow("negative saturates at 0") << -1.0f << qint64(0) << hexBytes("00 00 00 00");
    // 500000 x 10000 is 5000000000, above the 32-bit top of 4294967295.
    QTest::newRow("beyond 32 bits saturates, never wraps")
        << 500000.0f << qint64(0xFFFFFFFF) << hexBytes("FF FF FF FF");
    QTest::newRow("infinite") << kInf << qint64(0xFFFFFFFF) << hexBytes("FF FF FF FF");
    QTest::newRow("NaN") << kNaN << qint64(0) << hexBytes("00 00 00 00");
}

void TestMotorCodec::maxVelocity() {
    QFETCH(float, vmax);
    QFETCH(qint64, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(qint64(maxVelocityValue(vmax)), value);
    QCOMPARE(be32(maxVelocityValue(vmax)), bytes);
}

void TestMotorCodec::replyStatus_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("func");
    // With fewer than two bytes there is no function code to read, and 0 is returned for it.
    QTest::newRow("empty") << QByteArray() << "数据长度错误" << false << 0;
    QTest::newRow("one byte") << hexBytes("02") << "数据长度错误" << false << 0;
    QTest::newRow("success") << hexBytes("02 48") << "成功" << true << 0x48;
    // The function code is still given for a failed reply, so the caller can tell which request
    // was refused.
    QTest::newRow("failure") << hexBytes("03 B0 00 28") << "失败" << false << 0xB0;
    // 0x82 differs from the success status 0x02 only in its top bit and is not accepted, so the
    // whole byte counts. 0xFE must come out as 254, not as a negative number.
    QTest::newRow("other status") << hexBytes("82 FE") << "未知响应" << false << 0xFE;
}

void TestMotorCodec::replyStatus() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QFETCH(bool, success);
    QFETCH(int, func);
    QCOMPARE(statusText(reply), text);
    QCOMPARE(isSuccess(reply), success);
    QCOMPARE(int(functionCode(reply)), func);
}

void TestMotorCodec::payloadDecoders() {
    // Each decoder needs a successful reply of its length; bytes are unsigned.
    QCOMPARE(versionText(hexBytes("02 19 01 02 00 0F 00 00")).value_or(QString()),
             QString("V1.2.0.15"));
    QCOMPARE(versionText(hexBytes("02 19 FF 80 0A 00 00 00")).value_or(QString()),
             QString("V255.128.10.0"));
    // All four version bytes are present here, yet the reply is turned down because it is shorter
    // than the full frame.
    QVERIFY(!versionText(hexBytes("02 19 01 02 00 0F")));
    QVERIFY(!versionText(hexBytes("03 19 01 02 00 0F 00 00")));

    // Low byte first: 2F 03 is 0x032F or 815, and D5 1F is 0x1FD5 or 8149. In the next pair 80 00
    // therefore means 128, not 32768.
    const auto pair = lePair(hexBytes("02 22 2F 03 D5 1F"));
    QVERIFY(pair);
    QCOMPARE(pair->first, 815);
    QCOMPARE(pair->second, 8149);
    const auto high = lePair(hexBytes("02 21 FF FF 80 00"));
    QVERIFY(high);
    QCOMPARE(high->first, 65535);
    QCOMPARE(high->second, 128);
    QVERIFY(!lePair(hexBytes("02 21 FF FF 80")));
    QVERIFY(!lePair(hexBytes("03 21 FF FF 80 00")));

    QCOMPARE(byte2(hexBytes("02 58 FE")).value_or(0), 0xFE);
    QVERIFY(!byte2(hexBytes("02 58")));

    // The 32-bit word starts at byte 2, high byte first, and is divided by the given scale: 100000
    // / 10000 is 10. The fallback of -1 cannot be mistaken for a decoded value, as the word is
    // unsigned.
    QCOMPARE(scaledBe32(hexBytes("02 BE 00 01 86 A0"), 10000.0f).value_or(-1.0f), 10.0f);
    // Bytes after the word are allowed, so a reply padded to eight bytes decodes as well as one of
    // six.
    QCOMPARE(scaledBe32(hexBytes("02 59 FF FF FF FF 00 00"), 10000.0f).value_or(-1.0f),
             429496.7296f);
    QCOMPARE(scaledBe32(hexBytes("02 5C 00 0F 42 40"), 1000000.0f).value_or(-1.0f), 1.0f);
    QVERIFY(!scaledBe32(hexBytes("02 BE 00 01 86"), 10000.0f));
    QVERIFY(!scaledBe32(hexBytes("03 BE 00 01 86 A0"), 10000.0f));

    // The reverse of pidPayload: 40 / 16, 5 / 4 and 512 / 1024. Unlike the six-byte decoders
    // above, this one needs all eight bytes.
    const auto gains = currentPid(hexBytes("02 B0 00 28 00 05 02 00"));
    QVERIFY(gains);
    QCOMPARE(gains->kp, 2.5f);
    QCOMPARE(gains->ki, 1.25f);
    QCOMPARE(gains->kd, 0.5f);
    const auto top = currentPid(hexBytes("02 B0 FF FF 80 00 00 01"));
    QVERIFY(top);
    QCOMPARE(top->kp, 4095.9375f);
    QCOMPARE(top->ki, 8192.0f);
    QCOMPARE(top->kd, 1.0f / 1024);
    QVERIFY(!currentPid(hexBytes("02 B0 00 28 00 05 02")));

    // 815 / 81.487 is 10.0016, not 10: the value was rounded to a whole unit on the way out, so a
    // limit read back may differ slightly from the one entered.
    QVERIFY(qAbs(limitFromUnits(815) - 10.0016f) < 1e-4f);
    QVERIFY(qAbs(limitFromUnits(8149) - 100.0033f) < 1e-4f);
}

void TestMotorCodec::identifiers() {
    using namespace CanProtocol;
    // The request identifier is 0x380 plus the device number and the reply identifier 0x780 plus
    // it. The number is the low seven bits, so 0x7F is the highest and gives 0x7FF.
    QCOMPARE(requestId(1), 0x381u);
    QCOMPARE(replyId(0x7F), 0x7FFu);
    QVERIFY(isReply(0x781));
    QVERIFY(isReply(0x7FF));
    QCOMPARE(int(replyDeviceId(0x7FF)), 0x7F);
    QCOMPARE(int(replyDeviceId(0x780)), 0);
    QVERIFY(!isReply(0x700));
    QVERIFY(!isReply(0x381));
    // A 29-bit identifier is never a motor reply, whatever its low bits.
    QVERIFY(!isReply(0x1781));
    // The low 11 bits are 0x781, so masking before the range check would take this for an answer
    // from motor 1.
    QVERIFY(!isReply(0x1FFFFF81));
}

// Four wordings of the same mode, one for each place it is shown. They differ in spacing and, for
// mode 2, in word order; the blanks around the tab texts belong to the expected value.
void TestMotorCodec::modeTexts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("tab");
    QTest::newRow("0") << 0 << "电流环"
                       << "电流环"
                       << "电流环"
                       << " 电流环 ";
    QTest::newRow("1") << 1 << "速度环"
                       << "速度环"
                       << "速度环"
                       << " 速度环 ";
    QTest::newRow("2") << 2 << "单位置环"
                       << "单位置环"
                       << "位置单环"
                       << " 位置单环 ";
    QTest::newRow("3") << 3 << "PID三环"
                       << "PID三环"
                       << "PID 三环"
                       << " PID三环 ";
    QTest::newRow("4") << 4 << "MIT模式"
                       << "MIT模式"
                       << "MIT 模式"
                       << " MIT ";
    // Past the last mode the command and reply texts still say unknown, while the list and tab
    // texts are empty.
    QTest::newRow("5") << 5 << "未知"
                       << "未知模式" << QString() << QString();
    QTest::newRow("255") << 255 << "未知"
                         << "未知模式" << QString() << QString();
    // The functions take a signed number, so a value below zero has to be caught as well as one
    // that is too high.
    QTest::newRow("-1") << -1 << "未知"
                        << "未知模式" << QString() << QString();
}

void TestMotorCodec::modeTexts() {
    QFETCH(int, mode);
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QString, list);
    QFETCH(QString, tab);
    QCOMPARE(CanProtocol::controlModeCommandText(mode), command);
    QCOMPARE(CanProtocol::controlModeReplyText(mode), reply);
    QCOMPARE(CanProtocol::controlModeListText(mode), list);
    QCOMPARE(CanProtocol::controlModeTabText(mode), tab);
}

void TestMotorCodec::recordDefaults() {
    const VelocityPID_t v;
    const QList<float> velocity{v.Kp,    v.Ki,     v.Kd,    v.Kd_fc,   v.Kd_fp,
                                v.Kd_fz, v.Out_fc, v.KiLmt, v.PidMode, v.OutLmt};
    // Compared in the order the fields are listed above: Kp 10, Ki 0.5, Kd 0.2, and so on to
    // OutLmt 20.
    QCOMPARE(velocity, (QList<float>{10, 0.5f, 0.2f, 100, 0, 0, 100, 10, 0, 20}));
    const PositionSinglePID_t s;
    const PositionTriplePID_t t;
    QCOMPARE((QList<float>{s.Kp, s.Ki, s.Kd, s.OutLmt}), (QList<float>{50, 1, 0.3f, 20}));
    QCOMPARE((QList<float>{t.Kp, t.Ki, t.Kd, t.OutLmt}), (QList<float>{100, 2, 0.5f, 20}));
    const CurrentPID_t c;
    QCOMPARE((QList<float>{c.Kp, c.Ki}), (QList<float>{1.0f, 0.1f}));
    const LimitsParams_t l;
    QCOMPARE((QList<float>{l.currentLimit, l.speedLimit, l.accelLimit, l.torqueLimit}),
             (QList<float>{20, 3000, 360, 5}));
    // In a frame the mode fills a single byte, as the 04 in 01 24 04 does.
    QCOMPARE(sizeof(CanProtocol::ControlMode), sizeof(uint8_t));

    MotorStatusData *model = MotorStatusData::instance();
    // Both calls must return the same object. The defaults checked next hold only while nothing in
    // this process has changed it, so a test that writes to the model would have to put the values
    // back.
    QCOMPARE(MotorStatusData::instance(), model);
    QCOMPARE(model->devId, 1);
    QCOMPARE(model->busVoltage, 24.0f);
    QCOMPARE(model->motorTemperature, 25.0f);
    QCOMPARE(model->productModel, 1);
    QCOMPARE(model->enabled, false);
    QCOMPARE(model->controlMode, 0);
    QCOMPARE((QList<float>{model->mitKp, model->mitKd}), (QList<float>{20, 0.4f}));
    // The records inside the model must start with the same defaults as the separate ones above.
    QCOMPARE(model->velocityPid.Kp, 10.0f);
    QCOMPARE(model->limits.speedLimit, 3000.0f);
}

QTEST_GUILESS_MAIN(TestMotorCodec)
#include "tst_motorcodec.moc"
