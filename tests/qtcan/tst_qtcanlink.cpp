// The link over Qt's CAN bus module, on a private virtualcan bus: two links
// in this process, which hosts the bus's server.
#include "qtcanframes.h"
#include "qtcanlink.h"
#include "qtcannames.h"
#include "qtcanstates.h"
#include "receivepacer.h"
#include "virtualcanbus.h"

#include <QCanBusDevice>

#include <QSignalSpy>
#include <QTest>

#include <numeric>

// Checks the Qt CAN link in two layers. The table-driven tests feed hand-made frames, statuses and
// names to the conversion helpers and need no bus. The others open two links on one virtual bus
// and follow a frame from sendFrame() on one, through framesWaiting, to readFrame() on the other.
// Delivery runs over a socket, so these tests must let the event loop run, by a signal spy's
// wait() or a QTRY macro, before they look for a frame.
class TestQtCanLink : public QObject {
    Q_OBJECT

private slots:
    void framesOfTheModuleKeepTheirKind_data();
    void framesOfTheModuleKeepTheirKind();
    void errorFramesStateTheBus_data();
    void errorFramesStateTheBus();
    void busStatusesStateTheBus();
    void displayNamesRoundTrip();
    void virtualBusIsListed();
    void framesCrossTheBusBothWays();
    void onlyStandardDataReachesMotorConsumers();
    void drainsResumeAfterTheBudget();
    void noAnnouncementWhileTheEventIsOff();
    void failuresGoToTheErrorPath();
    void channelStateAndResetWhereTheDeviceHasNone();

private:
    static void drainOnEvent(QtCanLink &link);
    // Opens `a` (the bus's server) and `b` on one private bus.
    void openPair(QtCanLink &a, QtCanLink &b);
};

void TestQtCanLink::framesOfTheModuleKeepTheirKind_data() {
    QTest::addColumn<QCanBusFrame>("in");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("canId");
    const QByteArray eight = QByteArray::fromHex("0102030405060708");
    QTest::newRow("standard data")
        << QCanBusFrame(0x781, eight) << int(CanFrame::Kind::Data) << false << eight << 0x781u;
    QCanBusFrame ext(0x781, QByteArray::fromHex("01"));
    ext.setExtendedFrameFormat(true);
    QTest::newRow("29-bit") << ext << int(CanFrame::Kind::Data) << true << QByteArray::fromHex("01")
                            << 0x781u;
    QCanBusFrame remote(QCanBusFrame::RemoteRequestFrame);
    remote.setFrameId(0x781);
    QTest::newRow("remote") << remote << int(CanFrame::Kind::Remote) << false << QByteArray()
                            << 0x781u;
    // An invalid frame is neither traffic nor a bus error: it comes out as Status, with identifier
    // 0 and no data.
    QTest::newRow("the plugin's record")
        << QCanBusFrame(QCanBusFrame::InvalidFrame) << int(CanFrame::Kind::Status) << false
        << QByteArray() << 0u;
    // Its identifier names the errors, as the adapter's error frames do.
    QCanBusFrame error(QCanBusFrame::ErrorFrame);
    // The expected identifier is the two error bits together: 0x40 for bus-off and 0x04 for the
    // controller give 0x44.
    error.setError(QCanBusFrame::BusOffError | QCanBusFrame::ControllerError);
    QTest::newRow("error") << error << int(CanFrame::Kind::Error) << false << QByteArray()
                           << uint(QCanBusFrame::BusOffError | QCanBusFrame::ControllerError);
    // A flexible data-rate frame keeps its identifier and all 12 bytes, so the Error kind alone
    // keeps it from being taken for classic data.
    QCanBusFrame fd(0x781, QByteArray(12, '\x11'));
    fd.setFlexibleDataRateFormat(true);
    QTest::newRow("CAN FD") << fd << int(CanFrame::Kind::Error) << false << QByteArray(12, '\x11')
                            << 0x781u;
}

void TestQtCanLink::framesOfTheModuleKeepTheirKind() {
    QFETCH(QCanBusFrame, in);
    QFETCH(int, kind);
    QFETCH(bool, extended);
    QFETCH(QByteArray, data);
    QFETCH(uint, canId);
    const CanFrame out = QtCanFrames::canFrameOf(in);
    // Kinds are compared as ints, so a mismatch prints both numbers.
    QCOMPARE(int(out.kind), kind);
    QCOMPARE(out.extended, extended);
    QCOMPARE(out.data, data);
    QCOMPARE(out.canId, canId);

    // The other direction, the same for each row: ten bytes are cut to the eight a classic frame
    // holds. The extended flag must come from the argument, since 0x601 would also fit in 11 bits.
    const QCanBusFrame back = QtCanFrames::qtFrameOf(0x601, true, QByteArray(10, 'x'));
    QCOMPARE(back.payload(), QByteArray(8, 'x'));
    QVERIFY(back.hasExtendedFrameFormat());
}

namespace {
// A SocketCAN error frame: the error classes, then the 8 bytes.
QCanBusFrame errorFrame(quint32 classes, const char *hex = "0000000000000000") {
    // SocketCAN carries the error classes in the identifier bits, so they are set as the frame's
    // identifier. With the default payload of zeros, a row tests what the classes say by
    // themselves.
    QCanBusFrame frame(QCanBusFrame::ErrorFrame);
    frame.setFrameId(classes);
    frame.setPayload(QByteArray::fromHex(hex));
    return frame;
}
constexpr quint32 kController = QCanBusFrame::ControllerError;
} // namespace

void TestQtCanLink::errorFramesStateTheBus_data() {
    QTest::addColumn<QCanBusFrame>("frame");
    QTest::addColumn<int>("state"); // -1: none
    const int none = -1;
    // Takes the state as an int, so that one column can also hold -1 for frames that must give no
    // state.
    const auto row = [](const char *name, const QCanBusFrame &frame, int state) {
        QTest::newRow(name) << frame << state;
    };
    row("bus-off", errorFrame(QCanBusFrame::BusOffError), int(BusState::Off));
    // Two sources disagree here: the class says bus-off while byte 1 has the passive bit 0x20.
    // Bus-off has to win.
    row("bus-off over the controller's passive",
        errorFrame(quint32(QCanBusFrame::BusOffError) | kController, "0020000000000000"),
        int(BusState::Off));
    row("rx warning", errorFrame(kController, "0004000000000000"), int(BusState::Warning));
    row("tx warning", errorFrame(kController, "0008000000000000"), int(BusState::Warning));
    row("rx passive", errorFrame(kController, "0010000000000000"), int(BusState::Passive));
    // 0x24 is 0x20 (tx passive) with 0x04 (rx warning). The graver state is the one reported, so
    // passive must be looked at before warning.
    row("tx passive over rx warning", errorFrame(kController, "0024000000000000"),
        int(BusState::Passive));
    row("back to active", errorFrame(kController, "0040000000000000"), int(BusState::Normal));
    row("restarted", errorFrame(QCanBusFrame::ControllerRestartError), int(BusState::Normal));
    // The last two bytes hold 255 and 128, but without a controller or bus-off class no state may
    // be derived from them.
    row("counters alone", errorFrame(QCanBusFrame::UnknownError, "000000000000FF80"), none);
    row("receive overflow only", errorFrame(kController, "0001000000000000"), none);
    // The controller class is set but the payload is one byte long, so there is no byte 1 to read.
    // The length has to be checked first, and the answer is no state.
    row("controller byte missing", errorFrame(kController, "00"), none);
    row("protocol violation", errorFrame(QCanBusFrame::ProtocolViolationError, "0000080000000000"),
        none);
    row("no acknowledgement", errorFrame(QCanBusFrame::MissingAcknowledgmentError), none);
    // A data frame with an error's identifier and bytes is a data frame.
    row("data frame", QCanBusFrame(QCanBusFrame::BusOffError, QByteArray(8, '\x20')), none);
    // Again an error's identifier and bytes, this time in a frame longer than 8 bytes: the frame
    // type decides, not the content.
    QCanBusFrame fd(QCanBusFrame::BusOffError, QByteArray(12, '\x20'));
    fd.setFlexibleDataRateFormat(true);
    row("CAN FD", fd, none);
    QCanBusFrame invalid(QCanBusFrame::InvalidFrame);
    invalid.setFrameId(QCanBusFrame::BusOffError);
    row("the plugin's record", invalid, none);
}

void TestQtCanLink::errorFramesStateTheBus() {
    QFETCH(QCanBusFrame, frame);
    QFETCH(int, state);
    const std::optional<BusState> out = QtCanStates::stateOfFrame(frame);
    // An empty result is mapped to -1, the table's mark for no state.
    QCOMPARE(out ? int(*out) : -1, state);
}

void TestQtCanLink::busStatusesStateTheBus() {
    using S = QCanBusDevice::CanBusStatus;
    // Qt's Error status means the controller is error passive, hence Passive. Unknown must give no
    // state at all rather than Normal, or a device that cannot tell would look healthy.
    const std::pair<S, std::optional<BusState>> table[] = {
        {S::Good, BusState::Normal}, {S::Warning, BusState::Warning}, {S::Error, BusState::Passive},
        {S::BusOff, BusState::Off},  {S::Unknown, std::nullopt},
    };
    for (const auto &[status, state] : table)
        QVERIFY2(QtCanStates::stateOfStatus(status) == state,
                 qPrintable(QString::number(int(status))));
}

void TestQtCanLink::displayNamesRoundTrip() {
    // The device name has colons of its own, so the parser may split only at the separator, a
    // colon followed by a space.
    const QString text = QtCanNames::displayName("virtualcan", "tcp://127.0.0.1:5/can0");
    QCOMPARE(text, QStringLiteral("virtualcan: tcp://127.0.0.1:5/can0"));
    const auto parsed = QtCanNames::parseDisplayName(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->plugin, QStringLiteral("virtualcan"));
    QCOMPARE(parsed->device, QStringLiteral("tcp://127.0.0.1:5/can0"));
    // Each of these must be refused: a name without the separator, or one with nothing on one side
    // of it.
    for (const char *bad : {"PCAN-USB CH1", ": can0", "socketcan: ", ""})
        QVERIFY2(!QtCanNames::parseDisplayName(bad), bad);
    // The bitrate of a socketcan interface is set in the system, so the plugin is not the one to
    // set it.
    QVERIFY(!QtCanNames::pluginSetsBitrate("socketcan"));
    QVERIFY(QtCanNames::pluginSetsBitrate("virtualcan"));
}

void TestQtCanLink::virtualBusIsListed() {
    bool found = false;
    for (const QtCanLink::Device &d : QtCanLink::availableDevices())
        found |= d.plugin == QLatin1String("virtualcan") && d.name == QLatin1String("can0");
    QVERIFY(found);
}

// The order matters: `a` must be up before `b` connects, because the first device opened starts
// the server. Both spies exist before the connects, so an early signal is not missed.
void TestQtCanLink::openPair(QtCanLink &a, QtCanLink &b) {
    const QString device = privateVirtualCanDevice();
    QSignalSpy upA(&a, &CanLink::connected);
    QSignalSpy upB(&b, &CanLink::connected);
    QVERIFY(a.connectDevice("virtualcan", device, 1000000));
    // wait() sees only signals that come while it runs. If connected was emitted inside
    // connectDevice(), waiting would time out, so the count is looked at first.
    QVERIFY(upA.count() == 1 || upA.wait());
    QVERIFY(b.connectDevice("virtualcan", device, 1000000));
    QVERIFY(upB.count() == 1 || upB.wait());
    QVERIFY(a.isConnected() && b.isConnected());
    // The server takes a device's frames only once it has seen the device
    // announce itself: a frame from `b` that reaches `a` says both are in.
    QSignalSpy probe(&a, &QtCanLink::framesWaiting);
    QVERIFY(b.sendFrame(0x7FF, false, QByteArray()));
    QVERIFY(probe.wait());
    CanFrame frame;
    // Empties the queue, so the probe frame is not mistaken for a frame of the test that follows.
    while (a.readFrame(frame)) {
    }
}

// Reads until nothing is left at each announcement. The link is also the context object, so the
// connection ends with it.
void TestQtCanLink::drainOnEvent(QtCanLink &link) {
    connect(&link, &QtCanLink::framesWaiting, &link, [&link] {
        CanFrame frame;
        while (link.readFrame(frame)) {
        }
    });
}

void TestQtCanLink::framesCrossTheBusBothWays() {
    QtCanLink a, b;
    openPair(a, b);
    QSignalSpy written(&a, &QtCanLink::frameWritten);
    QSignalSpy waiting(&b, &QtCanLink::framesWaiting);
    QVERIFY(a.sendFrame(0x601, false, QByteArray::fromHex("4001600000000000")));
    // Checked without waiting: frameWritten is expected from within sendFrame().
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.at(0).at(2).toByteArray(), QByteArray::fromHex("4001600000000000"));
    QVERIFY(waiting.wait());
    CanFrame frame;
    QVERIFY(b.readFrame(frame));
    QCOMPARE(frame.canId, 0x601u);
    QCOMPARE(frame.data, QByteArray::fromHex("4001600000000000"));
    // One frame sent, one read. As the first read gave 0x601, the probe `b` sent in openPair() has
    // not come back to it either.
    QVERIFY(!b.readFrame(frame));

    QSignalSpy back(&a, &QtCanLink::framesWaiting);
    QVERIFY(b.sendFrame(0x581, false, QByteArray::fromHex("43")));
    QVERIFY(back.wait());
    QVERIFY(a.readFrame(frame));
    QCOMPARE(frame.canId, 0x581u);
}

void TestQtCanLink::onlyStandardDataReachesMotorConsumers() {
    QtCanLink a, b;
    openPair(a, b);
    QSignalSpy read(&b, &CanLink::frameRead);
    QSignalSpy motor(&b, &CanLink::frameReceived);
    drainOnEvent(b);
    // Both frames carry identifier 0x782 and differ in format and payload, so a filter that looked
    // at the identifier alone would fail.
    QVERIFY(a.sendFrame(0x782, true, QByteArray::fromHex("0102")));
    QVERIFY(a.sendFrame(0x782, false, QByteArray::fromHex("0304")));
    QTRY_COMPARE(read.count(), 2);
    // Looked at only after both frames are read, so a wrongly forwarded extended frame would have
    // been counted by now.
    QCOMPARE(motor.count(), 1);
    QCOMPARE(motor.at(0).at(1).toByteArray(), QByteArray::fromHex("0304"));
    QVERIFY(read.at(0).at(0).value<CanFrame>().extended);
}

// What the window does: drain up to the budget per announcement.
void TestQtCanLink::drainsResumeAfterTheBudget() {
    QtCanLink a, b;
    openPair(a, b);
    // Two full budgets and 17 more frames need at least three drains. A drain that stops at the
    // budget leaves frames for which no new arrival may come, so the link has to announce them
    // again; otherwise the sum stays below the total and the wait times out.
    const int total = ReceivePacer::kDrainBudget * 2 + 17;
    QList<int> batches;
    connect(&b, &QtCanLink::framesWaiting, &b, [&] {
        CanFrame frame;
        int n = 0;
        // The budget is tested before the read: the other way round, a frame would be taken from
        // the queue and not counted.
        while (n < ReceivePacer::kDrainBudget && b.readFrame(frame))
            ++n;
        batches.append(n);
    });
    for (int i = 0; i < total; ++i)
        QVERIFY(a.sendFrame(0x181, false, QByteArray(8, char(i))));
    QTRY_COMPARE(std::accumulate(batches.begin(), batches.end(), 0), total);
    // No announcement may come without a frame to read.
    for (int n : batches)
        QVERIFY(n > 0 && n <= ReceivePacer::kDrainBudget);
}

void TestQtCanLink::noAnnouncementWhileTheEventIsOff() {
    QtCanLink a, b;
    openPair(a, b);
    b.setReceiveEventEnabled(false);
    QSignalSpy waiting(&b, &QtCanLink::framesWaiting);
    // Listens to the device beneath the link, to prove that the frame has arrived although the
    // link is silent.
    QSignalSpy arrived(b.findChild<QCanBusDevice *>(), &QCanBusDevice::framesReceived);
    QVERIFY(a.sendFrame(0x181, false, QByteArray(8, 0)));
    QVERIFY(arrived.wait());
    // Gives an announcement already queued the chance to be delivered, so that the zero below
    // means something.
    QCoreApplication::processEvents();
    QCOMPARE(waiting.count(), 0);
    b.setReceiveEventEnabled(true);
    // The frame is already waiting, so switching the event on must itself lead to an announcement.
    // It is expected from the event loop, not from inside the call.
    QVERIFY(waiting.wait());
}

void TestQtCanLink::failuresGoToTheErrorPath() {
    QtCanLink link;
    QSignalSpy errors(&link, &QtCanLink::errorOccurred);
    QVERIFY(!link.connectDevice("nosuchplugin", "can0"));
    QCOMPARE(errors.count(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("连接失败: ")));
    QVERIFY(!link.isConnected());
    QVERIFY(!link.sendFrame(0x601, false, QByteArray(8, 0))); // closed: refused, not sent

    QtCanLink a, b;
    openPair(a, b);
    QSignalSpy sendErrors(&a, &QtCanLink::errorOccurred);
    QSignalSpy written(&a, &QtCanLink::frameWritten);
    // 0x900 is above 0x7FF, the highest standard identifier, and the frame is not marked extended.
    QVERIFY(!a.sendFrame(0x900, false, QByteArray(2, 0))); // no 11-bit identifier
    QCOMPARE(sendErrors.count(), 1);
    QCOMPARE(written.count(), 0);
    // A second connect on an open link is refused with one more error.
    QVERIFY(!a.connectDevice("virtualcan", "can0"));
    QCOMPARE(sendErrors.count(), 2);
    QVERIFY(a.isConnected()); // the open channel stays
}

// Qt's virtual bus tells no bus status and cannot restart a controller: no
// state is made up and a reset is not called done.
void TestQtCanLink::channelStateAndResetWhereTheDeviceHasNone() {
    QtCanLink closed;
    QVERIFY(!closed.channelState());
    QVERIFY(!closed.resetController());
    // No bitrate is an empty optional, not 0.
    QVERIFY(!closed.bitrate());

    QtCanLink a, b;
    openPair(a, b);
    QVERIFY(!a.channelState());
    // The figure openPair() asked for.
    QCOMPARE(a.bitrate(), std::optional<int>(1000000));
    QSignalSpy errors(&a, &QtCanLink::errorOccurred);
    // Must stand before the call. The test also fails if the expected warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reset")));
    QVERIFY(!a.resetController());
    QCOMPARE(errors.count(), 1);
    QVERIFY(a.isConnected());
}

QTEST_GUILESS_MAIN(TestQtCanLink)
#include "tst_qtcanlink.moc"
