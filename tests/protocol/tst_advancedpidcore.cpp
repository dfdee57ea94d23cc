// The advanced PID transaction's frames and steps, without a clock or a bus:
// request layouts, reply decoding, and the core's stage transitions driven
// by replies and timeouts.
#include "advancedpidcodec.h"
#include "advancedpidcore.h"
#include "coretimers.h"
#include "testbus.h"

#include <QTest>

using CanProtocol::AdvancedPIDParams;
using Action = AdvancedPIDCore::Action;

namespace {

// The three gains fall between the steps of the wire format, so a write made from this set starts
// with 00 01 00 00 00 01 and does not carry them exactly.
AdvancedPIDParams speedParams() {
    AdvancedPIDParams p;
    p.Kp = 0.08f;
    p.Ki = 0.01f;
    p.Kd = 0.001f;
    p.Kd_fc = 100;
    p.Out_fc = 100;
    p.KiLmt = 10;
    p.OutLmt = 20;
    return p;
}

// A read can leave `params` out, because its request frames carry zeros after the function code.
PIDTask task(PIDLoop loop, bool write, const AdvancedPIDParams &params = {}) {
    PIDTask t;
    t.loop = loop;
    t.isWrite = write;
    t.params = params;
    return t;
}

constexpr PIDLoop kVelocity = PIDLoop::Velocity;
constexpr PIDLoop kPosition = PIDLoop::Position;
constexpr PIDLoop kUnitPosition = PIDLoop::UnitPosition;

// Plays the controller shell around a core: carries out the actions, its
// reply timer on a virtual clock, keeps what went out, and delivers Next at
// once (no box is open).
struct Shell {
    AdvancedPIDCore core;
    uint8_t devId = 1;
    QList<QByteArray> sent;
    QList<AdvancedPIDFinished> finished;
    QList<AdvancedPIDStage> stages;
    QStringList log;
    CoreTimers<OnlyTimer> timers;

    // Actions are carried out in the order the core lists them. A Next event calls back into the
    // core and runs the actions it returns before this call ends, so a single reply can finish one
    // task and send the first frame of the next.
    void run(const AdvancedPIDCore::Actions &actions) {
        for (const Action &a : actions) {
            // Every action may be passed on, as the timers ignore all kinds but start and stop.
            timers.apply(a);
            if (a.kind == Action::Log)
                log << a.text;
            if (a.kind == Action::Send) {
                // Inside a helper a failed QCOMPARE leaves this function alone. The test is marked
                // as failed but keeps running.
                QCOMPARE(a.canId, 0x380u | devId);
                sent << a.data;
            }
            if (a.kind != Action::Emit)
                continue;
            // An event that is neither a result nor a stage change is taken as Next. A further
            // event type in the core would need a branch of its own here.
            if (const auto *f = std::get_if<AdvancedPIDFinished>(&a.event))
                finished << *f;
            else if (const auto *e = std::get_if<AdvancedPIDStageEntered>(&a.event))
                stages << e->stage;
            else
                run(core.next(devId));
        }
    }
    bool timerRunning() const { return timers.isActive(OnlyTimer::Reply); }
    void request(const PIDTask &t) { run(core.request(t, devId)); }
    void reply(const char *hex) { run(core.frame(0x780u | devId, hexBytes(hex), devId)); }
    // Lets `ms` pass; the reply timer runs out if it is due by then.
    void wait(qint64 ms) {
        // When the timer is due within `ms`, the clock stops at its expiry and the rest of the
        // wait is not spent.
        if (timers.advance(ms))
            run(core.expired(OnlyTimer::Reply, devId));
    }
    // Also proves that the timer was started afresh: the virtual clock stands still between calls,
    // so the full reply time must be left when this is called.
    void timeout() {
        QCOMPARE(timers.dueIn(OnlyTimer::Reply), qint64(AdvancedPIDCore::kReplyTimeoutMs));
        QVERIFY(timers.runOut(OnlyTimer::Reply));
        run(core.expired(OnlyTimer::Reply, devId));
    }
    // Gives an empty array when nothing was sent, so a comparison fails instead of reading from an
    // empty list.
    QByteArray lastSent() const { return sent.isEmpty() ? QByteArray() : sent.last(); }
};

} // namespace

class TestAdvancedPidCore : public QObject {
    Q_OBJECT

private slots:
    void requestFrames_data();
    void requestFrames();
    void replyDecodes_data();
    void replyDecodes();
    void readTransaction();
    void ignoredReplies_data();
    void ignoredReplies();
    void shortSuccessReplyFailsARead();
    void failureStatuses_data();
    void failureStatuses();
    void backToBackReadsRunInOrder();
    void requestsDuringAResultWaitForNext();
    void timeoutAfterFrame2RestartsAtFrame1();
    void thirdConsecutiveTimeoutFails();
    void staleReplyOfEarlierAttemptIgnored();
};

void TestAdvancedPidCore::requestFrames_data() {
    QTest::addColumn<int>("loop");
    QTest::addColumn<bool>("write");
    QTest::addColumn<AdvancedPIDParams>("params");
    QTest::addColumn<QStringList>("frames");

    // Kp x 16 = 1.28 -> 1, Ki x 4 = 0.04 -> 0, Kd x 1024 = 1.024 -> 1.
    QTest::newRow("loop 0 write") << 0 << true << speedParams()
                                  << QStringList{"01 B8 00 01 00 00 00 01",
                                                 "01 B9 00 64 00 00 00 00",
                                                 "01 BA 00 64 00 A0 14 00"};
    // A read sends the same three function codes as a write to that loop, with 00 in byte 0 and no
    // parameters. Loop 2 starts at C8, eight above loop 1 and sixteen above loop 0.
    QTest::newRow("loop 2 read") << 2 << false << AdvancedPIDParams()
                                 << QStringList{"00 C8 00 00 00 00 00 00",
                                                "00 C9 00 00 00 00 00 00",
                                                "00 CA 00 00 00 00 00 00"};
    AdvancedPIDParams big;
    big.Kp = 100;        // 1600
    big.Kd_fz = 70000;   // past 16 bits: the largest word, not its low bits
    big.KiLmt = 4096;    // past 12 bits: 4095, not 0
    big.OutLmt = 0x1ABC; // 4095, not 0xABC
    big.PidMode = 1;
    // Kp 1600 is 0x0640. Both limits stop at 4095 = 0xFFF and fill their three shared bytes with
    // FF FF FF. Saturating matters because cut-off bits would turn a large limit into a small or
    // zero one.
    QTest::newRow("loop 1 write, wide values saturate")
        << 1 << true << big
        << QStringList{"01 C0 06 40 00 00 00 00", "01 C1 00 00 00 00 FF FF",
                       "01 C2 00 00 FF FF FF 01"};
    AdvancedPIDParams limits;
    limits.KiLmt = 5000; // went out as 904
    limits.OutLmt = 4095;
    limits.Out_fc = 99.5f; // to the nearest step
    // Out_fc 99.5 is rounded to 100 = 0x64, whereas the gains in the first row are truncated. 5000
    // is held at 4095; its low twelve bits alone would be 904.
    QTest::newRow("loop 2 write, limits at 12 bits")
        << 2 << true << limits
        << QStringList{"01 C8 00 00 00 00 00 00", "01 C9 00 00 00 00 00 00",
                       "01 CA 00 64 FF FF FF 00"};
}

void TestAdvancedPidCore::requestFrames() {
    QFETCH(int, loop);
    QFETCH(bool, write);
    QFETCH(AdvancedPIDParams, params);
    QFETCH(QStringList, frames);
    // The codec numbers frames from 1, the expected list from 0.
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(AdvancedPIDCodec::request(loop, n, params, write),
                 hexBytes(qPrintable(frames[n - 1])));
    // There are three loops, 0 to 2. For any other number the codec returns an empty frame and a
    // placeholder name, so callers have to expect an empty result.
    QVERIFY(AdvancedPIDCodec::request(3, 1, params, write).isEmpty());
    QCOMPARE(AdvancedPIDCodec::loopName(3), QStringLiteral("未知"));
}

void TestAdvancedPidCore::replyDecodes_data() {
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<AdvancedPIDParams>("expected");

    AdvancedPIDParams gains;
    gains.Kp = 1;
    gains.Ki = 1;
    gains.Kd = 1;
    // 0x0010 / 16, 0x0004 / 4 and 0x0400 / 1024 each give 1.
    QTest::newRow("frame 1") << 1 << "02 B8 00 10 00 04 04 00" << gains;
    AdvancedPIDParams filters;
    filters.Kd_fc = 300;
    filters.Kd_fp = 65535;
    filters.Kd_fz = 2;
    // The filter values are plain 16-bit words with the high byte first: 01 2C is 300, and FF FF
    // is 65535 and not -1.
    QTest::newRow("frame 2") << 2 << "02 B9 01 2C FF FF 00 02" << filters;
    AdvancedPIDParams out;
    out.Out_fc = 100;
    out.KiLmt = 10;
    out.OutLmt = 20;
    out.PidMode = 1;
    // The bytes 00 A0 14 hold two 12-bit limits, 0x00A = 10 and 0x014 = 20; the last byte is the
    // mode.
    QTest::newRow("frame 3") << 3 << "02 BA 00 64 00 A0 14 01" << out;
    AdvancedPIDParams full;
    full.KiLmt = 4095;
    full.OutLmt = 4095;
    QTest::newRow("frame 3, full limits") << 3 << "02 BA 00 00 FF FF FF 00" << full;
    // A reply one byte short must leave every parameter at its default, even those whose bytes did
    // arrive.
    QTest::newRow("seven bytes") << 1 << "02 B8 00 10 00 04 04" << AdvancedPIDParams();
}

void TestAdvancedPidCore::replyDecodes() {
    QFETCH(int, frame);
    QFETCH(QString, reply);
    QFETCH(AdvancedPIDParams, expected);
    // Starts from defaults, so the comparison also catches a frame that writes to fields belonging
    // to another frame.
    AdvancedPIDParams got;
    AdvancedPIDCodec::decodeReply(frame, hexBytes(qPrintable(reply)), got);
    QCOMPARE(got, expected);
}

void TestAdvancedPidCore::readTransaction() {
    Shell s;
    // With nothing else running, the request starts at once: frame 1 goes out and the reply timer
    // runs before the call returns.
    s.request(task(kVelocity, false));
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params1);
    QCOMPARE(s.lastSent(), hexBytes("00 B8 00 00 00 00 00 00"));
    QVERIFY(s.timerRunning());
    // An accepted reply does two things in one step: it stores its parameters and sends the
    // request for the next frame.
    s.reply("02 B8 00 10 00 04 04 00");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params2);
    QCOMPARE(s.lastSent(), hexBytes("00 B9 00 00 00 00 00 00"));
    s.reply("02 B9 00 64 00 01 00 02");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params3);
    s.reply("02 BA 00 64 00 A0 14 01");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Idle);
    QVERIFY(!s.timerRunning());
    // Done is announced, but the return to Idle that follows from Next is not, so four stages are
    // listed although stage() already says Idle.
    QCOMPARE(s.stages,
             (QList<AdvancedPIDStage>{AdvancedPIDStage::Params1, AdvancedPIDStage::Params2,
                                      AdvancedPIDStage::Params3, AdvancedPIDStage::Done}));

    QCOMPARE(s.finished.size(), 1);
    const AdvancedPIDFinished &r = s.finished.first();
    QVERIFY(r.success);
    QCOMPARE(r.message, QStringLiteral("电机修改PID控制参数成功"));
    QCOMPARE(r.task.loop, kVelocity);
    QVERIFY(!r.task.isWrite);
    // Collected from all three replies: the gains from B8, then 100, 1 and 2 from B9, then 100,
    // 10, 20 and mode 1 from BA.
    const AdvancedPIDParams expected{1, 1, 1, 100, 1, 2, 100, 10, 20, 1};
    QCOMPARE(r.params, expected);
    QCOMPARE(s.log.first(), QStringLiteral("[AdvancedPIDController] 开始 速度环 读取 任务"));
    QVERIFY(
        s.log.contains(QStringLiteral("[AdvancedPIDController] 发送参数2, canId=381 funcCode=b9")));
    QCOMPARE(s.log.last(),
             QStringLiteral(
                 "[AdvancedPIDController] 任务完成, success=true message=电机修改PID控制参数成功"));
}

void TestAdvancedPidCore::ignoredReplies_data() {
    // Each row breaks one condition for a reply to count: it comes from motor 1, on the reply
    // identifier and not the request one, is long enough to hold a function code, and finds a task
    // running.
    QTest::addColumn<bool>("running");
    QTest::addColumn<uint>("canId");
    QTest::addColumn<QString>("reply");
    QTest::newRow("other motor") << true << 0x782u << "02 B8 00 10 00 04 04 00";
    QTest::newRow("request identifier") << true << 0x381u << "02 B8 00 10 00 04 04 00";
    QTest::newRow("one byte") << true << 0x781u << "02";
    QTest::newRow("idle") << false << 0x781u << "02 B8 00 10 00 04 04 00";
}

void TestAdvancedPidCore::ignoredReplies() {
    QFETCH(bool, running);
    QFETCH(uint, canId);
    QFETCH(QString, reply);
    // A bare core is used because the returned action list is itself the result. It must be empty,
    // so such frames are not even logged, unlike a reply with the wrong function code.
    AdvancedPIDCore core;
    if (running)
        core.request(task(kVelocity, false), 1);
    const AdvancedPIDStage before = core.stage();
    QVERIFY(core.frame(canId, hexBytes(qPrintable(reply)), 1).isEmpty());
    QCOMPARE(core.stage(), before);
}

// A 2-byte success used to finish a read with parameters no frame held; it
// fails the read at once, in whichever frame it comes, and the full replies
// of the next read fill every parameter.
void TestAdvancedPidCore::shortSuccessReplyFailsARead() {
    Shell s;
    s.request(task(kPosition, false));
    s.reply("02 C0 00 10 00 04 04 00");
    // The status says success, but six bytes cannot fill a read's frame. The task ends here with
    // no retry, and the timer must stop with it.
    s.reply("02 C1 00 64 00 01");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Idle);
    QVERIFY(!s.timerRunning());
    QCOMPARE(s.finished.size(), 1);
    QVERIFY(!s.finished[0].success);
    QCOMPARE(s.finished[0].message, QStringLiteral("电机应答不完整"));

    // The same core is used again, so this read also shows that nothing from the failed one
    // remains.
    s.request(task(kPosition, false));
    s.reply("02 C0 00 10 00 04 04 00");
    s.reply("02 C1 00 64 00 01 00 02");
    // 00 A0 01 splits into 0x00A = 10 and 0x001 = 1, and the mode is 3.
    s.reply("02 C2 00 64 00 A0 01 03");
    QCOMPARE(s.finished.size(), 2);
    QVERIFY(s.finished[1].success);
    AdvancedPIDParams expected;
    expected.Kp = 1;
    expected.Ki = 1;
    expected.Kd = 1;
    expected.Kd_fc = 100;
    expected.Kd_fp = 1;
    expected.Kd_fz = 2;
    expected.Out_fc = 100;
    expected.KiLmt = 10;
    expected.OutLmt = 1;
    expected.PidMode = 3;
    QCOMPARE(s.finished[1].params, expected);
    // A write's acknowledgement carries nothing to show: a short one will do.
    s.request(task(kPosition, true, speedParams()));
    // Two bytes, status and function code, are enough to move a write on to frame 2.
    s.reply("02 C0");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params2);
}

void TestAdvancedPidCore::failureStatuses_data() {
    // Both statuses end the task but with different messages: 03 is a reported failure, while 07
    // stands for a status the core does not know.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("0x03") << "03 C9"
                          << "电机返回失败状态";
    QTest::newRow("0x07") << "07 C9"
                          << "电机返回未知状态";
}

// A failure in frame 2 ends the task with the frames answered so far, and the
// queue goes on with the next task.
void TestAdvancedPidCore::failureStatuses() {
    QFETCH(QString, reply);
    QFETCH(QString, message);
    Shell s;
    s.request(task(kUnitPosition, false));
    // Waits behind the read. It is what the core must start when the read fails.
    s.request(task(kVelocity, true, speedParams()));
    s.reply("02 C8 00 10 00 04 04 00");
    s.reply(qPrintable(reply));
    QCOMPARE(s.finished.size(), 1);
    QVERIFY(!s.finished[0].success);
    QCOMPARE(s.finished[0].message, message);
    // Frame 1 was answered before the failure, so its Kp (0x10 / 16 = 1) is still in the result
    // even though the task did not succeed.
    QCOMPARE(s.finished[0].params.Kp, 1.0f);
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params1);
    // The stage and this frame belong to the queued write: the shell delivered Next while it
    // handled the failure.
    QCOMPARE(s.lastSent(), hexBytes("01 B8 00 01 00 00 00 01"));
}

void TestAdvancedPidCore::backToBackReadsRunInOrder() {
    Shell s;
    s.request(task(kVelocity, false));
    s.request(task(kPosition, false));
    s.request(task(kUnitPosition, false));
    // Three requests, but one frame on the bus: the core sends nothing for a waiting task.
    QCOMPARE(s.sent.size(), 1);
    QCOMPARE(s.core.pendingCount(), 2);
    for (const char *code : {"B8", "B9", "BA", "C0", "C1", "C2", "C8", "C9", "CA"}) {
        // Checked before each reply, so the core must have sent this request in response to the
        // previous reply and not earlier.
        QCOMPARE(s.lastSent().at(1), hexBytes(code).at(0));
        s.reply(qPrintable(QStringLiteral("02 %1 00 00 00 00 00 00").arg(QLatin1String(code))));
    }
    QCOMPARE(s.sent.size(), 9);
    QCOMPARE(s.finished.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Results come out in the order of the requests, and each one names its own loop.
        QCOMPARE(s.finished[i].task.loop, PIDLoop(i));
        QVERIFY(s.finished[i].success);
    }
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Idle);
}

// While a result is being shown the stage stays Done: replies are ignored
// and a new request waits for next().
void TestAdvancedPidCore::requestsDuringAResultWaitForNext() {
    // The shell answers Next at once and so would never rest in Done. This test drives the core
    // directly to hold it there.
    AdvancedPIDCore core;
    core.request(task(kVelocity, true, speedParams()), 1);
    core.frame(0x781, hexBytes("02 B8"), 1);
    core.frame(0x781, hexBytes("02 B9"), 1);
    const AdvancedPIDCore::Actions done = core.frame(0x781, hexBytes("02 BA"), 1);
    // Next comes last, after the result itself. The core then waits until its caller passes it
    // back through next().
    QVERIFY(std::holds_alternative<AdvancedPIDNext>(done.last().event));
    QCOMPARE(core.stage(), AdvancedPIDStage::Done);
    QVERIFY(core.request(task(kPosition, false), 1).isEmpty());
    QVERIFY(core.frame(0x781, hexBytes("02 C0"), 1).isEmpty());
    // An expiry that was already on its way when the task ended must not start a retry.
    QVERIFY(core.expired(OnlyTimer::Reply, 1).isEmpty());
    QCOMPARE(core.pendingCount(), 1);
    // Takes the waiting request from the queue, which was held back although no task was running
    // any more.
    core.next(1);
    QCOMPARE(core.stage(), AdvancedPIDStage::Params1);
    QCOMPARE(core.runningTask().loop, kPosition);
}

void TestAdvancedPidCore::timeoutAfterFrame2RestartsAtFrame1() {
    Shell s;
    s.request(task(kVelocity, true, speedParams()));
    s.reply("02 B8");
    s.reply("02 B9");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params3);
    s.wait(999); // each frame has a second of its own
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params3);
    // 999 + 1 reaches the 1000 ms counted from frame 3's request. A timer left over from an
    // earlier frame would behave the same here, as the virtual clock has not moved before.
    s.wait(1);
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params1);
    QCOMPARE(s.core.runningTask().retryCount, 1);
    // The retry starts the whole transaction over with frame 1 and the same parameters; it does
    // not repeat frame 3, the one that went unanswered.
    QCOMPARE(s.lastSent(), hexBytes("01 B8 00 01 00 00 00 01"));
    QVERIFY(s.log.contains(QStringLiteral("[AdvancedPIDController] 超时, stage=3")));
    QVERIFY(s.log.contains(QStringLiteral("[AdvancedPIDController] 重试次数=1")));
    // The second timeout in a row, this time while waiting for frame 1.
    s.timeout();
    QCOMPARE(s.core.runningTask().retryCount, 2);
    // An acknowledgement clears the count: two more timeouts are allowed.
    s.reply("02 B8");
    QCOMPARE(s.core.runningTask().retryCount, 0);
    // The count goes from 0 to 1 to 2 again. Had the earlier two still counted, the first of these
    // would have been the third and ended the task.
    s.timeout();
    s.timeout();
    QCOMPARE(s.core.runningTask().retryCount, 2);
    QVERIFY(s.finished.isEmpty());
    // A task that has been retried can still succeed once all three frames are answered in a row.
    s.reply("02 B8");
    s.reply("02 B9");
    s.reply("02 BA");
    QCOMPARE(s.finished.size(), 1);
    QVERIFY(s.finished[0].success);
}

void TestAdvancedPidCore::thirdConsecutiveTimeoutFails() {
    Shell s;
    s.request(task(kUnitPosition, false));
    s.request(task(kPosition, false));
    s.timeout();
    s.timeout();
    QVERIFY(s.finished.isEmpty());
    // Two timeouts lead to a retry each; the third in a row gives up and hands the bus to the
    // waiting task.
    s.timeout();
    QCOMPARE(s.finished.size(), 1);
    QVERIFY(!s.finished[0].success);
    QCOMPARE(s.finished[0].message, QStringLiteral("电机断联或响应超时"));
    QCOMPARE(s.finished[0].task.loop, kUnitPosition);
    // Three sends of frame 1, then the queued task's frame 1.
    QCOMPARE(s.sent.size(), 4);
    // The last attempt of the failed task is still frame 1, and a read request looks the same on
    // each attempt.
    QCOMPARE(s.sent[2], hexBytes("00 C8 00 00 00 00 00 00"));
    QCOMPARE(s.lastSent(), hexBytes("00 C0 00 00 00 00 00 00"));
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params1);
}

// After a restart the late reply to the earlier attempt's frame 2 carries the
// wrong code: logged, not taken, and the timer keeps running.
void TestAdvancedPidCore::staleReplyOfEarlierAttemptIgnored() {
    Shell s;
    s.request(task(kVelocity, false));
    s.reply("02 B8 00 10 00 04 04 00");
    // Frame 2 goes unanswered, so the task is back at frame 1 and expects code B8.
    s.timeout();
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params1);
    // Cleared so that the comparison below sees what the late reply alone causes, which is one
    // line.
    s.log.clear();
    s.reply("02 B9 00 64 00 01 00 02");
    QCOMPARE(s.core.stage(), AdvancedPIDStage::Params1);
    // The wait goes on with the timer started for the retry. Stopping it here would leave the task
    // hanging if the motor stayed silent.
    QVERIFY(s.timerRunning());
    QCOMPARE(s.log, QStringList{QStringLiteral(
                        "[AdvancedPIDController] 功能码不匹配，期望=b8 实际=b9，忽略延迟响应")});
    QCOMPARE(s.sent.size(), 3); // frame 1, frame 2, frame 1 again
    // The restarted task decodes from scratch only what this attempt answers.
    s.reply("02 B8 00 20 00 00 00 00");
    s.reply("02 B9 00 05 00 00 00 00");
    s.reply("02 BA 00 00 00 00 00 00");
    QCOMPARE(s.finished.size(), 1);
    // 0x0020 / 16 = 2 replaces the 1 from the first attempt, and Kd_fc is 5 from the fresh frame
    // 2, not the 0x64 = 100 of the late reply.
    QCOMPARE(s.finished[0].params.Kp, 2.0f);
    QCOMPARE(s.finished[0].params.Kd_fc, 5.0f);
}

QTEST_GUILESS_MAIN(TestAdvancedPidCore)
#include "tst_advancedpidcore.moc"
