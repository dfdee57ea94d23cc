// The bus-health desk over the real CanManager and the stand-in, without a
// main window: each bus state the adapter reports (by status record or by
// read status) is shown in its colour and logged; at bus-off the channel is
// reset once and the status bar says so, and a bus that stays off gets the
// hint; the load counts the frames on the bus.
#include "boxtestmain.h"
#include "bushealthdesk.h"
#include "deskrig.h"
#include "linkswitch.h"
#include "qtcanlink.h"
#include "uicolors.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace {

struct HealthRig {
    DeskRig rig;
    QtCanLink qt; // closed: the PCAN link is the one in use
    LinkSwitch link{&rig.can, &qt};
    QLabel state;
    QLabel load;
    QStatusBar bar;
    BusHealthDesk *desk = new BusHealthDesk(&rig.window, &link, &state, &load, &bar);

    // Reads what waits, as the window's drain does, until `done`.
    template <typename Done> bool until(Done done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            rig.pump();
            if (done())
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    bool shows(const QString &text) {
        return until([&] { return state.text() == text; });
    }
};

const QString kReset = QStringLiteral("总线关闭：已复位 CAN 通道");

} // namespace

class TestBusHealthDesk : public QObject {
    Q_OBJECT

private slots:
    void everyStateShownAndLogged_data();
    void everyStateShownAndLogged();
    void busOffIsResetOnce();
    void busThatStaysOffGetsTheHint();
    void loadCountsTheFrames();
    void errorFramesCarryTheCounters();
};

void TestBusHealthDesk::everyStateShownAndLogged_data() {
    QTest::addColumn<bool>("statusRecords");
    QTest::newRow("status records") << true;
    QTest::newRow("read statuses") << false;
}

void TestBusHealthDesk::everyStateShownAndLogged() {
    QFETCH(bool, statusRecords);
    HealthRig h;
    QVERIFY(h.rig.open);
    QCOMPARE(h.state.text(), QStringLiteral("总线正常"));
    QVERIFY(!h.load.isHidden());
    if (!statusRecords)
        QCOMPARE(TestBus::setValue(PCAN_USBBUS1, PCAN_ALLOW_STATUS_FRAMES, PCAN_PARAMETER_OFF),
                 PCAN_ERROR_OK);
    QCOMPARE(TestBus::holdBusState(PCAN_USBBUS1, true), PCAN_ERROR_OK);
    struct Step {
        TPCANStatus status;
        const char *text;
        QString colour;
    };
    const Step steps[] = {
        {PCAN_ERROR_BUSLIGHT, "总线告警", UiColors::kBusWarning},
        {PCAN_ERROR_BUSPASSIVE, "总线被动", UiColors::kBusPassive},
        {PCAN_ERROR_BUSOFF, "总线关闭", UiColors::kBusOff},
    };
    for (const Step &step : steps) {
        QTest::ignoreMessage(QtWarningMsg, step.text);
        if (step.status == PCAN_ERROR_BUSOFF)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(kReset));
        QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, step.status), PCAN_ERROR_OK);
        QVERIFY2(h.shows(QString::fromUtf8(step.text)), qPrintable(h.state.text()));
        QVERIFY2(h.state.styleSheet().contains(step.colour), qPrintable(h.state.styleSheet()));
    }
    // Back to normal: a read status cannot say so, the next status poll does.
    QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_OK), PCAN_ERROR_OK);
    QVERIFY(h.shows(QStringLiteral("总线正常")));
    QVERIFY(h.state.styleSheet().contains(UiColors::kBusNormal));
}

// The stand-in leaves bus-off on CAN_Reset: the desk's one reset is seen
// in the state going back to normal.
void TestBusHealthDesk::busOffIsResetOnce() {
    HealthRig h;
    QVERIFY(h.rig.open);
    for (int episode = 1; episode <= 2; ++episode) { // a later bus-off is reset again
        QTest::ignoreMessage(QtWarningMsg, "总线关闭");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(kReset));
        QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_BUSOFF), PCAN_ERROR_OK);
        QVERIFY(h.until([&] { return !h.bar.currentMessage().isEmpty(); }));
        QCOMPARE(h.bar.currentMessage(), kReset);
        QVERIFY(h.shows(QStringLiteral("总线正常")));
        QCOMPARE(h.rig.can.channelStatus(), std::optional<TPCANStatus>(PCAN_ERROR_OK));
        h.bar.clearMessage();
    }
}

void TestBusHealthDesk::busThatStaysOffGetsTheHint() {
    HealthRig h;
    QVERIFY(h.rig.open);
    QSignalSpy messages(&h.bar, &QStatusBar::messageChanged);
    QCOMPARE(TestBus::holdBusState(PCAN_USBBUS1, true), PCAN_ERROR_OK);
    QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_BUSOFF), PCAN_ERROR_OK);
    QVERIFY(h.shows(QStringLiteral("总线关闭")));
    QCOMPARE(h.bar.currentMessage(), kReset);
    QTRY_VERIFY_WITH_TIMEOUT(h.bar.currentMessage().contains(QStringLiteral("终端电阻")), 5000);
    const QString hint = h.bar.currentMessage();
    QVERIFY(hint.contains(QStringLiteral("接线")) && hint.contains(QStringLiteral("波特率")));
    // More polls find it still off: no second reset, no second hint.
    QTest::qWait(2 * BusHealthDesk::kRefreshMs + 200);
    QCOMPARE(messages.count(), 2);
    QCOMPARE(h.state.text(), QStringLiteral("总线关闭"));
}

void TestBusHealthDesk::loadCountsTheFrames() {
    HealthRig h;
    QVERIFY(h.rig.open);
    QCOMPARE(h.load.text(), QStringLiteral("负载: 0.0%"));
    for (int i = 0; i < 2000; ++i)
        h.rig.reply(0x181, "01 02 03 04 05 06 07 08");
    QTRY_COMPARE_WITH_TIMEOUT(h.rig.pump(), 2000, 10000);
    // 2000 frames of at least 111 bits in the second or so before the next
    // refresh: some tenths of the bus at 1 Mbit/s.
    const QRegularExpression shown(QStringLiteral("^负载: (\\d+\\.\\d)%$"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.match(h.load.text()).captured(1).toDouble() > 0.0, 3000);
    const double percent = shown.match(h.load.text()).captured(1).toDouble();
    QVERIFY2(percent <= 2000 * 135 / 1e6 * 100 * 1.5, qPrintable(h.load.text()));
}

// Where the channel passes error frames, their counters set the state.
void TestBusHealthDesk::errorFramesCarryTheCounters() {
    HealthRig h;
    QVERIFY(h.rig.open);
    QCOMPARE(TestBus::injectErrorFrame(PCAN_USBBUS1, 4, 0, 100), PCAN_ERROR_ILLOPERATION);
    QCOMPARE(TestBus::setValue(PCAN_USBBUS1, PCAN_ALLOW_ERROR_FRAMES, PCAN_PARAMETER_ON),
             PCAN_ERROR_OK);
    QCOMPARE(TestBus::injectErrorFrame(PCAN_USBBUS1, 4, 0, 100), PCAN_ERROR_OK);
    QVERIFY(h.shows(QStringLiteral("总线告警")));
    QCOMPARE(TestBus::injectErrorFrame(PCAN_USBBUS1, 2, 130, 0), PCAN_ERROR_OK);
    QVERIFY(h.shows(QStringLiteral("总线被动")));
}

AXELON_BOX_TEST_MAIN(TestBusHealthDesk)
#include "tst_bushealthdesk.moc"
