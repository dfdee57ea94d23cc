// The watch over written commands on a virtual clock: which become due and
// when, and which reply answers which command.
#include "replywatch.h"
#include "testbus.h"

#include <QTest>

class TestReplyWatch : public QObject {
    Q_OBJECT

private slots:
    void dueAndAnswered_data();
    void dueAndAnswered();
};

// Steps: "w<dev>:<code>@t" writes the command at t, "r<dev>:<code>" answers it,
// "d@t" takes what is due at t; the codes of the commands taken, in order.
void TestReplyWatch::dueAndAnswered_data() {
    // `due` lists the commands reported as unanswered, and `left` is how many still wait after the
    // last step.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("due");
    QTest::addColumn<int>("left");
    QTest::newRow("due at one second, not before")
        << QStringList{"w1:48@0", "d@999", "d@1000"} << QStringList{"1:48"} << 0;
    QTest::newRow("answered in time")
        << QStringList{"w1:48@0", "r1:48", "d@5000"} << QStringList{} << 0;
    QTest::newRow("another motor's reply answers nothing")
        << QStringList{"w1:48@0", "r2:48", "d@1000"} << QStringList{"1:48"} << 0;
    QTest::newRow("another code answers nothing")
        << QStringList{"w1:48@0", "r1:49", "d@1000"} << QStringList{"1:48"} << 0;
    // One reply settles one command and not both of the same code: a single entry is still taken
    // by 1500.
    QTest::newRow("one reply, the older of two")
        << QStringList{"w1:48@0", "w1:48@500", "r1:48", "d@1000", "d@1500"} << QStringList{"1:48"}
        << 0;
    // The commands fall due at 1000 and 1300, so taking at 1200 yields the first and leaves the
    // second waiting.
    QTest::newRow("each in its turn")
        << QStringList{"w1:24@0", "w3:b0@300", "d@1200"} << QStringList{"1:24"} << 1;
}

// Plays the steps on a fresh watch. Time exists only as the number passed in, so nothing falls due
// until a "d" step asks.
void TestReplyWatch::dueAndAnswered() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, due);
    QFETCH(int, left);
    ReplyWatch watch;
    QStringList taken;
    for (const QString &step : std::as_const(steps)) {
        // For "w1:48@0" this is "1:48": the letter is dropped by mid(1) and the time cut off at
        // '@'. The device is then read as decimal and the code as hexadecimal.
        const QString what = step.mid(1).section(QLatin1Char('@'), 0, 0);
        const auto dev = uint8_t(what.section(QLatin1Char(':'), 0, 0).toUInt());
        const auto code = uint8_t(what.section(QLatin1Char(':'), 1, 1).toUInt(nullptr, 16));
        // An "r" step has no '@', so the section is empty and the time becomes 0, which the answer
        // branch does not use.
        const qint64 at = step.section(QLatin1Char('@'), 1, 1).toLongLong();
        if (step.startsWith(QLatin1Char('w'))) {
            QByteArray request = hexBytes("01 00 00 00 00 00 00 00");
            // The code goes in as the second byte of the request; the watch is given no separate
            // code and has to take it from there.
            request[1] = char(code);
            watch.expect(dev, 0x380u | dev, request, at);
            // An upper bound and not an equality, because an older command may still be waiting:
            // after a write at 500 the next deadline can be 1000 instead of 1500.
            QCOMPARE(watch.nextDeadline().value_or(-1) <= at + ReplyWatch::kLimitMs, true);
        } else if (step.startsWith(QLatin1Char('r'))) {
            watch.answered(dev, code);
        } else {
            for (const ReplyWatch::Entry &e : watch.takeDue(at)) {
                QCOMPARE(e.canId, 0x380u | e.devId);
                // Two lower-case hex digits with a leading zero, the spelling used in the table.
                taken << QStringLiteral("%1:%2").arg(e.devId).arg(e.func, 2, 16, QLatin1Char('0'));
            }
        }
    }
    QCOMPARE(taken, due);
    QCOMPARE(watch.waiting().size(), left);
    // A deadline must exist exactly while something is waiting, so a caller can use it to decide
    // whether a timer is needed.
    QCOMPARE(watch.nextDeadline().has_value(), left > 0);
}

QTEST_MAIN(TestReplyWatch)
#include "tst_replywatch.moc"
