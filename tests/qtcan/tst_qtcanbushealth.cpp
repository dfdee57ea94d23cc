// The bus-health desk over the link of Qt's CAN bus module, without a main
// window: on a controller that tells bus states (the test plugin) each state
// its error frames or its status state is shown in its colour and logged, a
// bus-off is reset once and a refused reset said; no other record changes
// the state. On Qt's virtual bus, which tells none, the load is counted at
// the rate chosen and no state is made up.
#include "boxtestmain.h"
#include "bushealthdesk.h"
#include "canmanager.h"
#include "linkswitch.h"
#include "qtcanlink.h"
#include "uicolors.h"
#include "virtualcanbus.h"

#include <QCanBusDevice>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace {

const QString kReset = QStringLiteral("总线关闭：已复位 CAN 通道");
const QString kResetFailed = QStringLiteral("总线关闭：复位 CAN 通道失败");

QCanBusFrame errorFrame(QCanBusFrame::FrameErrors classes, const char *hex = "0000000000000000") {
    QCanBusFrame frame(QCanBusFrame::ErrorFrame);
    frame.setError(classes);
    frame.setPayload(QByteArray::fromHex(hex));
    return frame;
}
QCanBusFrame controllerFrame(const char *hex) {
    return errorFrame(QCanBusFrame::ControllerError, hex);
}

struct QtHealthRig {
    CanManager pcan; // never opened here
    QtCanLink qt;
    LinkSwitch link{&pcan, &qt};
    QWidget window;
    QLabel state;
    QLabel load;
    QStatusBar bar;
    BusHealthDesk *desk = new BusHealthDesk(&window, &link, &state, &load, &bar);

    QtHealthRig() {
        link.useQt();
        // The window's drain: every frame waiting, each announcement.
        QObject::connect(&link, &LinkSwitch::framesWaiting, &window, [this] {
            CanFrame frame;
            while (link.readFrame(frame)) {
            }
        });
    }
    bool open(const QString &plugin, const QString &device, std::optional<int> bitrate) {
        QSignalSpy up(&link, &CanLink::connected);
        return qt.connectDevice(plugin, device, bitrate) && (up.count() == 1 || up.wait());
    }
    bool openController() { return open(QStringLiteral("axelontest"), "can0", std::nullopt); }
    QCanBusDevice *device() { return qt.findChild<QCanBusDevice *>(); }
    void receive(const QCanBusFrame &frame) {
        QMetaObject::invokeMethod(device(), "receive", Q_ARG(QCanBusFrame, frame));
    }
    void setBusStatus(QCanBusDevice::CanBusStatus status) {
        QMetaObject::invokeMethod(device(), "setBusStatus", Q_ARG(int, int(status)));
    }
    int restarts() {
        int count = -1;
        QMetaObject::invokeMethod(device(), "restartCount", Q_RETURN_ARG(int, count));
        return count;
    }
    bool shows(const QString &text) {
        return QTest::qWaitFor([&] { return state.text() == text; }, 5000);
    }
};

} // namespace

class TestQtCanBusHealth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyStatedStateShownAndLogged();
    void channelStatusIsPolled();
    void busOffIsResetOncePerEpisode();
    void refusedResetIsSaid();
    void otherRecordsChangeNothing();
    void loadWithoutAKnownRateIsHidden();
    void virtualBusCountsTheLoadAndStatesNothing();
};

void TestQtCanBusHealth::initTestCase() {
    QCoreApplication::addLibraryPath(QStringLiteral(AXELON_TEST_PLUGIN_DIR));
    QVERIFY(QtCanLink::plugins().contains(QStringLiteral("axelontest")));
}

void TestQtCanBusHealth::everyStatedStateShownAndLogged() {
    QtHealthRig h;
    QVERIFY(h.openController());
    QVERIFY(h.shows(QStringLiteral("总线正常"))); // the status at connect
    struct Step {
        QCanBusFrame frame;
        const char *text;
        QString colour;
    };
    const Step steps[] = {
        {controllerFrame("0004000000000000"), "总线告警", UiColors::kBusWarning},
        {controllerFrame("0020000000000000"), "总线被动", UiColors::kBusPassive},
        {controllerFrame("0040000000000000"), "总线正常", UiColors::kBusNormal},
        {controllerFrame("0008000000000000"), "总线告警", UiColors::kBusWarning},
        {errorFrame(QCanBusFrame::ControllerRestartError), "总线正常", UiColors::kBusNormal},
    };
    for (const Step &step : steps) {
        if (step.colour != UiColors::kBusNormal) // normal is a debug line
            QTest::ignoreMessage(QtWarningMsg, step.text);
        h.receive(step.frame);
        QVERIFY(h.shows(QString::fromUtf8(step.text)));
        QVERIFY2(h.state.styleSheet().contains(step.colour), qPrintable(h.state.styleSheet()));
    }
    QVERIFY(!h.state.isHidden());
}

// Where no error frame comes, the status read once a second tells the state.
void TestQtCanBusHealth::channelStatusIsPolled() {
    QtHealthRig h;
    QVERIFY(h.openController());
    QVERIFY(h.shows(QStringLiteral("总线正常")));
    QTest::ignoreMessage(QtWarningMsg, "总线被动");
    h.setBusStatus(QCanBusDevice::CanBusStatus::Error);
    QVERIFY(h.shows(QStringLiteral("总线被动")));
    h.setBusStatus(QCanBusDevice::CanBusStatus::Good);
    QVERIFY(h.shows(QStringLiteral("总线正常")));
}

// The controller restarts on the desk's reset and says so in a "restarted"
// error frame, as a SocketCAN one does.
void TestQtCanBusHealth::busOffIsResetOncePerEpisode() {
    QtHealthRig h;
    QVERIFY(h.openController());
    QSignalSpy errors(&h.link, &LinkSwitch::errorOccurred);
    for (int episode = 1; episode <= 2; ++episode) {
        QTest::ignoreMessage(QtWarningMsg, "总线关闭");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(kReset));
        h.setBusStatus(QCanBusDevice::CanBusStatus::BusOff);
        h.receive(errorFrame(QCanBusFrame::BusOffError));
        QTRY_COMPARE(h.bar.currentMessage(), kReset);
        QCOMPARE(h.restarts(), episode);
        QVERIFY(h.shows(QStringLiteral("总线正常")));
        h.bar.clearMessage();
    }
    QCOMPARE(errors.count(), 0);
}

void TestQtCanBusHealth::refusedResetIsSaid() {
    QtHealthRig h;
    QVERIFY(h.openController());
    QMetaObject::invokeMethod(h.device(), "refuseRestarts", Q_ARG(bool, true));
    QSignalSpy errors(&h.link, &LinkSwitch::errorOccurred);
    QSignalSpy messages(&h.bar, &QStatusBar::messageChanged);
    QTest::ignoreMessage(QtWarningMsg, "总线关闭");
    QTest::ignoreMessage(QtWarningMsg, qPrintable(kResetFailed));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("终端电阻")));
    h.setBusStatus(QCanBusDevice::CanBusStatus::BusOff);
    h.receive(errorFrame(QCanBusFrame::BusOffError));
    QVERIFY(h.shows(QStringLiteral("总线关闭")));
    QCOMPARE(h.bar.currentMessage(), kResetFailed);
    QCOMPARE(errors.count(), 1); // the device's own words, on the error path
    QVERIFY(errors.at(0).at(0).toString().contains(QStringLiteral("restart refused")));
    // Still off at the next polls: the hint, once, and no second reset.
    QTRY_VERIFY_WITH_TIMEOUT(h.bar.currentMessage().contains(QStringLiteral("终端电阻")), 5000);
    h.receive(errorFrame(QCanBusFrame::BusOffError));
    QTest::qWait(BusHealthDesk::kRefreshMs + 200);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(messages.count(), 2);
    QCOMPARE(h.restarts(), 0);
}

// Frames that state no bus state, some of which the PCAN layouts would read
// as one (bytes 2 and 3 as error counters, bytes 0..3 as a status number).
void TestQtCanBusHealth::otherRecordsChangeNothing() {
    QtHealthRig h;
    QVERIFY(h.openController());
    QVERIFY(h.shows(QStringLiteral("总线正常")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("总线")));
    QSignalSpy read(&h.link, &CanLink::frameRead);
    QCanBusFrame fd(0x181, QByteArray::fromHex("0000FFFF0000000000000000"));
    fd.setFlexibleDataRateFormat(true);
    QCanBusFrame invalid(QCanBusFrame::InvalidFrame);
    invalid.setPayload(QByteArray::fromHex("00000010"));
    QCanBusFrame ext(0x1FFFFFFF, QByteArray::fromHex("0000FFFF"));
    ext.setExtendedFrameFormat(true);
    const QCanBusFrame frames[] = {
        fd,
        invalid,
        ext,
        errorFrame(QCanBusFrame::ProtocolViolationError, "0000FFFF00000000"),
        errorFrame(QCanBusFrame::MissingAcknowledgmentError),
        controllerFrame("0001FFFF00000000"), // a receive overflow
    };
    for (const QCanBusFrame &frame : frames)
        h.receive(frame);
    QTRY_COMPARE(read.count(), int(std::size(frames)));
    QTest::qWait(BusHealthDesk::kRefreshMs + 200); // a poll too
    QCOMPARE(h.state.text(), QStringLiteral("总线正常"));
    QCOMPARE(h.restarts(), 0);
}

void TestQtCanBusHealth::loadWithoutAKnownRateIsHidden() {
    QtHealthRig h;
    QVERIFY(h.openController()); // no rate given; the device's preset is no witness
    QVERIFY(h.shows(QStringLiteral("总线正常")));
    QTest::qWait(BusHealthDesk::kRefreshMs + 200);
    QVERIFY(h.load.isHidden());
}

void TestQtCanBusHealth::virtualBusCountsTheLoadAndStatesNothing() {
    const QString device = privateVirtualCanDevice();
    QtCanLink peer; // the bus's server
    QSignalSpy peerUp(&peer, &CanLink::connected);
    QVERIFY(peer.connectDevice("virtualcan", device, 1000000));
    QVERIFY(peerUp.count() == 1 || peerUp.wait());
    QtHealthRig h;
    QVERIFY(h.open("virtualcan", device, 1000000));
    QCOMPARE(h.load.text(), QStringLiteral("负载: 0.0%"));
    QVERIFY(!h.load.isHidden());
    QSignalSpy read(&h.link, &CanLink::frameRead);
    // The server passes a device's frames once it has seen it announce itself.
    QTRY_VERIFY_WITH_TIMEOUT((peer.sendFrame(0x181, false, QByteArray(8, 0)), read.count() > 0),
                             5000);
    for (int i = 0; i < 1000; ++i)
        QVERIFY(peer.sendFrame(0x181, false, QByteArray(8, char(i))));
    const QRegularExpression shown(QStringLiteral("^负载: (\\d+\\.\\d)%$"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.match(h.load.text()).captured(1).toDouble() > 0.0, 5000);
    QVERIFY(h.state.isHidden()); // the virtual bus tells no state
    QVERIFY(h.state.text().isEmpty());
}

AXELON_BOX_TEST_MAIN(TestQtCanBusHealth)
#include "tst_qtcanbushealth.moc"
