// The motor's application and bootloader, frame by frame, without a bus.
#include "motorsim.h"
#include "testbus.h"

#include <QTest>

using motorsim::LoaderFaults;
using motorsim::MotorSim;
using motorsim::SimFrame;

namespace {
// The motor's replies to one request on 0x381, as "781#..." lines.
QStringList send(MotorSim &sim, const char *hex, quint32 id = 0x381) {
    // An empty list means the motor stayed silent, which the tests tell apart from a refusal. Both
    // the identifier and the bytes come out in lower-case hex, so expected lines must be lower
    // case too.
    QStringList out;
    for (const SimFrame &f : sim.handleFrame(SimFrame{id, hexBytes(hex)}))
        out << QStringLiteral("%1#%2").arg(f.id, 3, 16).arg(QString(f.data.toHex(' ')));
    return out;
}

// The index goes out high byte first around the FD code, while the four data bytes are reversed:
// group(1, "55 66 FF FF") gives 00 FD 00 01 FF FF 66 55. The loop reads raw[0] to raw[3], so the
// text must spell at least four bytes.
QByteArray group(quint32 index, const char *bytes) {
    const QByteArray raw = hexBytes(bytes);
    QByteArray frame(8, '\0');
    frame[0] = char(index >> 16);
    frame[1] = char(0xFD);
    frame[2] = char(index >> 8);
    frame[3] = char(index);
    for (int i = 0; i < 4; ++i)
        frame[7 - i] = raw[i];
    return frame;
}

QStringList sendGroup(MotorSim &sim, quint32 index, const char *bytes) {
    return send(sim, group(index, bytes).toHex(' ').constData());
}

// The last four bytes are the guard word. Changing just the final 3C to 00 is enough for the
// application to refuse the jump.
const char *kJump = "01 FF 00 00 A5 5A C3 3C";

// The jump comes first because the application refuses 01 FE. A motor already in the loader must
// accept the jump as well, since one test calls this again after the loader died. A failed
// QCOMPARE returns from this helper only, so the calling test runs on.
void toLoader(MotorSim &sim) {
    QCOMPARE(send(sim, kJump), QStringList{"781#02 ff 00 00 00 00 00 00"});
    QCOMPARE(send(sim, "01 FE 00 00 00 00 00 00"), QStringList{"781#02 fe 00 00 00 00 00 00"});
}
} // namespace

class TestSimBootloader : public QObject {
    Q_OBJECT

private slots:
    void applicationDemandsTheGuardWord();
    void groupsInOrderThenRestartIntoApplication();
    void resyncAskedOnce();
    void dyingLoaderIsFoundAgainInTheLoader();
    void stayingInLoader();
};

void TestSimBootloader::applicationDemandsTheGuardWord() {
    MotorSim sim({1});
    // The connection query is a read of 0x10: it changes no identifier.
    QCOMPARE(send(sim, "00 10 05 00 00 00 00 00"), QStringList{"781#02 10 01 5a 00 00 00 00"});
    QCOMPARE(send(sim, "01 FF 00 00 A5 5A C3 00"), QStringList{"781#03 ff 00 00 00 00 00 00"});
    QCOMPARE(send(sim, "01 FE 00 00 00 00 00 00").size(), 1); // the application refuses it
    QCOMPARE(send(sim, kJump), QStringList{"781#02 ff 00 00 00 00 00 00"});
    // The fourth byte tells who answers: 5a is the application, 3a the loader. The loader must
    // answer both this direct query and the seven-byte scan on 0x3FF.
    QCOMPARE(send(sim, "00 10 00 00 00 00 00 00"), QStringList{"781#02 10 01 3a 00 00 00 00"});
    QCOMPARE(send(sim, "00 10 00 00 00 00 00", 0x3FF), QStringList{"781#02 10 01 3a 00 00 00 00"});
    QVERIFY(send(sim, "00 19 00 00 00 00 00 00").isEmpty()); // no application in the loader
}

void TestSimBootloader::groupsInOrderThenRestartIntoApplication() {
    MotorSim sim({1});
    QByteArray written;
    int starts = 0;
    sim.motor(1)->bootloader().onApplicationStart = [&](const QByteArray &image) {
        written = image;
        ++starts;
    };
    toLoader(sim);
    QCOMPARE(sendGroup(sim, 0, "11 22 33 44"), QStringList{"781#02 fd 00 00 00 00 01 00"});
    // Byte 6 of the reply is the next index wanted. Index 2 skips ahead and the index 0 after it
    // is a repeat; both are refused with 03 while the wanted index stays 1.
    QCOMPARE(sendGroup(sim, 2, "99 99 99 99"), QStringList{"781#03 fd 00 00 00 00 01 00"});
    QCOMPARE(sendGroup(sim, 0, "11 22 33 44"), QStringList{"781#03 fd 00 00 00 00 01 00"});
    QCOMPARE(sendGroup(sim, 1, "55 66 FF FF"), QStringList{"781#02 fd 00 00 00 00 02 00"});
    QCOMPARE(send(sim, "01 FC 00 00 00 00 00 00"), QStringList{"781#02 fc 00 00 00 00 00 00"});
    QCOMPARE(send(sim, "01 FB 00 00 00 00 00 00"), QStringList{"781#02 fb 00 00 00 00 00 00"});
    // Restarting: silent on every identifier.
    sim.advance(0.5);
    QVERIFY(send(sim, "00 10 00 00 00 00 00", 0x3FF).isEmpty());
    QVERIFY(sim.statusFrames().isEmpty());
    QCOMPARE(starts, 0);
    // This makes 1.1 s since 01 FB. The restart has to end between 0.5 s and here, and the start
    // callback fires once in that stretch.
    sim.advance(0.6);
    QCOMPARE(send(sim, "00 10 00 00 00 00 00", 0x3FF), QStringList{"781#02 10 01 5a 00 00 00 00"});
    QCOMPARE(starts, 1);
    // The bytes are back in image order, although group() sent the first four as 44 33 22 11.
    // Neither refused group left a trace, and the closing FF FF is kept as data.
    QCOMPARE(written, hexBytes("11 22 33 44 55 66 FF FF"));
    // Erased on the next prepare.
    toLoader(sim);
    QCOMPARE(sim.motor(1)->bootloader().image(), QByteArray());
}

void TestSimBootloader::resyncAskedOnce() {
    MotorSim sim({1});
    LoaderFaults faults;
    // Group 2 is refused once with a request for group 1, so the sender steps back and repeats
    // both. The second group 2 must pass, or the transfer would never end.
    faults.resyncAt = 2;
    faults.resyncTo = 1;
    sim.motor(1)->bootloader().setFaults(faults);
    toLoader(sim);
    sendGroup(sim, 0, "00 00 00 00");
    sendGroup(sim, 1, "01 01 01 01");
    QCOMPARE(sendGroup(sim, 2, "02 02 02 02"), QStringList{"781#03 fd 00 00 00 00 01 00"});
    QCOMPARE(sendGroup(sim, 1, "01 01 01 01"), QStringList{"781#02 fd 00 00 00 00 02 00"});
    QCOMPARE(sendGroup(sim, 2, "02 02 02 02"), QStringList{"781#02 fd 00 00 00 00 03 00"});
    // Twelve bytes, not sixteen: the repeated group 1 takes the place of its first copy.
    QCOMPARE(sim.motor(1)->bootloader().image(), hexBytes("00 00 00 00 01 01 01 01 02 02 02 02"));
}

void TestSimBootloader::dyingLoaderIsFoundAgainInTheLoader() {
    MotorSim sim({1});
    LoaderFaults faults;
    // Group 0 is answered, then group 1 and its repeat meet silence. The connection query still
    // gets 3a, and after a new jump and prepare group 1 is accepted, so the fault strikes once.
    faults.dieAt = 1;
    sim.motor(1)->bootloader().setFaults(faults);
    toLoader(sim);
    QCOMPARE(sendGroup(sim, 0, "00 00 00 00").size(), 1);
    QVERIFY(sendGroup(sim, 1, "01 01 01 01").isEmpty());
    QVERIFY(sendGroup(sim, 1, "01 01 01 01").isEmpty());
    QCOMPARE(send(sim, "00 10 00 00 00 00 00 00"), QStringList{"781#02 10 01 3a 00 00 00 00"});
    toLoader(sim);
    QCOMPARE(sendGroup(sim, 0, "00 00 00 00").size(), 1);
    QCOMPARE(sendGroup(sim, 1, "01 01 01 01"), QStringList{"781#02 fd 00 00 00 00 02 00"});
}

void TestSimBootloader::stayingInLoader() {
    MotorSim sim({1});
    LoaderFaults faults;
    faults.stayInLoader = true;
    sim.motor(1)->bootloader().setFaults(faults);
    bool started = false;
    sim.motor(1)->bootloader().onApplicationStart = [&](const QByteArray &) { started = true; };
    toLoader(sim);
    sendGroup(sim, 0, "00 00 00 00");
    send(sim, "01 FC 00 00 00 00 00 00");
    send(sim, "01 FB 00 00 00 00 00 00");
    // A normal restart is over within 1.1 s, so 3a after 1.5 s means the loader stayed, not that
    // the motor is still restarting.
    sim.advance(1.5);
    QCOMPARE(send(sim, "00 10 00 00 00 00 00", 0x3FF), QStringList{"781#02 10 01 3a 00 00 00 00"});
    QVERIFY(!started);
}

QTEST_GUILESS_MAIN(TestSimBootloader)
#include "tst_simbootloader.moc"
