// The frames the main window builds and decodes itself.
#include "shellframes.h"
#include "testbus.h"

#include <QTest>

using namespace ShellFrames;
// Lets the serviceReply table hold the enum in a column, which QTest stores and fetches by
// metatype.
Q_DECLARE_METATYPE(ShellFrames::ServiceReplyKind)

class TestShellFrames : public QObject {
    Q_OBJECT

private slots:
    // Seven bytes, not eight like the ID change below; the comparison covers the length too.
    void scanRequestBytes() { QCOMPARE(scanRequest(), hexBytes("00 10 00 00 00 00 00")); }
    void deviceIdChangeBytes() {
        QCOMPARE(deviceIdChangeRequest(0x3F), hexBytes("01 10 3F 00 00 00 00 00"));
    }

    // A reply counts only if it starts 02 10 and has a third byte, which is the ID; what follows,
    // such as 5A, is ignored.
    void scanReply_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<int>("id");
        QTest::newRow("scan answer") << hexBytes("02 10 05 5A 00 00 00 00") << true << 5;
        QTest::newRow("three bytes") << hexBytes("02 10 03") << true << 3;
        QTest::newRow("no third byte") << hexBytes("02 10") << false << 0;
        QTest::newRow("failure status") << hexBytes("03 10 05") << false << 0;
        QTest::newRow("other code") << hexBytes("02 11 05") << false << 0;
    }
    void scanReply() {
        QFETCH(QByteArray, data);
        QFETCH(bool, counts);
        QFETCH(int, id);
        uint8_t found = 0;
        QCOMPARE(scanReplyDeviceId(data, found), counts);
        // In the refused rows the id column is only a filler, so it is not compared.
        if (counts)
            QCOMPARE(int(found), id);
    }

    // Three signed big-endian 16-bit values with different scales: 0x03E8 = 1000 gives a current
    // of 1.0 (per 1000), 0x0064 = 100 a velocity of 10.0 (per 10), 0x01F4 = 500 a position of 5.0
    // (per 100).
    void statusFrame_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("velocity");
        QTest::addColumn<float>("position");
        QTest::newRow("positive") << hexBytes("03 E8 00 64 01 F4 00 00") << 1.0f << 10.0f << 5.0f;
        QTest::newRow("negative") << hexBytes("FC 18 FF 9C FE 0C 00 00") << -1.0f << -10.0f
                                  << -5.0f;
        // Both ends of the signed range: 0x7FFF = 32767 gives 32.767 and 0x8000 = -32768 gives
        // -3276.8, while the smallest position step is 0.01.
        QTest::newRow("extremes") << hexBytes("7F FF 80 00 00 01 00 00") << 32.767f << -3276.8f
                                  << 0.01f;
    }
    void statusFrame() {
        QFETCH(QByteArray, data);
        QFETCH(float, current);
        QFETCH(float, velocity);
        QFETCH(float, position);
        const std::optional<StatusValues> v = decodeStatus(data);
        // Leaves the test on an empty optional, before the lines below dereference it.
        QVERIFY(v);
        QCOMPARE(v->current, current);
        QCOMPARE(v->velocity, velocity);
        QCOMPARE(v->position, position);
    }
    // Six bytes would hold all three values, yet the frame is still refused.
    void shortStatusFrameCarriesNone() {
        QVERIFY(!decodeStatus(hexBytes("03 E8 00 64 01 F4")));
        QVERIFY(!decodeStatus(QByteArray()));
    }

    // The first two bytes select the kind, but for sliding mode the length matters as well. Kinds
    // that carry no numbers must leave first and second at 0, as the test compares them in every
    // row.
    void serviceReply_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<ServiceReplyKind>("kind");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        using K = ServiceReplyKind;
        QTest::newRow("zero calibration 4000/500")
            << hexBytes("02 32 00 00 0F A0 01 F4") << K::ZeroCalibrationDone << 4000 << 500;
        // One byte short, the second value is cut off, so the whole reply is dropped, not just
        // that value.
        QTest::newRow("zero calibration too short")
            << hexBytes("02 32 00 00 0F A0 01") << K::None << 0 << 0;
        QTest::newRow("gear aging") << hexBytes("02 35") << K::GearAgingEnabled << 0 << 0;
        QTest::newRow("sliding mode written")
            << hexBytes("02 AA 03") << K::SlidingModeWritten << 0 << 0;
        // Seven bytes is still a write acknowledgement; one more makes it a read, as two rows
        // below.
        QTest::newRow("sliding mode written, 7 bytes")
            << hexBytes("02 AA 03 00 00 00 00") << K::SlidingModeWritten << 0 << 0;
        QTest::newRow("sliding mode short, not 03") << hexBytes("02 AA 04") << K::None << 0 << 0;
        QTest::newRow("sliding mode read 100/500")
            << hexBytes("02 AA 00 64 01 F4 00 00") << K::SlidingModeRead << 100 << 500;
        // The full length wins over the leading 03: bytes 03 00 are then the first value, 0x0300 =
        // 768.
        QTest::newRow("eight bytes starting 03 are a read: 768/0")
            << hexBytes("02 AA 03 00 00 00 00 00") << K::SlidingModeRead << 768 << 0;
        QTest::newRow("sweep configured") << hexBytes("01 50") << K::SweepConfigured << 0 << 0;
        QTest::newRow("sweep started") << hexBytes("01 51") << K::SweepStarted << 0 << 0;
        QTest::newRow("one byte") << hexBytes("02") << K::None << 0 << 0;
        // A well-formed start with a code not handled here decodes to None.
        QTest::newRow("motor reply") << hexBytes("02 48") << K::None << 0 << 0;
    }
    void serviceReply() {
        QFETCH(QByteArray, data);
        QFETCH(ServiceReplyKind, kind);
        QFETCH(int, first);
        QFETCH(int, second);
        const ServiceReply reply = decodeServiceReply(data);
        QCOMPARE(reply.kind, kind);
        QCOMPARE(int(reply.first), first);
        QCOMPARE(int(reply.second), second);
    }
};

// These are pure byte functions, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestShellFrames)
#include "tst_shellframes.moc"
