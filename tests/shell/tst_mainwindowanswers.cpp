// What the window shows is what the motor said, and a command the user sees
// the result of never goes unanswered without a word: the main window
// against the real CanManager, the stand-in library and a test node playing
// the motors.
#include "boxtestmain.h"
#include "logpage.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "motorinfopage.h"
#include "motorstatusdata.h"
#include "pidconfigpage.h"
#include "pidpagewidgets.h"
#include "windowsuite.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {

const QByteArray kFeedback = hexBytes("00 3F FF 64 00 E8 03 28");    // 3.14 rad, 40 °C
const QByteArray kStatusFrame = hexBytes("07 D0 00 64 03 E8 00 00"); // 2 A, 10 rad/s, 10 rad

} // namespace

class TestMainWindowAnswers : public QObject, private WindowSuite {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enableStateIsTheSelectedMotorsWord();
    void statusPanelKeepsOneSourcePerLabelWhileRunning();
    void unansweredCommandIsReported_data();
    void unansweredCommandIsReported();
    void answeredCommandIsNotReported();
    void shortAdvancedReadFailsAtOnce();

private:
    // The next frame on `canId`, while the window's event loop runs.
    QByteArray nextRequest(uint canId = 0x381) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vbus::Frame f;
            while (motor->read(f) == vbus::Node::ReadResult::Frame) {
                if (f.id == canId)
                    return TestBus::payload(f);
            }
        }
        return QByteArray();
    }
    QString text(QObject *page, const char *name) const {
        return page->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    QString enableText() const { return text(controlPage, "lblEnableStatus"); }
    QString enableStyle() const {
        return controlPage->findChild<QLabel *>(QStringLiteral("lblEnableStatus"))->styleSheet();
    }

    MotorControlPage *controlPage = nullptr;
};

void TestMainWindowAnswers::init() {
    MotorStatusData *s = MotorStatusData::instance();
    s->enabled = s->enableKnown = false;
    s->devId = 1;
    openRig();
    controlPage = probe->motorControlPage();
    motor = rig->node.get();
    QVERIFY(rig->connect());
}

void TestMainWindowAnswers::cleanup() {
    closeRig();
}

// Only an enable or disable reply of the selected motor makes the state known;
// another selection or a lost link makes it unknown again.
void TestMainWindowAnswers::enableStateIsTheSelectedMotorsWord() {
    QTRY_COMPARE(enableText(), QStringLiteral("● 未知"));
    QVERIFY(enableStyle().contains(QStringLiteral("#8b949e")));
    QVERIFY(rig->scan({1, 2}));
    motor->send(TestBus::frame(0x781, hexBytes("02 48")));
    QTRY_COMPARE(enableText(), QStringLiteral("● 已使能"));
    QVERIFY(enableStyle().contains(QStringLiteral("#22c55e")));

    probe->ui()->cbNodeId->setCurrentIndex(1);
    QTRY_COMPARE(enableText(), QStringLiteral("● 未知"));
    QVERIFY(enableStyle().contains(QStringLiteral("#8b949e")));
    const quint32 seen = probe->rxCount();
    motor->send(TestBus::frame(0x781, hexBytes("02 48"))); // not the selected motor
    QTRY_COMPARE(probe->rxCount(), seen + 1);
    QVERIFY(!MotorStatusData::instance()->enableKnown);
    motor->send(TestBus::frame(0x782, hexBytes("02 49")));
    QTRY_COMPARE(enableText(), QStringLiteral("● 未使能"));
    QVERIFY(enableStyle().contains(QStringLiteral("#ef4444")));

    probe->ui()->btnDisconnect->click();
    QTRY_COMPARE(enableText(), QStringLiteral("● 未知"));
}

// Status frames and feedback both arrive while a run is on: the labels the
// feedback writes keep its values, the current stays in A from the status
// frame, and no label ever shows a torque.
void TestMainWindowAnswers::statusPanelKeepsOneSourcePerLabelWhileRunning() {
    QStringList shown;
    const char *labels[] = {"statCurrentValue", "statVelocityValue", "statPositionValue",
                            "statTempValue"};
    controlPage->enableRealtimeControl();
    for (int i = 0; i < 4; ++i) {
        motor->send(TestBus::frame(0x181, kStatusFrame));
        motor->send(TestBus::frame(0x581, kFeedback));
        const quint32 seen = probe->rxCount();
        QTRY_VERIFY(probe->rxCount() >= seen + 2);
        QTRY_COMPARE(text(controlPage, "statCurrentValue"), QStringLiteral("2.00 A"));
        for (const char *name : labels)
            shown << text(controlPage, name);
    }
    controlPage->disableRealtimeControl();
    for (int i = 0; i < shown.size(); i += 4) {
        QCOMPARE(shown.at(i), QStringLiteral("2.00 A"));
        QCOMPARE(shown.at(i + 1), QStringLiteral("2.3 rad/s"));
        QCOMPARE(shown.at(i + 2), QStringLiteral("3.14 rad"));
        QCOMPARE(shown.at(i + 3), QStringLiteral("40.0 °C"));
    }
}

void TestMainWindowAnswers::unansweredCommandIsReported_data() {
    QTest::addColumn<int>("page"); // 0 control, 1 information, 2 PID current card
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("text");
    QTest::newRow("enable") << 0 << "▶ 使能" << hexBytes("01 48 00 00 00 00 00 00")
                            << "⚠ 电机使能：电机无应答";
    QTest::newRow("control mode") << 0 << "使能" << hexBytes("01 24 01 00 00 00 00 00")
                                  << "⚠ 控制模式切换：电机无应答";
    QTest::newRow("factory reset")
        << 1 << "🗑 恢复出厂设置" << hexBytes("01 11 00 00 00 00 00 00")
        << "⚠ 恢复出厂设置：电机无应答";
    QTest::newRow("current loop save") << 2 << "💾 保存" << hexBytes("01 B1 00 00 00 00 00 00")
                                       << "⚠ 电流环 PID 参数保存：电机无应答";
}

void TestMainWindowAnswers::unansweredCommandIsReported() {
    QFETCH(int, page);
    QFETCH(QString, button);
    QFETCH(QByteArray, request);
    QFETCH(QString, text);
    MessageBoxes::setQuestionAnswer(true);
    QWidget *const parents[] = {controlPage, probe->motorInfoPage(),
                                pidCard(probe->pidConfigPage(), QStringLiteral("current"))};
    QPushButton *clicked = buttonWithText(parents[page], button);
    QVERIFY(clicked);
    clicked->click();
    QCOMPARE(nextRequest(), request);
    QTRY_COMPARE_WITH_TIMEOUT(window->statusBar()->currentMessage(), text, 3000);
    // The CAN log has the command as written and, later, a note about it.
    const QList<TraceRow> log = probe->logPage()->keptFrames();
    const auto note = std::find_if(log.rbegin(), log.rend(), [](const TraceRow &row) {
        return row.kind == TraceRow::Kind::Note;
    });
    QVERIFY(note != log.rend());
    QCOMPARE(note->note, text);
    QCOMPARE(note->canId, 0x381u);
    QCOMPARE(note->data, request);
    QVERIFY(!note->rx);
    const auto sent = std::find_if(note, log.rend(), [&](const TraceRow &row) {
        return row.isFrame() && !row.rx && row.data == request;
    });
    QVERIFY(sent != log.rend());
    QVERIFY(sent->note.isEmpty());
    QVERIFY(probe->motorController()->awaitedReplies().isEmpty());
    QVERIFY(MessageBoxes::requests().size() <= 1); // the question only: no result box
}

void TestMainWindowAnswers::answeredCommandIsNotReported() {
    buttonWithText(controlPage, QStringLiteral("▶ 使能"))->click();
    QCOMPARE(nextRequest(), hexBytes("01 48 00 00 00 00 00 00"));
    QCOMPARE(probe->motorController()->awaitedReplies().size(), 1);
    motor->send(TestBus::frame(0x781, hexBytes("03 48"))); // a refusal is an answer too
    QTRY_VERIFY(probe->motorController()->awaitedReplies().isEmpty());
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    QCOMPARE(MessageBoxes::requests().last().text, QStringLiteral("电机使能失败！"));
}

// A success too short to carry the parameters ends the read with its own
// message, without three seconds of retries.
void TestMainWindowAnswers::shortAdvancedReadFailsAtOnce() {
    pidCardButton(probe->pidConfigPage(), QStringLiteral("speed"), QStringLiteral("📥 读取"))
        ->click();
    QCOMPARE(nextRequest().left(2), hexBytes("00 B8"));
    QElapsedTimer clock;
    clock.start();
    motor->send(TestBus::frame(0x781, hexBytes("02 B8")));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    QVERIFY(clock.elapsed() < 1000); // before any retry could have begun
    QCOMPARE(MessageBoxes::requests().first().text,
             QStringLiteral("速度环高级PID参数读取失败: 电机应答不完整"));
}

AXELON_BOX_TEST_MAIN(TestMainWindowAnswers)
#include "tst_mainwindowanswers.moc"
