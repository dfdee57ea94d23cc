// The pure parts of the bus's health: status numbers, status records and
// error frames to a bus state, and frames to bits on the wire and load.
#include "bushealth.h"
#include "busload.h"
#include "pcanbasic.h"

#include <QTest>

using State = std::optional<BusState>;
// Lets QtTest keep the optional in a QVariant, which addColumn<State> and QFETCH(State, ...) rely
// on.
Q_DECLARE_METATYPE(State)

namespace {

// The length code follows the byte count, so the "cut short" rows shorten both together.
CanFrame record(CanFrame::Kind kind, const QByteArray &data) {
    CanFrame frame;
    frame.kind = kind;
    frame.data = data;
    frame.dlc = quint8(data.size());
    return frame;
}

} // namespace

class TestBusHealth : public QObject {
    Q_OBJECT

private slots:
    void statusNumbers_data();
    void statusNumbers();
    void records_data();
    void records();
    void texts();
    void frameBits_data();
    void frameBits();
    void frameBitsAgreeWithTheBitByBitCount();
    void loadAtTheBitRate();
};

void TestBusHealth::statusNumbers_data() {
    QTest::addColumn<quint32>("status");
    QTest::addColumn<State>("fromRead"); // stateOfBits
    QTest::addColumn<State>("wholeBus"); // stateOfStatus
    // An empty optional means "nothing said about the bus" and is distinct from BusState::Normal.
    const State none;
    // The one row where the two columns differ: zero bits say nothing to stateOfBits, while
    // stateOfStatus takes the same zero as a normal bus.
    QTest::newRow("ok") << PCAN_ERROR_OK << none << State(BusState::Normal);
    QTest::newRow("light") << PCAN_ERROR_BUSLIGHT << State(BusState::Warning)
                           << State(BusState::Warning);
    QTest::newRow("heavy") << PCAN_ERROR_BUSHEAVY << State(BusState::Warning)
                           << State(BusState::Warning);
    QTest::newRow("passive") << PCAN_ERROR_BUSPASSIVE << State(BusState::Passive)
                             << State(BusState::Passive);
    QTest::newRow("off") << PCAN_ERROR_BUSOFF << State(BusState::Off) << State(BusState::Off);
    // Several bus bits may be set at once; the most severe one decides, whatever else is set.
    QTest::newRow("off wins") << (PCAN_ERROR_BUSOFF | PCAN_ERROR_BUSPASSIVE | PCAN_ERROR_BUSHEAVY)
                              << State(BusState::Off) << State(BusState::Off);
    QTest::newRow("passive over warning") << (PCAN_ERROR_BUSPASSIVE | PCAN_ERROR_BUSLIGHT)
                                          << State(BusState::Passive) << State(BusState::Passive);
    QTest::newRow("empty queue with a warning")
        << (PCAN_ERROR_QRCVEMPTY | PCAN_ERROR_BUSLIGHT) << State(BusState::Warning)
        << State(BusState::Warning);
    // The status is not zero yet holds no bus bit, so stateOfStatus may not conclude Normal merely
    // from the absence of bus bits.
    QTest::newRow("queue overrun: no bus state") << PCAN_ERROR_QOVERRUN << none << none;
    QTest::newRow("adapter fault: no bus state") << PCAN_ERROR_ILLHW << none << none;
}

void TestBusHealth::statusNumbers() {
    QFETCH(quint32, status);
    QFETCH(State, fromRead);
    QFETCH(State, wholeBus);
    QCOMPARE(BusHealth::stateOfBits(status), fromRead);
    QCOMPARE(BusHealth::stateOfStatus(status), wholeBus);
}

void TestBusHealth::records_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<State>("state");
    using K = CanFrame::Kind;
    const auto bytes = [](const char *hex) { return QByteArray::fromHex(hex); };
    QTest::newRow("status ok") << record(K::Status, bytes("00000000")) << State(BusState::Normal);
    // The four bytes are one number, highest byte first: 00 00 00 10 is 0x10, PCAN_ERROR_BUSOFF.
    // Read the other way round it would be 0x10000000 and the state would be lost.
    QTest::newRow("status bus-off, big-endian")
        << record(K::Status, bytes("00000010")) << State(BusState::Off);
    QTest::newRow("status passive")
        << record(K::Status, bytes("00040000")) << State(BusState::Passive);
    // Two zero bytes must not be padded to a zero status, which would read as Normal.
    QTest::newRow("status cut short") << record(K::Status, bytes("0000")) << State();
    // In an error record byte 2 counts receive errors and byte 3 transmit errors. The rows sit on
    // the limits: 0x5F (95) is normal, 0x60 (96) warns, 0x7F (127) still warns, 0x80 (128) is
    // passive.
    QTest::newRow("errors below warning")
        << record(K::Error, bytes("00005F00")) << State(BusState::Normal);
    QTest::newRow("receive errors warn")
        << record(K::Error, bytes("00006000")) << State(BusState::Warning);
    QTest::newRow("transmit errors warn")
        << record(K::Error, bytes("0000007F")) << State(BusState::Warning);
    QTest::newRow("transmit errors passive")
        << record(K::Error, bytes("00000080")) << State(BusState::Passive);
    QTest::newRow("error frame cut short") << record(K::Error, bytes("0000")) << State();
    // The same bytes as the bus-off record above: the kind must be checked before the data is
    // read.
    QTest::newRow("a data frame says nothing") << record(K::Data, bytes("00000010")) << State();
    QTest::newRow("a remote frame says nothing") << record(K::Remote, QByteArray()) << State();
}

void TestBusHealth::records() {
    QFETCH(CanFrame, frame);
    QFETCH(State, state);
    QCOMPARE(BusHealth::stateOfRecord(frame), state);
}

void TestBusHealth::texts() {
    QCOMPARE(BusHealth::text(BusState::Normal), QStringLiteral("总线正常"));
    QCOMPARE(BusHealth::text(BusState::Warning), QStringLiteral("总线告警"));
    QCOMPARE(BusHealth::text(BusState::Passive), QStringLiteral("总线被动"));
    QCOMPARE(BusHealth::text(BusState::Off), QStringLiteral("总线关闭"));
}

// Exact where the bits are known by hand; elsewhere between the frame's
// unstuffed length and the most stuffing its stuffable bits allow.
void TestBusHealth::frameBits_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("least");
    QTest::addColumn<int>("most");
    // 34 zero bits (the CRC of zeros is zero): a stuff bit after each five.
    QTest::newRow("id 0, no data: 34 + 6 stuff + 13")
        << 0u << false << false << QByteArray() << 53 << 53;
    // Start to CRC is 34 bits plus 64 of data, 98 in all; with the 13 unstuffed bits at the end
    // that makes 111. At most one stuff bit follows the first five bits and then each further
    // four: 97 / 4 = 24, hence 135.
    QTest::newRow("8 bytes, standard")
        << 0x781u << false << false << QByteArray::fromHex("021901020F000000") << 111 << 135;
    // The 14 are certain: two stuff bits in the 11 ones of the identifier and twelve in the 64
    // ones of data.
    QTest::newRow("8 bytes of ones")
        << 0x7FFu << false << false << QByteArray(8, char(0xFF)) << 111 + 14 << 135;
    // The longer header gives 54 + 64 = 118 stuffable bits: 118 + 13 = 131, and 117 / 4 = 29 more
    // at most.
    QTest::newRow("8 bytes, extended")
        << 0x1ABCDEF0u << true << false << QByteArray::fromHex("0102030405060708") << 131 << 160;
    // The eight bytes must not be counted: 34 + 13 = 47, and 33 / 4 = 8 stuff bits at most.
    QTest::newRow("remote sends no data")
        << 0x781u << false << true << QByteArray(8, char(0x55)) << 47 << 55;
}

void TestBusHealth::frameBits() {
    QFETCH(uint, id);
    QFETCH(bool, extended);
    QFETCH(bool, remote);
    QFETCH(QByteArray, data);
    QFETCH(int, least);
    QFETCH(int, most);
    const int dlc = remote ? 0 : int(data.size());
    const int bits = BusLoad::frameBits(id, extended, remote, dlc, data);
    QVERIFY2(bits >= least && bits <= most, qPrintable(QString::number(bits)));
}

namespace {

// The frame bit by bit, as the standard draws it: the CRC and stuffing
// taken one bit at a time.
int bitByBit(uint32_t id, bool extended, bool remote, const QByteArray &data) {
    QList<bool> bits;
    // Appends the lowest width bits of value, highest first, the order in which CAN sends them.
    const auto put = [&](uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bits.append((value >> i) & 1u);
    };
    put(0, 1);
    // The extended header sends the upper 11 identifier bits, two recessive bits (SRR, IDE), the
    // lower 18, then RTR and two reserved bits. The standard one sends 11 bits, RTR, and two zeros
    // for IDE and the reserved bit.
    if (extended) {
        put(id >> 18, 11);
        put(3, 2);
        put(id & 0x3FFFF, 18);
        put(remote, 1);
        put(0, 2);
    } else {
        put(id, 11);
        put(remote, 1);
        put(0, 2);
    }
    // A remote frame still announces a length here, though no data follows.
    put(uint32_t(data.size()), 4);
    if (!remote)
        for (char byte : data)
            put(uint8_t(byte), 8);
    // CAN's CRC-15 runs over the unstuffed bits from the start bit on, so it must be finished
    // before its own 15 bits are appended.
    uint16_t crc = 0;
    for (bool bit : bits) {
        const bool next = bit != bool((crc >> 14) & 1);
        crc = uint16_t((crc << 1) & 0x7FFF) ^ (next ? 0x4599 : 0);
    }
    put(crc, 15);
    int stuffed = 0;
    int run = 0;
    // The start bit is zero, so beginning with true makes it open a run of 1.
    bool last = true;
    for (bool bit : bits) {
        run = bit == last ? run + 1 : 1;
        last = bit;
        if (run == 5) {
            ++stuffed;
            // The stuff bit is the opposite of the run it breaks and itself counts as the first
            // bit of the next run, so four more equal bits are enough for another one.
            last = !last;
            run = 1;
        }
    }
    // The 13 bits are never stuffed: CRC delimiter, acknowledge slot and delimiter, 7 of end of
    // frame and 3 of intermission.
    return int(bits.size()) + stuffed + 13;
}

} // namespace

void TestBusHealth::frameBitsAgreeWithTheBitByBitCount() {
    // A fixed seed repeats the same 20000 frames in each run, so a mismatch can be reproduced. The
    // draws below depend on their order.
    quint32 seed = 1;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 20000; ++i) {
        const bool extended = next() & 0x100;
        const bool remote = next() % 5 == 0;
        const uint32_t id = extended ? (next() >> 3) & 0x1FFFFFFF : (next() >> 8) & 0x7FF;
        QByteArray data(int(next() >> 8) % 9, '\0');
        for (char &byte : data) // zeros often, to stuff
            byte = (next() & 0x400) ? char(0) : char(next() >> 16);
        // Unlike in frameBits(), a remote frame passes its real length here, because bitByBit
        // writes it into the length field.
        const int dlc = int(data.size());
        QCOMPARE(BusLoad::frameBits(id, extended, remote, dlc, data),
                 bitByBit(id, extended, remote, data));
    }
}

void TestBusHealth::loadAtTheBitRate() {
    QCOMPARE(BusLoad::bitsPerSecond(PCAN_BAUD_1M), 1000000u);
    QCOMPARE(BusLoad::bitsPerSecond(PCAN_BAUD_500K), 500000u);
    QCOMPARE(BusLoad::bitsPerSecond(PCAN_BAUD_250K), 250000u);
    QCOMPARE(BusLoad::bitsPerSecond(PCAN_BAUD_125K), 125000u);
    // An unknown bit rate code gives 0, which percent() in turn answers with a load of 0.
    QCOMPARE(BusLoad::bitsPerSecond(0x1234), 0u);
    // Arguments are bits, milliseconds and bits per second: 1000000 bit/s over 1000 ms has room
    // for 1000000 bits, so 500000 are 50 %. The next row has room for 125000 and is full.
    QCOMPARE(BusLoad::percent(500000, 1000, 1000000), 50.0);
    QCOMPARE(BusLoad::percent(125000, 500, 250000), 100.0);
    // No elapsed time and no bit rate both leave a zero capacity; the answer is 0, not a division
    // by zero.
    QCOMPARE(BusLoad::percent(1000, 0, 1000000), 0.0);
    QCOMPARE(BusLoad::percent(1000, 1000, 0), 0.0);
}

QTEST_GUILESS_MAIN(TestBusHealth)
#include "tst_bushealth.moc"
