// The production calibration's frames and the service requests, byte by byte.
#include "calibrationcodec.h"
#include "servicerequests.h"
#include "testbus.h"

#include <QTest>

#include <limits>

// Pins the byte layout of the calibration replies and the service requests by calling the codec
// functions directly, with no bus, window or event loop. The larger cases are tables: a _data slot
// fills rows and the slot of the same name runs once per row, fetching columns by name, so names
// and types must agree in both. Frames are written as hex strings, with multi-byte numbers
// big-endian. The item board and the run carry state from call to call, so their tests depend on
// the order of the calls.
class TestCalibrationCodec : public QObject {
    Q_OBJECT

private slots:
    // Each row: the replies (state and item code), then the five items'
    // states and how many are done.
    void itemBoard_data() {
        using S = CalibCodec::ItemBoard::State;
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QList<S>>("states");
        QTest::addColumn<int>("done");
        // Byte 0 carries the state and byte 2 the item; the other payload bytes stay zero because
        // the board goes by state and item.
        const auto reply = [](int state, int item) {
            QByteArray d = hexBytes("00 34 00 00 00 00 00 00");
            d[0] = char(state);
            d[2] = char(item);
            return d;
        };
        const S w = S::Waiting, r = S::Running, p = S::Passed, f = S::Failed;
        QTest::newRow("accepted") << QList<QByteArray>{reply(2, 0)} << false
                                  << QList<S>{w, w, w, w, w} << 0;
        // Nothing in this row reports a pass: the first item counts as passed because the next one
        // started. The running item is not yet done, so the count is 1.
        QTest::newRow("second item runs")
            << QList<QByteArray>{reply(2, 0), reply(3, 2), reply(3, 3)} << false
            << QList<S>{p, r, w, w, w} << 1;
        // Item codes have gaps: 2, 3, 5 and 9 are the first, second, third and fifth entry.
        // Jumping from 2 to 5 leaves the second waiting, and the success reply with item 9 passes
        // both the running third entry and the fifth, which makes three done.
        QTest::newRow("a skipped item stays untested")
            << QList<QByteArray>{reply(3, 2), reply(3, 5), reply(4, 9)} << false
            << QList<S>{p, w, p, w, p} << 3;
        // A failed item is finished too: one passed and one failed give 2.
        QTest::newRow("failure names its item")
            << QList<QByteArray>{reply(3, 2), reply(5, 3)} << false << QList<S>{p, f, w, w, w} << 2;
        // Code 7 matches no entry of the board, so the failure falls to the item that was running.
        QTest::newRow("failure naming none fails the running one")
            << QList<QByteArray>{reply(3, 2), reply(5, 7)} << false << QList<S>{f, w, w, w, w} << 1;
        // After the first item starts, a seven-byte frame, state 7 and function code 0x35 must
        // each be ignored. Had the short frame been taken, the first item would show as passed and
        // the second as running.
        QTest::newRow("short, foreign and unknown states change nothing")
            << QList<QByteArray>{reply(3, 2), reply(3, 3).left(7), reply(7, 3),
                                 hexBytes("03 35 03 00 00 00 00 00")}
            << false << QList<S>{r, w, w, w, w} << 0;
        QTest::newRow("stopped while running") << QList<QByteArray>{reply(3, 2), reply(3, 3)}
                                               << true << QList<S>{p, S::Interrupted, w, w, w} << 1;
    }

    void itemBoard() {
        using S = CalibCodec::ItemBoard::State;
        QFETCH(QList<QByteArray>, replies);
        QFETCH(bool, interrupted);
        QFETCH(QList<S>, states);
        QFETCH(int, done);
        CalibCodec::ItemBoard board;
        // Replies go in as they would arrive, and interrupt() comes last because it acts on the
        // item they left running.
        for (const QByteArray &r : std::as_const(replies))
            board.apply(r);
        if (interrupted)
            board.interrupt();
        // Copied into a list, the states are compared by length as well, so the board must hold
        // exactly five.
        QCOMPARE(QList<S>(std::begin(board.states), std::end(board.states)), states);
        QCOMPARE(board.done(), done);
    }

    void startCommandAndSerial() {
        QCOMPARE(CalibCodec::startCommand(), hexBytes("01 34 00 00 00 00 00 00"));
        // Month, day and count are packed from the top down: 12 is 0x0c, 31 is 0x1f and 65535
        // fills the low sixteen bits.
        QCOMPARE(CalibCodec::serialWord(12, 31, 65535), 0x0c1fffffu);
        // The word is 0x01010001; QString::number does not pad, so the text loses its leading
        // zero.
        QCOMPARE(QString::number(CalibCodec::serialWord(1, 1, 1), 16), QStringLiteral("1010001"));
    }

    void progress_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("ends");
        // The main encoder angle is 24 bits wide, in bytes 3 to 5: 00 10 20 is 4128.
        QTest::newRow("angle") << hexBytes("03 34 05 00 10 20 00 00") << "标定进行中"
                               << "角度线性化"
                               << "主编码器角度=4128" << false;
        // Three 12-bit currents are packed without gaps from byte 3: 0x123 is 291, 0x456 is 1110
        // and 0x789 is 1929. The last half byte, A, belongs to none of them.
        QTest::newRow("phase currents") << hexBytes("03 34 03 12 34 56 78 9A") << "标定进行中"
                                        << "相序辨识"
                                        << "Ia=291, Ib=1110, Ic=1929" << false;
        // Item 9 shares the packing of item 3, here at the 12-bit maximum 0xFFF. State 4 is what
        // makes the reply end the run.
        QTest::newRow("identification currents")
            << hexBytes("04 34 09 FF FF FF FF FF") << "标定成功"
            << "参数辨识"
            << "Ia=4095, Ib=4095, Ic=4095" << true;
        // This angle lies in the last three bytes instead: 01 02 03 is 66051, and the FF FF before
        // it must not leak in.
        QTest::newRow("extended encoder") << hexBytes("02 34 06 FF FF 01 02 03") << "接受指令"
                                          << "扩展编码器线性化"
                                          << "扩展编码器角度=66051" << false;
        // Faults count from bit 0 of each byte: 05 sets bits 0 and 2, phases A and C, and 02 in
        // the next byte is bit 1, encoder noise.
        QTest::newRow("faults") << hexBytes("03 34 02 05 02 00 00 00") << "标定进行中"
                                << "硬件检测"
                                << "A相电流传感器幅值错误; C相电流传感器幅值错误; 编码器噪声错误"
                                << false;
        QTest::newRow("no fault") << hexBytes("03 34 02 00 00 00 00 00") << "标定进行中"
                                  << "硬件检测"
                                  << "无错误" << false;
        // C0 sets bits 6 and 7 of the second byte, which name no fault, so a failed state can
        // still come with the no-fault text.
        QTest::newRow("unused fault bits") << hexBytes("05 34 02 00 C0 00 00 00") << "标定失败"
                                           << "硬件检测"
                                           << "无错误" << true;
        // An item with no layout of its own shows its payload raw. The label counts bytes from
        // one, so data4-8 means indexes 3 to 7.
        QTest::newRow("unknown item") << hexBytes("03 34 07 01 02 03 0A FF") << "标定进行中"
                                      << "未知项"
                                      << "data4-8: 01 02 03 0a ff" << false;
        // The low bits of 0x85 equal the failure state 5, but the whole byte counts: the state is
        // unknown and does not end the run.
        QTest::newRow("unknown state, waiting") << hexBytes("85 34 00 00 00 00 00 00") << "未知状态"
                                                << "等待中"
                                                << "data4-8: 00 00 00 00 00" << false;
        QTest::newRow("item above nine") << hexBytes("03 34 0A 00 00 00 00 00") << "标定进行中"
                                         << "未知项"
                                         << "data4-8: 00 00 00 00 00" << false;
    }
    void progress() {
        QFETCH(QByteArray, data);
        QFETCH(QString, state);
        QFETCH(QString, item);
        QFETCH(QString, detail);
        QFETCH(bool, ends);
        // Rows with an unknown state or item must pass here too: they are still progress replies,
        // only with fallback texts.
        QVERIFY(CalibCodec::isProgressReply(data));
        const CalibCodec::Progress p = CalibCodec::decodeProgress(data);
        QCOMPARE(p.stateText, state);
        QCOMPARE(p.itemText, item);
        QCOMPARE(p.detailText, detail);
        QCOMPARE(p.ends(), ends);
    }

    // A frame too short for a progress reply still decodes without reading
    // past it: the missing bytes read as zeros.
    void shortFrameReadsMissingBytesAsZero() {
        QCOMPARE(CalibCodec::decodeProgress(hexBytes("03 34 07")).detailText,
                 QStringLiteral("data4-8: 00 00 00 00 00"));
        // The one payload byte present is the top byte of the 24-bit angle, so the value is
        // 0x120000, or 1179648.
        QCOMPARE(CalibCodec::decodeProgress(hexBytes("03 34 05 12")).detailText,
                 QStringLiteral("主编码器角度=1179648"));
        QCOMPARE(CalibCodec::decodeProgress(QByteArray()).stateText, QStringLiteral("未知状态"));
    }

    void everyFaultInOrder() {
        // With all bits set, the eight faults of the first byte come before the six of the second,
        // 14 in all; its two upper bits add nothing.
        const QStringList all = CalibCodec::hardwareFaults(0xFF, 0xFF).split(QStringLiteral("; "));
        QCOMPARE(all.size(), 14);
        QCOMPARE(all.first(), QStringLiteral("A相电流传感器幅值错误"));
        // Indexes 7 and 8 straddle the byte boundary: bit 7 of the first byte, then bit 0 of the
        // second.
        QCOMPARE(all.at(7), QStringLiteral("绕组温度传感器信号错误"));
        QCOMPARE(all.at(8), QStringLiteral("编码器错误"));
        QCOMPARE(all.last(), QStringLiteral("霍尔b传感器错误"));
    }

    void runAcceptsOnlyItsReplies() {
        CalibCodec::Run run;
        const QByteArray reply = hexBytes("03 34 00 00 00 00 00 00");
        QVERIFY(!run.accepts(0x781, reply, 0x781)); // no run
        // The arguments are product code, month, day, count and the start time in milliseconds.
        // The product code does not enter the serial checked next.
        run.start(1, 12, 31, 65535, 1000);
        QCOMPARE(run.serial, 0x0c1fffffu);
        QVERIFY(run.accepts(0x781, reply, 0x781));
        QVERIFY(!run.accepts(0x782, reply, 0x781));
        QVERIFY(!run.accepts(0x781, reply.left(7), 0x781));
        QVERIFY(!run.accepts(0x781, hexBytes("03 35 00 00 00 00 00 00"), 0x781));
        // Silence is measured from the start until a reply comes. At 4000 exactly 3000 ms have
        // passed, which is still allowed; one more millisecond is too long.
        QVERIFY(!run.silentTooLong(4000));
        QVERIFY(run.silentTooLong(4001));
        // A stopped run is never overdue, however late the clock.
        run.running = false;
        QVERIFY(!run.silentTooLong(9000));
    }

    void serviceRequests_data() {
        using namespace ServiceRequests;
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero calibration")
            << zeroCalibration(4000, 500) << hexBytes("01 32 00 00 0F A0 01 F4");
        QTest::newRow("gear aging") << gearAging() << hexBytes("01 35 00 00 00 00 00 00");
        QTest::newRow("variable PID read")
            << variablePidRead() << hexBytes("00 BC 00 00 00 00 00 00");
        // The limits share one word of 8, 8 and 15 bits. 10 shifted left by 23 is 0x05000000, 200
        // shifted by 15 is 0x00640000, and 1000 is 0x3E8, together 05 64 03 E8; the odd shifts
        // make the first two bytes look halved.
        QTest::newRow("variable PID write")
            << variablePidWrite(10, 200, 1000) << hexBytes("01 BC 05 64 03 E8 00 00");
        // Cut to eight bits, 0x10A is 10 and 0x1C8 is 200, so the frame equals the one above and
        // neither spills into its neighbour.
        QTest::newRow("input limits lose their upper bits")
            << variablePidWrite(0x10A, 0x1C8, 1000) << hexBytes("01 BC 05 64 03 E8 00 00");
        QTest::newRow("output limit loses bit 15")
            << variablePidWrite(0, 0, 0xFFFF) << hexBytes("01 BC 00 00 7F FF 00 00");
        QTest::newRow("sliding-mode read")
            << slidingModeRead() << hexBytes("00 AA 00 00 00 00 00 00");
        QTest::newRow("sliding-mode write")
            << slidingModeWrite(100, 500) << hexBytes("01 AA 00 64 01 F4 00 00");
        // The function code is 0x80 plus the filter index. Dereferencing the optional needs an
        // index from 0 to 4, as in these rows.
        QTest::newRow("filter 1") << *filterConfig(0, 2, 300, 50, 2.5f)
                                  << hexBytes("01 80 02 01 2C 00 32 02");
        QTest::newRow("filter 4 scales As")
            << *filterConfig(3, 1, 0x1234, 0xABCD, 2.5f) << hexBytes("01 83 01 12 34 AB CD 0A");
        QTest::newRow("filter 5") << *filterConfig(4, 0, 0, 0, 2.9f)
                                  << hexBytes("01 84 00 00 00 00 00 02");
        QTest::newRow("filter count") << filterCount(3) << hexBytes("01 85 03 00 00 00 00 00");
        QTest::newRow("sweep configuration")
            << sweepConfig(10, 5, 500, 100) << hexBytes("01 50 0A 05 01 F4 00 64");
        QTest::newRow("sweep start")
            << sweepStart(300, 1, 2, 4) << hexBytes("01 51 01 2C 01 02 04 00");
    }
    void serviceRequests() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, bytes);
        QCOMPARE(frame.toHex(' '), bytes.toHex(' '));
    }

    void variablePidWordKeepsBit31Clear() {
        // The three fields fill 8 + 8 + 15 = 31 bits, which leaves the top bit clear even with
        // every input at its maximum.
        QCOMPARE(ServiceRequests::variablePidWord(0xFFFF, 0xFFFF, 0xFFFF), 0x7FFFFFFFu);
    }

    // The answer to a read carries the word a write sends: 10/200/1000 is 05 64 03 E8.
    void variablePidReply_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("kind"); // -1 none, 0 failure, 1 success
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("read answer")
            << hexBytes("02 BC 05 64 03 E8 00 00") << 1 << QList<int>{10, 200, 1000};
        // Six bytes are enough, since the word ends at byte 5.
        QTest::newRow("widest word")
            << hexBytes("02 BC 7F FF FF FF") << 1 << QList<int>{255, 255, 32767};
        QTest::newRow("acknowledgement too short for values")
            << hexBytes("02 BC 05") << 1 << QList<int>{};
        // The payload is a valid word, but a refusal must not hand out values.
        QTest::newRow("refused") << hexBytes("03 BC 05 64 03 E8 00 00") << 0 << QList<int>{};
        QTest::newRow("another code") << hexBytes("02 AA 05 64 03 E8 00 00") << -1 << QList<int>{};
        QTest::newRow("one byte") << hexBytes("02") << -1 << QList<int>{};
    }

    void variablePidReply() {
        QFETCH(QByteArray, data);
        QFETCH(int, kind);
        QFETCH(QList<int>, values);
        const auto reply = ServiceRequests::variablePidReply(data);
        QCOMPARE(reply.has_value(), kind >= 0);
        if (!reply)
            return;
        QCOMPARE(reply->success, kind == 1);
        QList<int> got;
        // Without values the list stays empty, which is how the rows write a reply that carries
        // none.
        if (reply->values)
            got = {reply->values->indownlmt, reply->values->inuplmt, reply->values->outUplmt};
        QCOMPARE(got, values);
        // Encoding the decoded values must give back bytes 2 to 5, so reading and writing cannot
        // drift apart.
        if (!values.isEmpty())
            QCOMPARE(ServiceRequests::variablePidWrite(uint16_t(values[0]), uint16_t(values[1]),
                                                       uint16_t(values[2]))
                         .mid(2, 4),
                     data.mid(2, 4));
    }

    void filterAs_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("as");
        QTest::addColumn<int>("byte");
        QTest::newRow("fourth filter × 4") << 3 << 2.5f << 10;
        QTest::newRow("others truncate") << 0 << 2.5f << 2;
        // The fraction is cut, not floored: -2.7 becomes -2, or 0xFE, where flooring would give
        // 0xFD.
        QTest::newRow("toward zero") << 1 << -2.7f << 0xFE;
        QTest::newRow("top of the byte") << 2 << 127.9f << 0x7F;
        QTest::newRow("saturates above") << 2 << 300.0f << 0x7F;
        // The limit applies after the scaling: 32 × 4 is 128, one above the signed maximum, while
        // -32 × 4 is -128 and just fits.
        QTest::newRow("fourth saturates above") << 3 << 32.0f << 0x7F;
        QTest::newRow("fourth bottom") << 3 << -32.0f << 0x80;
        QTest::newRow("saturates below") << 4 << -300.0f << 0x80;
        QTest::newRow("infinity") << 0 << std::numeric_limits<float>::infinity() << 0x7F;
        // NaN compares false with both limits, so clamping alone would not catch it; it has to
        // come out as 0.
        QTest::newRow("NaN") << 3 << std::numeric_limits<float>::quiet_NaN() << 0;
    }
    void filterAs() {
        QFETCH(int, index);
        QFETCH(float, as);
        QFETCH(int, byte);
        QCOMPARE(int(ServiceRequests::filterAsByte(index, as)), byte);
    }

    // Index 5 would give function code 0x85, which is the filter count request, so an index
    // outside 0 to 4 must yield no frame at all.
    void filterIndexOutsideRangeBuildsNothing() {
        QVERIFY(!ServiceRequests::filterConfig(-1, 0, 0, 0, 1).has_value());
        QVERIFY(!ServiceRequests::filterConfig(5, 0, 0, 0, 1).has_value());
    }
};

// The functions under test need no application object, so none is created.
QTEST_APPLESS_MAIN(TestCalibrationCodec)
#include "tst_calibrationcodec.moc"
