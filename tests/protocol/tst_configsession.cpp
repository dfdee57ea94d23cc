// Backup and restore against axelon-motor-sim as a real process, over the
// real CanManager with the stand-in adapter library: a dump, values changed
// on the motor behind the tool's back, a restore, and a second dump that is
// the first to the bit; a read-back that differs; no motor; a refused save.
#include "advancedpidcontroller.h"
#include "canmanager.h"
#include "configsession.h"
#include "motorcontroller.h"
#include "simprocess.h"
#include "testbus.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Longest wait for a single signal or frame. A wait ends as soon as what it waits for arrives, so
// the full time is spent only when something fails.
constexpr int kWaitMs = 15000;

// The tool's side: adapter, controllers fed by the poll as the window feeds
// them, and the session.
struct Tool {
    // Declared first because the controllers and the session get its address. Members are
    // destroyed in reverse order, so it also outlives them.
    CanManager can;
    MotorController motor{&can};
    AdvancedPIDController pid{&can};
    QTimer poll;
    ConfigSession session{&can, &motor, &pid};

    // A constructor can't use the QVERIFY macros, which return from a test function, so a failed
    // setup is only warned about and shows later as an outcome the test didn't expect. With open
    // set to false the library is loaded but the channel stays closed.
    explicit Tool(bool open = true) {
        if (!can.loadLibraryFrom(TestBus::standInPath()))
            qWarning("stand-in library not loaded");
        if (open && !can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M))
            qWarning("channel 0x51 not opened");
        QObject::connect(&can, &CanManager::frameReceived, &motor, &MotorController::parseResponse);
        QObject::connect(&can, &CanManager::frameReceived, &pid,
                         &AdvancedPIDController::handleResponse);
        // Each tick reads until no frame is left. The loop has no body because the controllers get
        // the frames through frameReceived. The timer needs a running event loop, which
        // QSignalSpy::wait() provides while a test waits for a result.
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &can, [this] {
            uint id = 0;
            QByteArray data;
            while (can.readFrame(id, data)) {
            }
        });
        poll.start();
    }
};

struct Restored {
    ConfigSession::Outcome outcome = ConfigSession::Outcome::Done;
    QStringList mismatched;
    QString message;
    QList<ConfigDiff> diffs;
};

// Returns the configuration, or nothing on a timeout or a failed read. The error text is set once
// readDone has come, so after a timeout it keeps what it held.
std::optional<MotorConfig> dump(Tool &tool, uint8_t id, QString *error = nullptr) {
    // The spy has to exist before read(), which may finish within the call, as it can with a
    // closed channel. Hence also the isEmpty() test: wait() would look for a second signal and run
    // to its limit.
    QSignalSpy done(&tool.session, &ConfigSession::readDone);
    tool.session.read(id);
    if (done.isEmpty() && !done.wait(kWaitMs))
        return std::nullopt;
    if (error)
        *error = done.at(0).at(2).toString();
    if (!done.at(0).at(0).toBool())
        return std::nullopt;
    return done.at(0).at(1).value<MotorConfig>();
}

// Runs one restore and gathers its signals. The list of differences is optional: if the session
// ends before it could compare, diffs stays empty.
Restored restore(Tool &tool, uint8_t id, const MotorConfig &file, bool dryRun = false) {
    QSignalSpy diffs(&tool.session, &ConfigSession::differences);
    QSignalSpy done(&tool.session, &ConfigSession::restoreDone);
    tool.session.restore(id, file, dryRun);
    Restored r;
    if (done.isEmpty() && !done.wait(kWaitMs)) {
        r.message = QStringLiteral("no result");
        // Replaces the default Done, so that a restore which never reported can't be taken for a
        // successful one.
        r.outcome = ConfigSession::Outcome(-1);
        return r;
    }
    r.outcome = done.at(0).at(0).value<ConfigSession::Outcome>();
    r.mismatched = done.at(0).at(1).toStringList();
    r.message = done.at(0).at(2).toString();
    if (!diffs.isEmpty())
        r.diffs = diffs.at(0).at(0).value<QList<ConfigDiff>>();
    return r;
}

// The document without the moment it was read, which two dumps never share.
QJsonObject content(const MotorConfig &c) {
    QJsonObject o = c.toJson();
    o.remove(QStringLiteral("readAt"));
    return o;
}

// Each group once, in the order of its first difference, so a test can check both which groups
// differ and their order.
QStringList groupsOf(const QList<ConfigDiff> &diffs) {
    QStringList groups;
    for (const ConfigDiff &d : diffs)
        if (!groups.contains(d.group))
            groups << d.group;
    return groups;
}

} // namespace

class TestConfigSession : public QObject {
    Q_OBJECT

private slots:
    void restoreAfterChangesGivesTheFirstDocument();
    void readBackThatDiffersNamesTheFields();
    void dryRunWritesNothing();
    void noMotorIsNoReply();
    void refusedSaveIsMotorFailed();

private:
    // Changes values on motor 1 from a node of the test, in the motor's bytes.
    void changeBehindTheToolsBack();

    // One bus for all the tests in this class. Tests that need a motor start a simulator of their
    // own, with its own options.
    TestBus bus;
};

void TestConfigSession::changeBehindTheToolsBack() {
    std::unique_ptr<vbus::Node> node = bus.node();
    // Each row is a whole command: the write byte, the code and its values. In the first, 00 11
    // sets the raw value 17, which the restore later reports against 16 in the file.
    const char *writes[] = {
        "01 B0 00 11 FF FF 00 07", // current loop
        "01 B9 30 39 00 01 FF FF", // velocity loop filters
        "01 CA 12 34 AB CD EF FF", // unit-position limits and mode 255
        "22 22 5E 06 FF FF 00 00", // speed/acceleration limits
        "01 BE FF FF FF FF 00 00", // maximum velocity, the word's end
        "01 AA 01 2C 00 14 00 00", // sliding mode
    };
    for (const char *hex : writes) {
        QByteArray bytes = hexBytes(hex);
        bytes.resize(8, '\0');
        node->send(TestBus::frame(0x381, bytes));
        vbus::Frame f;
        bool answered = false;
        // Waits for the reply with the same code before sending the next write, so the changes are
        // in place when the function returns. The identifier is checked first, so the payload of
        // other traffic isn't looked into.
        while (!answered && TestBus::receive(*node, f, kWaitMs))
            answered = f.id == 0x781 && TestBus::payload(f).at(1) == bytes.at(1);
        // Returns from this helper alone; the test that called it goes on, although it is marked
        // as failed.
        QVERIFY2(answered, hex);
    }
}

void TestConfigSession::restoreAfterChangesGivesTheFirstDocument() {
    SimProcess sim;
    QVERIFY(sim.start({"--ids", "1,2", "--status-hz", "0", "--log"}));
    Tool tool;
    QString error;
    const auto first = dump(tool, 1, &error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(first->node, 1);
    QCOMPARE(first->raws("version"), (QList<quint64>{1, 2, 0, 15}));
    QCOMPARE(first->raws("basic"), (QList<quint64>{7, 100000, 3500, 400, 9000}));
    QCOMPARE(first->raws("currentLoop"), (QList<quint64>{16, 1, 0}));
    QCOMPARE(first->raws("maxVelocity"), QList<quint64>{3141590});
    QCOMPARE(first->raws("slidingMode"), (QList<quint64>{100, 500}));

    changeBehindTheToolsBack();
    const auto changed = dump(tool, 1);
    QVERIFY(changed);
    // The largest 32-bit value shows that the velocity is read as unsigned; as a signed number it
    // would be -1.
    QCOMPARE(changed->raws("maxVelocity"), QList<quint64>{0xFFFFFFFFu});

    // The log so far holds the dumps and the changes. Remembering its length limits the checks
    // below to the traffic of the restore.
    const int logBefore = sim.output().size();
    const Restored r = restore(tool, 1, *first);
    QCOMPARE(r.outcome, ConfigSession::Outcome::Done);
    QCOMPARE(groupsOf(r.diffs), (QStringList{"currentLoop", "velocityLoop", "unitPositionLoop",
                                             "speedAccelLimit", "maxVelocity", "slidingMode"}));
    // The raw unit here is 1/16, so 17 is 1.0625 and 16 is 1.
    QCOMPARE(r.diffs.at(0).motorValue, "1.0625 (raw 17)");
    QCOMPARE(r.diffs.at(0).fileValue, "1 (raw 16)");

    // Only the groups that differ were written, and what was written is saved.
    const QString traffic = sim.output().mid(logBefore);
    // Long entries check the values byte by byte: 0064 and 01F4 are 100 and 500, and 002FEFD6 is
    // 3141590, as in the first dump. Short ones check that the code was sent, whatever follows it.
    for (const char *sent : {"381#01B0001000010000", "381#01AA006401F40000", "381#01BE002FEFD60000",
                             "381#01B1", "381#01BB", "381#01CB", "381#0125"})
        QVERIFY2(traffic.contains(QLatin1String(sent)), sent);
    for (const char *notSent : {"381#0121", "381#01C0", "381#01BC", "381#0126", "381#01C3"})
        QVERIFY2(!traffic.contains(QLatin1String(notSent)), notSent);

    const auto again = dump(tool, 1);
    QVERIFY(again);
    // Compared without the time of reading, so all the other fields must match, including the
    // groups that were never changed.
    QCOMPARE(content(*again), content(*first));
    // Now there is nothing left to write.
    const Restored twice = restore(tool, 1, *first);
    QCOMPARE(twice.outcome, ConfigSession::Outcome::Done);
    QVERIFY(twice.diffs.isEmpty());
}

void TestConfigSession::readBackThatDiffersNamesTheFields() {
    SimProcess sim;
    QVERIFY(sim.start({"--ids", "1", "--status-hz", "0"}));
    Tool tool;
    auto file = dump(tool, 1);
    QVERIFY(file);
    // The motor keeps torque limits to 12 bits and cuts 5000 to 4095.
    QVERIFY(file->setRaw("torqueLimit", {5000, 2000}));
    // 5000 goes over 4095, the largest 12-bit value, while 2000 fits. The read-back therefore
    // differs in one field of the group, and that is the one to be named.
    const Restored r = restore(tool, 1, *file);
    QCOMPARE(r.outcome, ConfigSession::Outcome::VerifyFailed);
    QCOMPARE(r.mismatched, QStringList{"torqueLimit.vs"});
    QVERIFY2(r.message.contains("torqueLimit.vs"), qPrintable(r.message));
}

void TestConfigSession::dryRunWritesNothing() {
    SimProcess sim;
    QVERIFY(sim.start({"--ids", "1", "--status-hz", "0", "--log"}));
    Tool tool;
    const auto motor = dump(tool, 1);
    QVERIFY(motor);
    // Works on a copy: the motor's own values are needed again at the end to show that nothing
    // changed.
    MotorConfig file = *motor;
    QVERIFY(file.setRaw("variablePid", {10, 200, 1000}));
    const int logBefore = sim.output().size();
    const Restored r = restore(tool, 1, file, true);
    QCOMPARE(r.outcome, ConfigSession::Outcome::Done);
    // A dry run still compares and reports. Three values were set and each differs from the
    // motor's, so there are three entries, in field order.
    QCOMPARE(r.diffs.size(), 3);
    QCOMPARE(r.diffs.at(2).field, "outUpLimit");
    QCOMPARE(r.diffs.at(2).fileValue, "1000 (raw 1000)");
    QVERIFY(!sim.output().mid(logBefore).contains("381#01BC"));
    QCOMPARE(content(*dump(tool, 1)), content(*motor));
}

void TestConfigSession::noMotorIsNoReply() {
    {
        // Kept in a block of its own so that this tool is gone before the next one opens the
        // channel.
        Tool closed(false);
        QString error;
        QVERIFY(!dump(closed, 1, &error));
        QCOMPARE(error, "请先连接CAN设备！");
        QCOMPARE(closed.session.lastReadOutcome(), ConfigSession::Outcome::NoReply);
    }
    Tool tool; // a bus without a motor
    QString error;
    QVERIFY(!dump(tool, 1, &error));
    QCOMPARE(tool.session.lastReadOutcome(), ConfigSession::Outcome::NoReply);
    // The text has to name the group that went unanswered as well as the missing reply.
    QVERIFY2(error.contains("电机无应答") && error.contains("version"), qPrintable(error));
    const Restored r = restore(tool, 1, MotorConfig::blank());
    QCOMPARE(r.outcome, ConfigSession::Outcome::NoReply);
    // Nothing could be read from a motor, so there was nothing to compare with the file, and no
    // differences are reported.
    QVERIFY(r.diffs.isEmpty());
}

void TestConfigSession::refusedSaveIsMotorFailed() {
    SimProcess sim;
    // The simulator is told to fail code 0xC3. The motor does answer, but with a failure, so the
    // outcome must be MotorFailed and not NoReply.
    QVERIFY(sim.start({"--ids", "1", "--status-hz", "0", "--fail", "0xC3"}));
    Tool tool;
    auto file = dump(tool, 1);
    QVERIFY(file);
    // The changed value is needed: a restore without differences writes nothing and would never
    // get to the code that fails.
    QVERIFY(file->setRaw("positionLoop", {1700}, 0));
    const Restored r = restore(tool, 1, *file);
    QCOMPARE(r.outcome, ConfigSession::Outcome::MotorFailed);
    QVERIFY2(r.message.contains("0xc3"), qPrintable(r.message));
}

// The poll timer and the waits for signals need a QCoreApplication, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestConfigSession)
#include "tst_configsession.moc"
