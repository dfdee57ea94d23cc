// The runner that shells carry out their cores' actions with.
#include "corerunner.h"
#include "logcategories.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Names the runner's timers; being a template, CoreRunner takes the timer names and the report
// type from the test.
enum class Timers { Reply, Tick };
struct Note {
    int value = 0;
};
using Runner = CoreRunner<Note, Timers>;
using Action = Runner::Action;

// Stands in for the bus. written and extended grow together, so the same index in both means the
// same frame; a refused frame enters neither.
class RecordingLink : public CanLink {
public:
    bool accept = true;
    QList<QPair<uint, QByteArray>> written;
    QList<bool> extended;
    bool sendFrame(uint canId, bool extendedId, const QByteArray &data) override {
        if (accept) {
            written.append({canId, data});
            extended.append(extendedId);
        }
        return accept;
    }
    bool isConnected() const override { return true; }
};

} // namespace

class TestCoreRunner : public QObject {
    Q_OBJECT

    QObject owner;
    RecordingLink link;
    QList<Timers> expiries;
    QList<int> reports;
    QList<bool> sends;

    // The callbacks are given by position: timer expiry, report, then the result of each send.
    // Each appends to a list of the test object, which init() empties.
    Runner makeRunner(CanLink *to) {
        return Runner(&owner, to, lcMotor,
                      {[this](Timers t) { expiries.append(t); },
                       [this](const Note &n) { reports.append(n.value); },
                       [this](const Action &, bool written) { sends.append(written); }});
    }

private slots:
    // Qt Test calls this before every test function. The lists and the link belong to the one test
    // object, so without it counts and a refusing link would leak into the next test.
    void init() {
        expiries.clear();
        reports.clear();
        sends.clear();
        link.written.clear();
        link.extended.clear();
        link.accept = true;
    }

    void actionsRunInOrder() {
        Runner runner = makeRunner(&link);
        // Sends are mixed with a report and a log. The last identifier does not fit into 11 bits
        // and so goes out with the extended flag.
        runner.run({Action::send(0x381, QByteArray("\x01", 1)), Action::report({7}),
                    Action::log(QStringLiteral("x")), Action::send(0x382, QByteArray()),
                    Action::send(0x18FF0001, QByteArray(), true)});
        QCOMPARE(link.written.size(), 3);
        QCOMPARE(link.written[0].first, 0x381u);
        QCOMPARE(link.written[1].first, 0x382u);
        QCOMPARE(link.written[2].first, 0x18FF0001u);
        QCOMPARE(link.extended, (QList<bool>{false, false, true}));
        QCOMPARE(reports, QList<int>{7});
        QCOMPARE(sends, (QList<bool>{true, true, true}));
    }

    // A refused frame and a frame with no link left are both reported unwritten.
    void unwrittenFramesAreReported() {
        Runner runner = makeRunner(&link);
        link.accept = false;
        runner.run({Action::send(0x381, QByteArray())});
        auto *gone = new RecordingLink;
        Runner orphan = makeRunner(gone);
        // The runner was made with this link and must notice its end; the send is then reported as
        // unwritten, without a call into the deleted object.
        delete gone;
        orphan.run({Action::send(0x381, QByteArray())});
        QCOMPARE(sends, (QList<bool>{false, false}));
    }

    void timersExpireStopAndRepeat() {
        Runner runner = makeRunner(&link);
        runner.run({Action::startTimer(Timers::Reply, 1)});
        QVERIFY(runner.isActive(Timers::Reply));
        QTRY_COMPARE(expiries, QList<Timers>{Timers::Reply});
        QVERIFY(!runner.isActive(Timers::Reply)); // single shot

        // Started and stopped within one batch, so the 20 ms timer must never fire. The count of
        // one at the end is the expiry from the first part.
        runner.run({Action::startTimer(Timers::Reply, 20), Action::stopTimer(Timers::Reply),
                    Action::startTimer(Timers::Tick, 1, true)});
        // Three expiries from a single start show that the timer repeats.
        QTRY_VERIFY(expiries.count(Timers::Tick) >= 3);
        QVERIFY(runner.isActive(Timers::Tick));
        runner.run({Action::stopTimer(Timers::Tick)});
        QVERIFY(!runner.isActive(Timers::Tick));
        QTest::qWait(40); // the stopped reply timer would have run out by now
        QCOMPARE(expiries.count(Timers::Reply), 1);
    }
};

QTEST_GUILESS_MAIN(TestCoreRunner)
#include "tst_corerunner.moc"
