// The motor's side of the production calibration and the service requests,
// through the bus routing of MotorSim, without a bus.
#include "motorsim.h"
#include "simoptions.h"
#include "testbus.h"

#include <QTest>

using motorsim::MotorSim;
using motorsim::SimFrame;

namespace {
// Replies come back as a list from the call itself, each with its delay in milliseconds, so
// nothing here waits: a sequence spread over 1800 ms is checked at once.
QList<SimFrame> send(MotorSim &sim, quint32 id, const char *data) {
    return sim.handleFrame(SimFrame{id, hexBytes(data)});
}

// "delay: bytes" of each reply, from identifier 0x781.
QStringList described(const QList<SimFrame> &frames) {
    QStringList out;
    for (const SimFrame &f : frames) {
        // A reply from any other identifier adds a line of its own, which makes the list differ
        // from the expected one and shows the identifier in the failure output.
        if (f.id != 0x781)
            out << QStringLiteral("from %1").arg(f.id, 0, 16);
        out << QStringLiteral("%1: %2").arg(f.delayMs).arg(QString(f.data.toHex(' ')));
    }
    return out;
}
} // namespace

class TestSimServices : public QObject {
    Q_OBJECT

private slots:
    void calibrationSequence_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("replies");
        // The success and --calib-fail rows share these first six frames, 300 ms apart, and differ
        // in the closing frame at 1800 ms, where byte 0 is 04 or 05.
        const QStringList head = {"0: 02 34 00 00 00 00 00 00", "300: 03 34 02 00 00 00 00 00"};
        const QStringList middle = {"600: 03 34 03 80 08 02 7f e0", "900: 03 34 05 00 10 20 00 00",
                                    "1200: 03 34 06 00 00 01 23 45",
                                    "1500: 03 34 09 4b 04 a6 4b a0"};
        QTest::newRow("success") << QStringList()
                                 << head + middle + QStringList{"1800: 04 34 09 4b 04 a6 4b a0"};
        QTest::newRow("--calib-fail")
            << QStringList{"--calib-fail"}
            << head + middle + QStringList{"1800: 05 34 09 4b 04 a6 4b a0"};
        // The two hex fault bytes come back in bytes 3 and 4 of the frame at 300 ms. That frame
        // has status 05 and ends the sequence, so no frame follows at 600 ms or later.
        QTest::newRow("--calib-faults")
            << QStringList{"--calib-faults", "05,02"}
            << QStringList{"0: 02 34 00 00 00 00 00 00", "300: 05 34 02 05 02 00 00 00"};
    }
    void calibrationSequence() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, replies);
        motorsim::SimOptions options;
        QString message;
        QCOMPARE(
            motorsim::parseSimOptions(QStringList{"sim", "--ids", "1"} + args, options, message),
            motorsim::ParseOutcome::Run);
        MotorSim sim(options.ids);
        // Identifiers and calibration faults are all that is carried over from the parsed options,
        // so both calibration switches have to take effect through them.
        sim.motor(1)->services().setCalibrationFaults(options.calibrationFaults);
        // Motor 1 takes requests on 0x381 (0x380 + 1) and answers from 0x781 (0x780 + 1).
        QCOMPARE(described(send(sim, 0x381, "01 34 00 00 00 00 00 00")), replies);
    }

    void badFaultBytesAreRefused() {
        motorsim::SimOptions options;
        QString message;
        // 1FF is 511 and does not fit in one fault byte, so the whole option is refused, and the
        // message has to name it.
        QCOMPARE(motorsim::parseSimOptions({"sim", "--ids", "1", "--calib-faults", "1FF,0"},
                                           options, message),
                 motorsim::ParseOutcome::Error);
        QVERIFY(message.contains(QStringLiteral("--calib-faults")));
    }

    void serviceReplies() {
        MotorSim sim({1});
        QCOMPARE(described(send(sim, 0x381, "01 32 00 00 0F A0 01 F4")),
                 QStringList{"0: 02 32 00 00 0f a0 01 f4"});
        QCOMPARE(described(send(sim, 0x381, "01 35 00 00 00 00 00 00")),
                 QStringList{"0: 02 35 00 00 00 00 00 00"});
        // Codes 50 and 51 answer with 01 in byte 0, where the other codes in this test answer with
        // 02.
        QCOMPARE(described(send(sim, 0x381, "01 50 0A 05 01 F4 00 64")),
                 QStringList{"0: 01 50 00 00 00 00 00 00"});
        QCOMPARE(described(send(sim, 0x381, "01 51 01 2C 01 02 04 00")),
                 QStringList{"0: 01 51 00 00 00 00 00 00"});
        // Sliding mode: the write answers short, a read answers what was written.
        QCOMPARE(described(send(sim, 0x381, "01 AA 01 2C 03 E8 00 00")),
                 QStringList{"0: 02 aa 03"});
        // Byte 0 is 01 in a write and 00 in a read, so this asks for the value written just
        // before.
        QCOMPARE(described(send(sim, 0x381, "00 AA 00 00 00 00 00 00")),
                 QStringList{"0: 02 aa 01 2c 03 e8 00 00"});
        QCOMPARE(described(send(sim, 0x381, "01 BC 05 64 03 E8 00 00")),
                 QStringList{"0: 02 bc 00 00 00 00 00 00"});
        QCOMPARE(described(send(sim, 0x381, "00 BC 00 00 00 00 00 00")),
                 QStringList{"0: 02 bc 05 64 03 e8 00 00"});
        QCOMPARE(described(send(sim, 0x381, "01 83 01 01 2C 00 32 0A")),
                 QStringList{"0: 02 83 00 00 00 00 00 00"});
        // The reply to code 83 holds no data, so the stored bytes are looked up directly: filter 3
        // keeps bytes 2 to 7 of the request unchanged.
        QCOMPARE(sim.motor(1)->services().filter(3), hexBytes("01 01 2C 00 32 0A"));
        QCOMPARE(described(send(sim, 0x381, "01 85 03 00 00 00 00 00")),
                 QStringList{"0: 02 85 00 00 00 00 00 00"});
        QCOMPARE(sim.motor(1)->services().filterCount(), quint8(3));
    }

    void failingCodeAndShortRequest() {
        MotorSim sim({1});
        // A code marked as failing is answered with status 03 at once, and none of the later
        // calibration frames follow.
        sim.setFailing(0x34);
        QCOMPARE(described(send(sim, 0x381, "01 34 00 00 00 00 00 00")),
                 QStringList{"0: 03 34 00 00 00 00 00 00"});
        // Code 32 is not marked as failing. It is refused because the request has six bytes
        // instead of eight.
        QCOMPARE(described(send(sim, 0x381, "01 32 00 00 0F A0")),
                 QStringList{"0: 03 32 00 00 00 00 00 00"});
        QVERIFY(send(sim, 0x382, "01 34 00 00 00 00 00 00").isEmpty()); // no motor 2
    }
};

QTEST_APPLESS_MAIN(TestSimServices)
#include "tst_simservices.moc"
