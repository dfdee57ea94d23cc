// The upgrade phases as tables of events and the frames, timers, delays and
// results they lead to, without a bus.
#include "bootloadercore.h"
#include "coretimers.h"
#include "testbus.h"

#include <QTest>

namespace {

using Action = BootloaderAction;
using Timer = BootloaderTimer;

// Executes the core's actions the way the controller does, its two timers on
// a virtual clock, and records everything.
struct Harness {
    // The core does no timing or sending of its own here: each call returns a list of actions, and
    // nothing reaches the timers or the record until that list goes through apply().
    BootloaderCore core;
    QList<Action> actions;
    CoreTimers<Timer> timers;

    // Records each action and hands it to the timers in list order, so the recorded sequence and
    // the timer state come from the same pass. A list returned by the core and not passed here
    // would leave the timers behind the core's phase.
    void apply(const BootloaderCore::Actions &list) {
        for (const Action &a : list) {
            actions.append(a);
            timers.apply(a);
        }
    }
    bool timer() const { return timers.isActive(Timer::Reply); }
    // Wraps the file contents in a loader callback that succeeds at once; the failure paths need
    // the core's start() called directly. The device id defaults to 1, which makes requests go out
    // on 0x381 and answers come in on 0x781.
    void start(const QByteArray &file, uint8_t devId = 1) {
        apply(core.start(QStringLiteral("fw.bin"), devId, [file] { return file; }));
    }
    // The core is told from outside whether the reply timer runs. timer() is read before the frame
    // is handled, so the core sees the state the frame arrived in, not the one its own actions
    // lead to.
    void reply(uint canId, const QByteArray &data) { apply(core.frame(canId, data, timer())); }
    void reply(uint canId, const char *hex) { reply(canId, hexBytes(hex)); }
    void reply(const char *hex) { reply(0x781, hex); }
    // A failed QVERIFY returns from this helper only, so the core gets no expiry for a timer that
    // was not running, while the calling test carries on with the failure recorded.
    void runOut(Timer t) {
        QVERIFY(timers.runOut(t));
        apply(core.expired(t));
    }
    // Lets an unanswered request expire, first checking that the full reply timeout is still
    // ahead. That holds only if the latest request restarted the timer and no virtual time has
    // passed since.
    void timeout() {
        QCOMPARE(timers.dueIn(Timer::Reply), qint64(BootloaderCore::kReplyTimeoutMs));
        runOut(Timer::Reply);
    }
    void delayOver() { runOut(Timer::Restart); }
    // Start to the first data group.
    void toTransfer(const QByteArray &file) {
        start(file);
        reply("02 10 01 5A 00 00 00 00");
        reply("02 FF");
        delayOver();
        reply("02 FE");
    }
    // The motor acknowledges the next `count` groups.
    void acknowledge(int count) {
        const QByteArray ok = hexBytes("02 FD 00 00 00 00 00 00");
        for (int i = 0; i < count; ++i) {
            reply(0x781, ok);
            actions.clear();
        }
    }
    QList<Action> of(Action::Kind kind) const {
        QList<Action> out;
        for (const Action &a : actions) {
            if (a.kind == kind)
                out.append(a);
        }
        return out;
    }
    // Picks the emitted events of one type, in order. get_if yields null for the variant's other
    // alternatives, so those are skipped without throwing.
    template <typename Event> QList<Event> events() const {
        QList<Event> out;
        for (const Action &a : of(Action::Emit)) {
            if (const Event *e = std::get_if<Event>(&a.event))
                out.append(*e);
        }
        return out;
    }
    // Renders each frame as lower-case hex, identifier first, so a whole frame compares as one
    // string: identifier 0x381 with data 01 FE and six zeros gives "381#01 fe 00 00 00 00 00 00".
    QStringList sent() const {
        QStringList out;
        for (const Action &a : of(Action::Send))
            out << QStringLiteral("%1#%2").arg(a.canId, 3, 16).arg(QString(a.data.toHex(' ')));
        return out;
    }
    QList<int> percents() const {
        QList<int> out;
        for (const UpgradeProgress &p : events<UpgradeProgress>())
            out << p.percentage;
        return out;
    }
    // Folds the success flag into the text, so comparing with a one-element list checks the
    // outcome, the message and that exactly one result was reported.
    QStringList finishes() const {
        QStringList out;
        for (const UpgradeFinished &f : events<UpgradeFinished>())
            out << (f.success ? "ok: " : "fail: ") + f.message;
        return out;
    }
    int disconnects() const { return int(events<UpgradeMotorLost>().size()); }
    void clear() { actions.clear(); }
};

// Byte i is (7i + 1) modulo 256, which makes neighbouring groups differ: group 0 is 01 08 0F 16,
// group 1 is 1D 24 2B 32. A frame carrying the wrong group or the wrong byte order therefore
// shows. The pattern repeats after 256 bytes, or 64 groups.
QByteArray sequence(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for one from the slot of the same
// name ending in _data; those names must stay paired. Every test builds its own Harness, so no
// state passes between tests or rows.
class TestBootloaderCore : public QObject {
    Q_OBJECT

private slots:
    void wholeUpgradeOfSixBytes();
    void fourBytesAreOneGroupUnpadded();
    void loadFailuresSendNothing_data();
    void loadFailuresSendNothing();
    void motorResynchronises_data();
    void motorResynchronises();
    void indexBeyondTheNextGroupFails_data();
    void indexBeyondTheNextGroupFails();
    void repliesFromOtherDevicesAreIgnored_data();
    void repliesFromOtherDevicesAreIgnored();
    void ackWithoutOutstandingGroupIsIgnored();
    void retryBudgets_data();
    void retryBudgets();
    void jumpToAppTimeoutGoesOnToVerify();
    void motorStayingInLoaderFailsAfterThreeQueries();
    void verifyCountsOnlyAnswersToItsOwnQuery();
    void cancelDuringWaitSendsNothingAfterwards_data();
    void cancelDuringWaitSendsNothingAfterwards();
    void staleDelayOfEarlierRunIsDropped();
    void answerDuringAWaitStopsIt_data();
    void answerDuringAWaitStopsIt();
    void startsAfreshAfterCompletedOrFailed();
    void startWhileRunningIsIgnored();
    void guardWordText_data();
    void guardWordText();
    void jumpCarriesTheGuardWordSet();
};

// Six bytes make two groups, the second only half filled, which covers padding as well as the
// complete order of phases.
void TestBootloaderCore::wholeUpgradeOfSixBytes() {
    Harness h;
    h.start(hexBytes("11 22 33 44 55 66"));
    QCOMPARE(h.sent(), QStringList{"381#00 10 00 00 00 00 00 00"});
    h.reply("02 10 01 3A 00 00 00 00"); // already in its loader: still told to jump
    QCOMPARE(h.sent().last(), "381#01 ff 00 00 a5 5a c3 3c");
    h.reply("02 FF");
    QCOMPARE(h.sent().size(), 2); // prepare waits for the loader to start
    QCOMPARE(h.percents(), QList<int>{0});
    // During the restart wait no request is outstanding, so only the restart timer runs. The reply
    // timer starts again with the prepare request once the wait is over.
    QVERIFY(!h.timer());
    QCOMPARE(h.timers.dueIn(Timer::Restart), qint64(4000));
    h.delayOver();
    QCOMPARE(h.sent().last(), "381#01 fe 00 00 00 00 00 00");
    QVERIFY(h.timer());
    h.clear();

    h.reply("02 FE");
    h.reply("02 FD 00 00 00 00 00 01");
    h.reply("02 FD 00 00 00 00 00 02");
    // Each group goes out with its four bytes reversed: 11 22 33 44 becomes 44 33 22 11. The
    // remaining 55 66 is filled up with FF to 55 66 FF FF and sent as ff ff 66 55. The second
    // acknowledgement leads straight to the finish request.
    QCOMPARE(h.sent(), (QStringList{"381#00 fd 00 00 44 33 22 11", "381#00 fd 00 01 ff ff 66 55",
                                    "381#01 fc 00 00 00 00 00 00"}));
    // Progress is reported when a group is sent, from the groups before it: 0 of 2 is 0 and 1 of 2
    // is 50.
    QCOMPARE(h.percents(), (QList<int>{0, 50}));
    QCOMPARE(h.core.groupCount(), 2u);
    h.clear();

    h.reply("02 FC");
    h.reply("02 FB");
    QCOMPARE(h.sent(), QStringList{"381#01 fb 00 00 00 00 00 00"});
    QCOMPARE(h.timers.dueIn(Timer::Restart), qint64(4000));
    h.delayOver();
    // The verification query goes to the broadcast identifier 0x3FF instead of the motor's own
    // 0x381.
    QCOMPARE(h.sent().last(), "3ff#00 10 00 00 00 00 00 00");
    QVERIFY(h.finishes().isEmpty());
    h.reply("02 10 01 5A 00 00 00 00");
    // Entering verification reports 95; 100 appears only once the motor has answered from its
    // application.
    QCOMPARE(h.percents(), (QList<int>{95, 100}));
    QCOMPARE(h.finishes(), QStringList{"ok: 电机升级成功！"});
    QCOMPARE(h.core.phase(), UpgradePhase::Completed);
    // The result comes before the announcement of the final phase.
    const QList<Action> &all = h.actions;
    // Starting from -1 makes a missing event fail the check below, instead of passing as if it had
    // come first.
    qsizetype finish = -1, completed = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (std::holds_alternative<UpgradeFinished>(all[i].event))
            finish = i;
        const auto *entered = std::get_if<UpgradePhaseEntered>(&all[i].event);
        if (entered && entered->phase == UpgradePhase::Completed)
            completed = i;
    }
    QVERIFY(finish >= 0 && finish < completed);
    QCOMPARE(h.events<UpgradePhaseEntered>().last().description, QStringLiteral("升级完成"));
    QVERIFY(!h.timer() && !h.timers.isActive(Timer::Restart));
}

// The size is an exact multiple of four, the boundary where rounding up must not add a second
// group made of padding alone.
void TestBootloaderCore::fourBytesAreOneGroupUnpadded() {
    Harness h;
    h.toTransfer(hexBytes("DE AD BE EF"));
    QCOMPARE(h.sent().last(), "381#00 fd 00 00 ef be ad de");
    QCOMPARE(h.percents(), (QList<int>{0, 0})); // waiting for the loader, then group 0
    h.clear();
    h.reply("02 FD 00 00 00 00 00 01");
    QCOMPARE(h.sent(), QStringList{"381#01 fc 00 00 00 00 00 00"});
    QVERIFY(h.percents().isEmpty()); // the transfer never reports 100
    QCOMPARE(h.core.groupCount(), 1u);
}

// The largest image that still fits is 4 * 2^24 = 67108864 bytes, whose last group has index
// 0xFFFFFF. One byte more needs index 2^24, which does not fit in three index bytes, so the last
// row uses 67108865.
void TestBootloaderCore::loadFailuresSendNothing_data() {
    QTest::addColumn<bool>("opens");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("why");
    QTest::newRow("unopenable") << false << qsizetype(0) << "无法打开文件: fw.bin";
    QTest::newRow("empty") << true << qsizetype(0) << "文件为空";
    // One group more than 24 bits can number.
    QTest::newRow("beyond 24-bit groups")
        << true << qsizetype(4) * (1 << 24) + 1 << "文件过大: 67108865 字节";
}

void TestBootloaderCore::loadFailuresSendNothing() {
    QFETCH(bool, opens);
    QFETCH(qsizetype, size);
    QFETCH(QString, why);
    Harness h;
    // The return type is spelled out because nullopt and QByteArray would otherwise deduce to
    // different types. An empty optional means the file could not be opened; an empty array means
    // it was opened but holds nothing.
    h.apply(h.core.start(QStringLiteral("fw.bin"), 1, [&]() -> std::optional<QByteArray> {
        if (!opens)
            return std::nullopt;
        return QByteArray(size, char(0x11));
    }));
    // The result text is the same for every load failure; the particular cause is found only in
    // the first log entry, checked below.
    QCOMPARE(h.finishes(), QStringList{"fail: 加载bin文件失败"});
    QVERIFY(h.sent().isEmpty());
    QVERIFY(!h.timer());
    // A load failure leaves the core in Idle, not in Failed as a timeout or a cancel does.
    QCOMPARE(h.core.phase(), UpgradePhase::Idle);
    QVERIFY(h.of(Action::Log).first().text.startsWith("[Bootloader] " + why));
}

// The motor may ask for any group up to the next one: every group before
// the current one was acknowledged (at the end, the whole image was).
void TestBootloaderCore::motorResynchronises_data() {
    // A 03 FD reply carries the wanted group in its bytes 4 to 6, high byte first. The request
    // splits the same number differently: the top byte comes before FD and the other two end the
    // header, so 01 23 45 is asked for as 01 fd 23 45.
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("acknowledged");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("next");
    QTest::newRow("the same group again")
        << 8 << 1 << hexBytes("03 FD 00 00 00 00 01 00") << "381#00 fd 00 01 32 2b 24 1d";
    QTest::newRow("the next group")
        << 8 << 1 << hexBytes("03 FD 00 00 00 00 02 00") << "381#00 fd 00 02 4e 47 40 39";
    QTest::newRow("backwards to 0")
        << 8 << 1 << hexBytes("03 FD 00 00 00 00 00 00") << "381#00 fd 00 00 16 0f 08 01";
    QTest::newRow("at the count, on the last group")
        << 2 << 1 << hexBytes("03 FD 00 00 00 00 02 00") << "381#01 fc 00 00 00 00 00 00";
    QTest::newRow("index bytes 01 23 45")
        << 0x12347 << 0x12346 << hexBytes("03 FD 00 00 01 23 45 00") << "381#01 fd 23 45";
}

void TestBootloaderCore::motorResynchronises() {
    QFETCH(int, groups);
    QFETCH(int, acknowledged);
    QFETCH(QByteArray, reply);
    QFETCH(QString, next);
    Harness h;
    h.toTransfer(sequence(groups * 4));
    // After n acknowledgements group n is the outstanding one. The third table value is therefore
    // both the number acknowledged and the current group, and a reply may name at most that value
    // plus one.
    h.acknowledge(acknowledged);
    QCOMPARE(h.core.currentGroup(), uint32_t(acknowledged));
    h.clear();
    h.reply(0x781, reply);
    QCOMPARE(h.sent().size(), 1);
    // Only the start is compared, because the row with the large index gives the frame header
    // without its data bytes.
    QVERIFY2(h.sent().last().startsWith(next), qPrintable(h.sent().last()));
    QVERIFY(h.finishes().isEmpty());
}

// An index beyond the next group claims groups that were never sent: the
// upgrade ends at once, saying so, rather than finishing an image the motor
// does not hold or waiting for a timeout that blames the link.
void TestBootloaderCore::indexBeyondTheNextGroupFails_data() {
    // With group 1 outstanding, index 2 is the highest the core accepts. Index 8 of 8 would
    // otherwise look like a finished image although groups 2 to 7 were never sent. In the third
    // row, bytes 00 01 00 read as 256.
    QTest::addColumn<int>("groups");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("the count after group 1")
        << 8 << hexBytes("03 FD 00 00 00 00 08 00") << "第 8 组，共 8 组";
    QTest::newRow("two groups ahead")
        << 8 << hexBytes("03 FD 00 00 00 00 03 00") << "第 3 组，共 8 组";
    QTest::newRow("past the image")
        << 8 << hexBytes("03 FD 00 00 00 01 00 00") << "第 256 组，共 8 组";
    QTest::newRow("past the image, on the last group")
        << 2 << hexBytes("03 FD 00 00 00 00 03 00") << "第 3 组，共 2 组";
}

void TestBootloaderCore::indexBeyondTheNextGroupFails() {
    QFETCH(int, groups);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    Harness h;
    h.toTransfer(sequence(groups * 4));
    h.acknowledge(1);
    h.clear();
    h.reply(0x781, reply);
    QCOMPARE(h.finishes(), QStringList{"fail: 电机请求的数据组超出范围（" + text + "）"});
    QVERIFY(h.sent().isEmpty());
    QVERIFY(!h.timer());
    QCOMPARE(h.core.phase(), UpgradePhase::Failed);
    // The motor did answer, so the failure is not reported as a lost connection.
    QCOMPARE(h.disconnects(), 0);
}

// The target is device 7: answers count from 0x787 or from the shared 0x780, and from no other
// identifier in the table.
void TestBootloaderCore::repliesFromOtherDevicesAreIgnored_data() {
    QTest::addColumn<uint>("canId");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0x787, the motor") << 0x787u << true;
    QTest::newRow("0x780") << 0x780u << true;
    QTest::newRow("0x781, another motor") << 0x781u << false;
    QTest::newRow("0x387, its own request id") << 0x387u << false;
    // Its low eleven bits are 0x787, so masking the identifier before comparing would let this
    // frame in. The same goes for the two extended identifiers below.
    QTest::newRow("0xF87") << 0xF87u << false;
    // A foreign 29-bit identifier whose low bits read 0x787.
    QTest::newRow("extended 0x12345787") << 0x12345787u << false;
    QTest::newRow("extended 0x2787") << 0x2787u << false;
}

void TestBootloaderCore::repliesFromOtherDevicesAreIgnored() {
    QFETCH(uint, canId);
    QFETCH(bool, accepted);
    Harness h;
    h.start(sequence(8), 7);
    h.clear();
    h.reply(canId, "02 10 07 5A 00 00 00 00");
    QCOMPARE(h.sent().size(), accepted ? 1 : 0);
    QCOMPARE(h.timer(), true);              // an ignored frame leaves the timer running
    // This frame comes from the right identifier in either case. In the rejected rows the core is
    // still checking the connection, so the phase compared below also shows that seven bytes are
    // not enough for this answer.
    h.reply(0x787, "02 10 07 5A 00 00 00"); // seven bytes are too short
    QCOMPARE(h.core.phase(),
             accepted ? UpgradePhase::JumpToBootloader : UpgradePhase::CheckConnection);
}

// Without this rule a repeated acknowledgement would count for the next group, and the core would
// skip data the motor has not confirmed.
void TestBootloaderCore::ackWithoutOutstandingGroupIsIgnored() {
    Harness h;
    h.toTransfer(sequence(16));
    h.timers.disarm(Timer::Reply); // the send has not started the timer yet
    h.clear();
    h.reply("02 FD 00 00 00 00 00 01");
    QVERIFY(h.sent().isEmpty());
    QCOMPARE(h.core.currentGroup(), 0u);
    QCOMPARE(h.of(Action::Log).last().text, "[Bootloader] 定时器已停止，忽略重复响应");
}

// The attempts include the first send: 3 means one request and two repeats, 11 means one group and
// ten repeats. Running out of them also reports a lost motor, except in the transfer phase. The
// jump to the application has no row, as its timeout does not end the upgrade.
void TestBootloaderCore::retryBudgets_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("disconnects");
    QTest::newRow("check connection")
        << int(UpgradePhase::CheckConnection) << 3 << "fail: 通信超时，电机断联" << 1;
    QTest::newRow("jump to loader")
        << int(UpgradePhase::JumpToBootloader) << 3 << "fail: 通信超时，电机断联" << 1;
    QTest::newRow("prepare") << int(UpgradePhase::PrepareUpgrade) << 3 << "fail: 通信超时，电机断联"
                             << 1;
    QTest::newRow("data group") << int(UpgradePhase::TransferData) << 11
                                << "fail: 数据传输超时，电机断联" << 0;
    QTest::newRow("finish") << int(UpgradePhase::FinishTransfer) << 3 << "fail: 通信超时，电机断联"
                            << 1;
    QTest::newRow("verify") << int(UpgradePhase::VerifyUpgrade) << 3 << "fail: 通信超时，电机断联"
                            << 1;
}

void TestBootloaderCore::retryBudgets() {
    QFETCH(int, phase);
    QFETCH(int, attempts);
    QFETCH(QString, result);
    QFETCH(int, disconnects);
    const auto target = UpgradePhase(phase);
    Harness h;
    h.start(sequence(4 * 3));
    const char *replies[] = {"02 10 01 5A 00 00 00 00",
                             "02 FF",
                             "02 FE",
                             "02 FD 00 00 00 00 00 01",
                             "02 FD 00 00 00 00 00 02",
                             "02 FD 00 00 00 00 00 03",
                             "02 FC",
                             "02 FB"};
    // Walks the normal course until the target phase is reached. The phase is tested before a
    // pending wait is run out, so prepare and verify are entered with their wait still ahead and
    // their first request not yet sent.
    for (const char *r : replies) {
        if (h.core.phase() == target)
            break;
        if (!h.timer())
            h.delayOver();
        h.reply(r);
    }
    QCOMPARE(h.core.phase(), target);
    const bool waits = !h.timer(); // its request goes out after the 4 s wait
    h.clear();
    for (int i = 0; i < attempts; ++i) {
        if (!h.timer())
            h.delayOver(); // each prepare and verification attempt waits first
        // Checked before each timeout, so the failure has to come with the last attempt and not
        // earlier.
        QVERIFY(h.finishes().isEmpty());
        h.timeout();
    }
    QCOMPARE(h.finishes(), QStringList{result});
    QCOMPARE(h.disconnects(), disconnects);
    // For a phase without a wait, the first request went out before clear() and is missing from
    // the record: three attempts show two frames, eleven show ten. For prepare and verify all
    // three are recorded.
    QCOMPARE(h.sent().size(), waits ? attempts : attempts - 1);
    const QStringList sent = h.sent();
    // A set of size one means that every repeat is identical to the others, down to the group
    // index and data.
    QCOMPARE(QSet<QString>(sent.cbegin(), sent.cend()).size(), 1);
    QVERIFY(h.events<UpgradePhaseEntered>().isEmpty()); // retries re-enter nothing
    QCOMPARE(h.core.phase(), UpgradePhase::Failed);
}

// Silence after this jump counts as a restart, so the first timeout moves on without repeating the
// request; whether the upgrade worked is left to verification.
void TestBootloaderCore::jumpToAppTimeoutGoesOnToVerify() {
    Harness h;
    h.toTransfer(sequence(4));
    h.reply("02 FD 00 00 00 00 00 01");
    h.reply("02 FC");
    h.clear();
    h.timeout(); // the motor restarted without answering the jump
    QVERIFY(h.finishes().isEmpty());
    QCOMPARE(h.core.phase(), UpgradePhase::VerifyUpgrade);
    QCOMPARE(h.percents(), QList<int>{95});
    QVERIFY(h.sent().isEmpty());
    h.delayOver();
    QCOMPARE(h.sent(), QStringList{"3ff#00 10 00 00 00 00 00 00"});
}

// An answer with 3A means that the motor is still in its loader. Two such answers lead to another
// query, the third ends the upgrade.
void TestBootloaderCore::motorStayingInLoaderFailsAfterThreeQueries() {
    Harness h;
    h.toTransfer(sequence(4));
    h.reply("02 FD 00 00 00 00 00 01");
    h.reply("02 FC");
    h.reply("02 FB");
    h.clear();
    QStringList messages;
    for (int query = 0; query < 3; ++query) {
        if (query > 0)
            h.delayOver(); // the wait between answers
        h.delayOver();     // the wait before the query
        h.reply(0x780, "02 10 01 3A 00 00 00 00");
    }
    for (const UpgradeProgress &p : h.events<UpgradeProgress>())
        messages << p.message;
    // The text for the first wait was recorded before clear(). Each of the first two loader
    // answers then adds a counted message for the wait after it and a plain one for the wait
    // before the next query; the third adds none.
    QCOMPARE(messages, (QStringList{"等待电机重启... (1/2)", "等待电机重启...",
                                    "等待电机重启... (2/2)", "等待电机重启..."}));
    QCOMPARE(h.sent().size(), 3);
    QCOMPARE(h.finishes(), QStringList{"fail: 升级验证失败，电机未正常启动"});
    // The motor answered every query, so this failure is no disconnection.
    QCOMPARE(h.disconnects(), 0);
}

// Another upgrade's broadcast query makes this motor answer too, while this
// core still waits for its restart: its loader answers then use up nothing.
void TestBootloaderCore::verifyCountsOnlyAnswersToItsOwnQuery() {
    Harness h;
    h.toTransfer(sequence(4));
    h.reply("02 FD 00 00 00 00 00 01");
    h.reply("02 FC");
    h.reply("02 FB");
    h.clear();
    // Three answers would use up the whole allowance if they counted. Only loader answers are
    // passed over during the wait; an application answer at this point does complete the upgrade.
    for (int i = 0; i < 3; ++i)
        h.reply("02 10 01 3A 00 00 00 00");
    QVERIFY(h.finishes().isEmpty());
    QVERIFY(h.percents().isEmpty());
    h.delayOver();
    QCOMPARE(h.sent(), QStringList{"3ff#00 10 00 00 00 00 00 00"});
    h.reply("02 10 01 5A 00 00 00 00");
    QCOMPARE(h.finishes(), QStringList{"ok: 电机升级成功！"});
}

void TestBootloaderCore::cancelDuringWaitSendsNothingAfterwards_data() {
    QTest::addColumn<int>("waitingIn");
    QTest::newRow("prepare") << int(UpgradePhase::PrepareUpgrade);
    QTest::newRow("verify") << int(UpgradePhase::VerifyUpgrade);
}

// Cancelling has to stop the wait and also make a late expiry harmless, since a timer event may
// already be queued when the timer is stopped.
void TestBootloaderCore::cancelDuringWaitSendsNothingAfterwards() {
    QFETCH(int, waitingIn);
    Harness h;
    h.start(sequence(4));
    h.reply("02 10 01 5A 00 00 00 00");
    h.reply("02 FF");
    if (UpgradePhase(waitingIn) == UpgradePhase::VerifyUpgrade) {
        h.delayOver();
        h.reply("02 FE");
        h.reply("02 FD 00 00 00 00 00 01");
        h.reply("02 FC");
        h.reply("02 FB");
    }
    QCOMPARE(h.core.phase(), UpgradePhase(waitingIn));
    h.clear();
    h.apply(h.core.cancel());
    QCOMPARE(h.finishes(), QStringList{"fail: 升级被取消"});
    QVERIFY(!h.timers.isActive(Timer::Restart));
    h.apply(h.core.expired(Timer::Restart)); // an expiry already on its way
    QVERIFY(h.sent().isEmpty());
    QVERIFY(!h.timer());
    h.apply(h.core.cancel()); // nothing to cancel any more
    // The second cancel adds no result, so one run ends with exactly one.
    QCOMPARE(h.finishes().size(), 1);
}

// A wait restarts the one timer: only the latest wait runs out, at its own
// 4 s, and an expiry left over from a cancelled run sends nothing.
void TestBootloaderCore::staleDelayOfEarlierRunIsDropped() {
    Harness h;
    h.start(sequence(4));
    h.reply("02 10 01 5A 00 00 00 00");
    h.reply("02 FF");
    h.apply(h.core.cancel());
    h.apply(h.core.expired(Timer::Restart));
    // The two frames are the connection check and the jump; the late expiry has not added a
    // prepare request.
    QCOMPARE(h.sent().size(), 2);
    h.timers.advance(1000);
    h.start(sequence(4));
    h.reply("02 10 01 3A 00 00 00 00");
    h.reply("02 FF");
    h.clear();
    // The second wait starts at 1000 ms on the virtual clock and is due at 5000. Had the first
    // run's wait survived, it would be due at 4000 and run out within this step.
    QVERIFY(!h.timers.advance(3999));
    QVERIFY(h.sent().isEmpty());
    QVERIFY(h.timers.advance(1) == Timer::Restart);
    // Advancing the clock only names the timer that ran out; the core learns of it through this
    // call.
    h.apply(h.core.expired(Timer::Restart));
    QCOMPARE(h.sent(), QStringList{"381#01 fe 00 00 00 00 00 00"});
    // A timeout waits again, from the moment of the retry.
    h.timeout();
    QCOMPARE(h.timers.dueIn(Timer::Restart), qint64(4000));
}

// The motor may answer before the wait is over (another tool's broadcast
// query, a quick loader): the phase moves on and its wait stops with it.
void TestBootloaderCore::answerDuringAWaitStopsIt_data() {
    QTest::addColumn<int>("waitingIn");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("then");
    QTest::newRow("prepare") << int(UpgradePhase::PrepareUpgrade) << "02 FE"
                             << int(UpgradePhase::TransferData);
    QTest::newRow("verify") << int(UpgradePhase::VerifyUpgrade) << "02 10 01 5A 00 00 00 00"
                            << int(UpgradePhase::Completed);
}

// If the wait kept running after the phase had moved on, its expiry would reach the core in a
// later phase or after the end.
void TestBootloaderCore::answerDuringAWaitStopsIt() {
    QFETCH(int, waitingIn);
    QFETCH(QString, answer);
    QFETCH(int, then);
    Harness h;
    h.start(sequence(4));
    h.reply("02 10 01 5A 00 00 00 00");
    h.reply("02 FF");
    if (UpgradePhase(waitingIn) == UpgradePhase::VerifyUpgrade) {
        h.delayOver();
        h.reply("02 FE");
        h.reply("02 FD 00 00 00 00 00 01");
        h.reply("02 FC");
        h.reply("02 FB");
    }
    QVERIFY(h.timers.isActive(Timer::Restart));
    h.clear();
    h.reply(qPrintable(answer));
    QCOMPARE(h.core.phase(), UpgradePhase(then));
    QVERIFY(!h.timers.isActive(Timer::Restart));
    // In the prepare row the one frame is group 0, so the prepare request itself is never sent.
    // The verify row completes without a query of its own.
    QCOMPARE(h.sent().size(), then == int(UpgradePhase::TransferData) ? 1 : 0);
}

// Covers a restart from both end states. The first run is cancelled with group 1 outstanding, so a
// group index or progress value carried over would show in the next run's first group or first
// percentage.
void TestBootloaderCore::startsAfreshAfterCompletedOrFailed() {
    Harness h;
    h.toTransfer(sequence(8));
    h.reply("02 FD 00 00 00 00 00 01");
    h.apply(h.core.cancel());
    QCOMPARE(h.core.phase(), UpgradePhase::Failed);
    h.toTransfer(sequence(8));
    QCOMPARE(h.sent().last(), "381#00 fd 00 00 16 0f 08 01");
    h.reply("02 FD 00 00 00 00 00 01");
    h.reply("02 FD 00 00 00 00 00 02");
    h.reply("02 FC");
    h.reply("02 FB");
    h.delayOver();
    h.reply("02 10 01 5A 00 00 00 00");
    QCOMPARE(h.core.phase(), UpgradePhase::Completed);
    h.clear();
    h.toTransfer(sequence(8));
    QCOMPARE(h.percents().first(), 0);
    QCOMPARE(h.sent().first(), "381#00 10 00 00 00 00 00 00");
    QCOMPARE(h.sent().last(), "381#00 fd 00 00 16 0f 08 01");
}

// The second start differs in both file and device, so accepting any part of it would show as a
// new frame or a changed target.
void TestBootloaderCore::startWhileRunningIsIgnored() {
    Harness h;
    h.start(sequence(8), 1);
    h.clear();
    h.start(sequence(4), 2);
    QVERIFY(h.sent().isEmpty());
    QVERIFY(h.finishes().isEmpty());
    QCOMPARE(h.core.targetDevice(), uint8_t(1));
    QCOMPARE(h.of(Action::Log).last().text, "[Bootloader] 升级已在进行中");
}

// A guard word is exactly eight hex digits in either case. The prefix, sign, space and "not hex"
// samples are eight characters long, so a length check alone would let them through. The expected
// value is 64 bits wide so that 0xA55AC33C stays positive and -1 is free to mean refused.
void TestBootloaderCore::guardWordText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("word"); // -1: refused
    QTest::newRow("upper case") << "A55AC33C" << qint64(0xA55AC33C);
    QTest::newRow("lower case") << "0badcafe" << qint64(0x0BADCAFE);
    QTest::newRow("seven digits") << "1234567" << qint64(-1);
    QTest::newRow("nine digits") << "123456789" << qint64(-1);
    QTest::newRow("0x prefix") << "0x123456" << qint64(-1);
    QTest::newRow("sign") << "+1234567" << qint64(-1);
    QTest::newRow("space") << " 1234567" << qint64(-1);
    QTest::newRow("not hex") << "A55AC33G" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("line end") << "A55AC33C\n" << qint64(-1); // `$` alone lets it by
}

void TestBootloaderCore::guardWordText() {
    QFETCH(QString, text);
    QFETCH(qint64, word);
    const std::optional<uint32_t> parsed = BootloaderFrames::parseGuardWord(text);
    QCOMPARE(parsed.has_value(), word >= 0);
    if (parsed)
        QCOMPARE(qint64(*parsed), word);
}

// The word is set before the start and sent high byte first in the last four bytes of the jump,
// unlike the data groups, whose bytes are reversed.
void TestBootloaderCore::jumpCarriesTheGuardWordSet() {
    Harness h;
    h.core.setGuardWord(0x0BADCAFE);
    h.start(sequence(4));
    h.reply("02 10 01 5A 00 00 00 00");
    QCOMPARE(h.sent().last(), "381#01 ff 00 00 0b ad ca fe");
}

// Runs with a QCoreApplication and no display. The moc include below is needed because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestBootloaderCore)
#include "tst_bootloadercore.moc"
