// The backup and restore steps without a clock or a bus: a small motor in
// the test answers each exchange the core asks for, by table, and time
// passes only as reply-timer expiries.
#include "configframes.h"
#include "configsessioncore.h"
#include "testbus.h"

#include <QTest>

#include <functional>
#include <map>

using Core = ConfigSessionCore;
using Event = ConfigSessionEvent;

namespace {

// Plays the shell and a motor around the core: every frame the core hands
// over is answered at once by `answer` (none: silence), every advanced PID
// task by `pid`. What the core reported is kept.
struct Driver {
    Core core;
    std::function<QByteArray(const QByteArray &)> answer;
    std::map<int, CanProtocol::AdvancedPIDParams> pidSets; // by loop
    QList<QByteArray> requests;                            // as handed over, in order
    QList<Event> reports;
    // Follows the core's start and stop actions; no real clock runs, so a test lets time pass only
    // through expire().
    bool timerArmed = false;
    QString pidFailure; // every advanced PID task ends so, when set

    // Recursive by way of deliver() and event(): an answer goes straight back into the core and
    // the actions it returns run before this loop moves on. One run(core.read(1)) thus plays a
    // whole session, and actions listed after a Send run only once the nested exchanges have
    // returned.
    void run(const Core::Actions &actions) {
        for (const Core::Action &a : actions) {
            switch (a.kind) {
            case Core::Action::Send:
                // All tests use motor 1, whose request identifier is 0x381. A failed compare
                // returns from run() alone, so the remaining actions are dropped while the test
                // function carries on, marked as failed.
                QCOMPARE(a.canId, 0x381u);
                deliver(a.data);
                break;
            case Core::Action::StartTimer:
                timerArmed = true;
                break;
            case Core::Action::StopTimer:
                timerArmed = false;
                break;
            case Core::Action::Emit:
                event(a.event);
                break;
            case Core::Action::Log:
                break;
            }
        }
    }

    // Plays the shell's part: an Enqueue is answered like a sent frame, and PID tasks finish at
    // once from pidSets. What is left, such as Differences and ReadDone, is kept for the test to
    // inspect.
    void event(const Event &e) {
        switch (e.kind) {
        case Event::Enqueue:
            deliver(e.data);
            return;
        case Event::ReadPid:
            requests << QByteArray("pid read ") + QByteArray::number(e.loop);
            // A loop never written gets a default entry from operator[], so reading it still
            // succeeds with a blank set unless pidFailure is set.
            run(core.pidFinished(e.loop, false, pidFailure.isEmpty(), pidSets[e.loop], pidFailure));
            return;
        case Event::WritePid:
            requests << QByteArray("pid write ") + QByteArray::number(e.loop);
            // Stored before the core hears of the success, because the core may read the loop back
            // within the very next call. pidFailure plays no part in writes.
            pidSets[e.loop] = e.params;
            run(core.pidFinished(e.loop, true, true, {}, QString()));
            return;
        default:
            reports << e;
            return;
        }
    }

    void deliver(const QByteArray &request) {
        // Noted before the answer is worked out and fed back, since the answer brings on further
        // requests; noted afterwards, the list would come out in reverse order.
        requests << request;
        const QByteArray reply = answer ? answer(request) : QByteArray();
        if (!reply.isEmpty())
            run(core.frame(0x781, reply));
    }

    // A timer still armed once the core waits: its time is up.
    void expire() {
        QVERIFY(timerArmed);
        // Cleared before the core is told, so that a StartTimer among the actions it returns is
        // not wiped out.
        timerArmed = false;
        run(core.expired(ConfigTimer::Reply));
    }
};

// A motor that keeps every written group and answers every read of it.
struct TableMotor {
    // Raw protocol words by function code, e.g. 815 and 8149 under 0x22 for about 10 rad/s and 100
    // rad/s². A code without an entry, such as the saves 0xCB, 0x25 and 0x26, gets a bare status
    // answer.
    std::map<uint8_t, QList<quint64>> held{
        {0x19, {1, 2, 0, 15}}, {0x01, {1}},         {0x58, {7}},       {0x59, {100000}},
        {0x5A, {3500}},        {0x5C, {400}},       {0x5D, {9000}},    {0xB0, {16, 1, 0}},
        {0x21, {2048, 2048}},  {0x22, {815, 8149}}, {0xBE, {3141590}}, {0xAA, {100, 500}},
        {0xBC, {0, 0, 0}}};
    // Zero matches no code in the table, so by default every group held is answered.
    uint8_t refuse = 0; // answers this code with failure status
    uint16_t clamp = 0; // keeps torque limits to this many at most, when set

    QByteArray answer(const QByteArray &request) {
        const uint8_t type = uint8_t(request.at(0)), func = uint8_t(request.at(1));
        QByteArray reply(8, '\0');
        reply[0] = char(func == refuse ? 0x03 : 0x02);
        reply[1] = char(func);
        // The codes 0x58 to 0x5D are read with 0x01 in the first byte, not 0x00, so the type alone
        // would take them for writes.
        const bool read = type == 0x00 || (func >= 0x58 && func <= 0x5D);
        // Leaves before anything is stored, so a refused write keeps the old words.
        if (func == refuse || !held.count(func))
            return reply; // the saves answer bare
        if (!read) {
            held[func] = wordsOf(func, request);
            // The write is still acknowledged as successful; only a read-back reveals the smaller
            // value. With a clamp of 4095, {5000, 4000} is kept as {4095, 4000}.
            if (func == 0x21 && clamp)
                for (quint64 &w : held[func])
                    w = std::min<quint64>(w, clamp);
            return reply;
        }
        return frameOf(func, held[func]);
    }

    // The result of decodeRead is dereferenced unchecked, so the write must be a full frame of a
    // group that decodeRead knows.
    static QList<quint64> wordsOf(uint8_t func, const QByteArray &write) {
        // The write carries its words where the read's answer does.
        QByteArray asAnswer = write;
        // 0x02 is the success status a read's answer opens with; a write has its own type byte
        // there.
        asAnswer[0] = 0x02;
        return *ConfigFrames::decodeRead(func, asAnswer);
    }

    // Builds the answer from the group's write frame, which has the words in the same places, and
    // then puts the answer's status in front. An empty frame from writeRequest marks a group that
    // has no write.
    static QByteArray frameOf(uint8_t func, const QList<quint64> &w) {
        QByteArray f = ConfigFrames::writeRequest(func, w);
        if (f.isEmpty()) { // the groups for the record: bytes 2.. as the codec reads them
            f = QByteArray(8, '\0');
            // Three layouts: four single bytes for 0x19, a big-endian 32-bit word for values above
            // 255, else one byte. 100000 becomes 00 01 86 A0, and 7 becomes 07. The width follows
            // the value, so a 32-bit group in the table must hold more than 255, as 3500, 400 and
            // 9000 do.
            if (func == 0x19)
                for (int i = 0; i < 4; ++i)
                    f[2 + i] = char(w.at(i));
            else if (w.at(0) > 0xFF)
                for (int i = 0; i < 4; ++i)
                    f[2 + i] = char(w.at(0) >> (24 - 8 * i));
            else
                f[2] = char(w.at(0));
        }
        f[0] = 0x02;
        // Needed for the frames built from zeros above, which have no function code yet.
        f[1] = char(func);
        return f;
    }
};

} // namespace

// Each test makes its own Driver, and its own TableMotor where it needs one, so nothing carries
// over between tests.
class TestConfigSessionCore : public QObject {
    Q_OBJECT

private slots:
    void readAsksEachGroupOnceInOrder() {
        TableMotor motor;
        Driver d;
        d.answer = [&](const QByteArray &r) { return motor.answer(r); };
        d.run(d.core.read(1));
        QCOMPARE(d.reports.size(), 1);
        const Event done = d.reports.first();
        QCOMPARE(done.kind, Event::ReadDone);
        QVERIFY(done.ok);
        // The outer parentheses keep the macro from splitting the braced list at its commas. The
        // five words come from five exchanges, 0x58 to 0x5D without 0x5B.
        QCOMPARE(done.config.raws("basic"), (QList<quint64>{7, 100000, 3500, 400, 9000}));
        QCOMPARE(done.config.raws("maxVelocity"), QList<quint64>{3141590});
        // Thirteen function codes in the motor's table plus three advanced PID loops.
        QCOMPARE(d.requests.size(), 16);
        QCOMPARE(d.requests.first(), hexBytes("00 19 00 00 00 00 00 00"));
        QCOMPARE(d.requests.at(2), hexBytes("01 58 00 00 00 00 00 00"));
        // Eight frames come first: 0x19, 0x01, the five of "basic" and 0xB0.
        QCOMPARE(d.requests.at(8), QByteArray("pid read 0"));
        QCOMPARE(d.requests.last(), hexBytes("00 BC 00 00 00 00 00 00"));
        QVERIFY(!d.core.isBusy());
        QVERIFY(!d.timerArmed);
    }

    // With no answer function set the motor is silent, so the core stays at its first request and
    // the test feeds it frames by hand. Three strays must not move it on; the fitting answer then
    // brings the second request.
    void onlyTheSelectedMotorsAnswerToThisCodeCounts() {
        Driver d;
        d.run(d.core.read(1));
        QCOMPARE(d.requests.size(), 1);
        d.run(d.core.frame(0x782, hexBytes("02 19 01 02 00 0F 00 00"))); // another motor
        d.run(d.core.frame(0x781, hexBytes("02 48")));                   // another code
        d.run(d.core.pidFinished(0, false, true, {}, QString()));        // nobody asked
        QCOMPARE(d.requests.size(), 1);
        d.run(d.core.frame(0x781, hexBytes("02 19 01 02 00 0F 00 00")));
        QCOMPARE(d.requests.size(), 2);
        QCOMPARE(d.requests.last(), hexBytes("00 01 00 00 00 00 00 00"));
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("answer"); // to the first read; empty: silence
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("says");
        // The empty answer is turned into a timer expiry by failures().
        QTest::newRow("silence") << QByteArray() << int(ConfigOutcome::NoReply) << "电机无应答";
        QTest::newRow("refused") << hexBytes("03 19") << int(ConfigOutcome::MotorFailed)
                                 << "电机返回失败状态";
        // Carries the success status but only two of the four version bytes, so the length has to
        // be checked apart from the status. It shares its outcome with a refusal; only the text
        // tells them apart.
        QTest::newRow("cut short")
            << hexBytes("02 19 01 02") << int(ConfigOutcome::MotorFailed) << "电机应答不完整";
    }

    void failures() {
        QFETCH(QByteArray, answer);
        QFETCH(int, outcome);
        QFETCH(QString, says);
        Driver d;
        d.run(d.core.read(1));
        if (answer.isEmpty())
            d.expire();
        else
            d.run(d.core.frame(0x781, answer));
        QCOMPARE(d.reports.size(), 1);
        QVERIFY(!d.reports.first().ok);
        QCOMPARE(int(d.reports.first().outcome), outcome);
        // The message has to name the step that failed as well as the cause.
        QVERIFY2(d.reports.first().message.contains(says) &&
                     d.reports.first().message.contains("读取 version"),
                 qPrintable(d.reports.first().message));
        QVERIFY(!d.core.isBusy());
        // Late answers find the core idle.
        d.run(d.core.frame(0x781, hexBytes("02 19 01 02 00 0F 00 00")));
        // Still one request: the core neither asked again after the failure nor took the late
        // answer as a cue to go on.
        QCOMPARE(d.requests.size(), 1);
    }

    void restoreWritesTheDifferingGroupsSavesAndVerifies() {
        TableMotor motor;
        Driver d;
        d.answer = [&](const QByteArray &r) { return motor.answer(r); };
        d.run(d.core.read(1));
        // Taking the report out empties the list, so the restore's own reports start at index 0.
        MotorConfig file = d.reports.takeFirst().config;
        QVERIFY(file.setRaw("maxVelocity", {500000}));
        QVERIFY(file.setRaw("unitPositionLoop", {800, 4, 307, 100, 0, 0, 100, 10, 20, 1}));
        // Drops the requests of the first read, so the indexes below count from the start of the
        // restore.
        d.requests.clear();
        d.run(d.core.restore(1, file, false));
        QCOMPARE(d.reports.size(), 2);
        QCOMPARE(d.reports.at(0).kind, Event::Differences);
        // One for maxVelocity and eight for unitPositionLoop; two of that loop's ten words equal
        // what the motor already holds.
        QCOMPARE(d.reports.at(0).diffs.size(), 9);
        QCOMPARE(d.reports.at(1).outcome, ConfigOutcome::Done);
        // The writable groups read (9 exchanges), the two writes, their saves
        // (0xCB, 0x25) in the order of the groups, the writable groups again.
        QCOMPARE(d.requests.size(), 9 + 2 + 2 + 9);
        QCOMPARE(d.requests.at(9), QByteArray("pid write 2"));
        // 500000 is 0x0007A120, sent high byte first. Indexes 0 to 8 are the reads, 9 and 10 the
        // writes, 11 and 12 the saves, and 13 to 21 the read-back.
        QCOMPARE(d.requests.at(10), hexBytes("01 BE 00 07 A1 20 00 00"));
        QCOMPARE(d.requests.at(11), hexBytes("01 CB 00 00 00 00 00 00"));
        QCOMPARE(d.requests.at(12), hexBytes("01 25 00 00 00 00 00 00"));
        // PidMode is the last of the ten words set above, so this shows the list reaching the
        // record's end.
        QCOMPARE(d.pidSets[2].PidMode, 1);
    }

    // The motor acknowledges the write but keeps 4095 in place of 5000, which only the read-back
    // can show. 4000 is under the clamp, so just the first word, "vs", is listed.
    void readBackThatDiffersIsVerifyFailed() {
        TableMotor motor;
        motor.clamp = 4095;
        Driver d;
        d.answer = [&](const QByteArray &r) { return motor.answer(r); };
        d.run(d.core.read(1));
        MotorConfig file = d.reports.takeFirst().config;
        QVERIFY(file.setRaw("torqueLimit", {5000, 4000}));
        d.run(d.core.restore(1, file, false));
        QCOMPARE(d.reports.last().outcome, ConfigOutcome::VerifyFailed);
        QCOMPARE(d.reports.last().mismatched, QStringList{"torqueLimit.vs"});
    }

    void dryRunAndNothingToDoWriteNothing() {
        TableMotor motor;
        Driver d;
        d.answer = [&](const QByteArray &r) { return motor.answer(r); };
        d.run(d.core.read(1));
        MotorConfig file = d.reports.takeFirst().config;
        d.requests.clear();
        // The file equals the motor's state, so after the nine reads there is nothing to write,
        // save or read back.
        d.run(d.core.restore(1, file, false));
        QCOMPARE(d.reports.last().outcome, ConfigOutcome::Done);
        QVERIFY(d.reports.at(0).diffs.isEmpty());
        QVERIFY(file.setRaw("slidingMode", {1, 2}));
        // The file now differs in slidingMode, {1, 2} against {100, 500}, but the third argument
        // asks for a dry run.
        d.run(d.core.restore(1, file, true));
        QCOMPARE(d.reports.last().outcome, ConfigOutcome::Done);
        QCOMPARE(d.requests.size(), 18); // two reads, no write
        for (const QByteArray &r : d.requests)
            QVERIFY(!r.startsWith(hexBytes("01 AA")));
    }

    // The torque limit write itself is accepted; its save 0x26 is what fails. The core must end
    // there, name the code in its message and skip the read-back.
    void refusedSaveStopsTheRestore() {
        TableMotor motor;
        motor.refuse = 0x26;
        Driver d;
        d.answer = [&](const QByteArray &r) { return motor.answer(r); };
        d.run(d.core.read(1));
        MotorConfig file = d.reports.takeFirst().config;
        QVERIFY(file.setRaw("torqueLimit", {100, 100}));
        d.run(d.core.restore(1, file, false));
        QCOMPARE(d.reports.last().outcome, ConfigOutcome::MotorFailed);
        QVERIFY2(d.reports.last().message.contains("0x26"), qPrintable(d.reports.last().message));
        QCOMPARE(d.requests.last(), hexBytes("01 26 00 00 00 00 00 00")); // no read-back
    }

    void failedPidTaskTellsSilenceFromRefusal_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("outcome");
        // The rows differ only in the message handed to pidFinished, so the core has to tell
        // silence from refusal by that text. A change of the wording on the task's side would turn
        // a timeout into the wrong outcome.
        QTest::newRow("timed out") << "电机断联或响应超时" << int(ConfigOutcome::NoReply);
        QTest::newRow("refused") << "电机返回失败状态" << int(ConfigOutcome::MotorFailed);
    }

    void failedPidTaskTellsSilenceFromRefusal() {
        QFETCH(QString, message);
        QFETCH(int, outcome);
        TableMotor motor;
        Driver d;
        d.answer = [&](const QByteArray &r) { return motor.answer(r); };
        d.pidFailure = message;
        // The first eight exchanges succeed; loop 0 is the first to fail, which is why the message
        // must name velocityLoop.
        d.run(d.core.read(1));
        QCOMPARE(int(d.reports.last().outcome), outcome);
        QVERIFY2(d.reports.last().message.contains(message) &&
                     d.reports.last().message.contains("velocityLoop"),
                 qPrintable(d.reports.last().message));
    }

    void malformedFileSendsNothing() {
        Driver d;
        MotorConfig file = MotorConfig::blank();
        // One field short in a single group is enough: the shape of the file is checked before the
        // first read goes out, and the core stays free for another session.
        file.groups[3].fields.removeLast();
        d.run(d.core.restore(1, file, false));
        QCOMPARE(d.reports.size(), 1);
        QCOMPARE(d.reports.first().outcome, ConfigOutcome::BadFile);
        QVERIFY(d.requests.isEmpty());
        QVERIFY(!d.core.isBusy());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source and
// not in a header.
QTEST_GUILESS_MAIN(TestConfigSessionCore)
#include "tst_configsessioncore.moc"
