// CanManager through the stand-in adapter library on a private virtual bus.
#include "canmanager.h"
#include "librarysearch.h"
#include "testbus.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Compared in full by searchFailureReportedAtConnect, so the line break counts too.
const QString kLoadFailed = QStringLiteral(
    "PCANBasic.dll 加载失败，无法连接。\n请安装 PCAN-Basic 驱动或将 DLL 放到程序目录。");

// Places copies of the stand-in (or other files) into a scratch tree.
struct LibraryTree {
    // Removed with all its files when the tree goes out of scope; a manager that loads from it is
    // declared after it and so is destroyed first.
    QTemporaryDir root;

    QString path(const QString &relative) const { return root.filePath(relative); }
    // Gives the copy the file name the search looks for, whatever the source is called, and
    // returns its absolute path for comparison with libraryPath().
    QString put(const QString &relativeDir, const QString &source = TestBus::standInPath()) {
        QDir().mkpath(path(relativeDir));
        const QString target = path(relativeDir + QStringLiteral("/libpcanbasic.so"));
        // QFile::copy does not overwrite, so an earlier file in the same place has to go first.
        QFile::remove(target);
        // Only a warning: the path is returned all the same, and the test then fails where it
        // expects the library to be loaded.
        if (!QFile::copy(source, target))
            qWarning("cannot copy %s", qPrintable(source));
        return QFileInfo(target).absoluteFilePath();
    }
    // Puts a text file under the library's name: the candidate exists but cannot be loaded. The
    // file is closed, and so written out, when the function returns.
    QString putText(const QString &relativeDir) {
        QDir().mkpath(path(relativeDir));
        const QString target = path(relativeDir + QStringLiteral("/libpcanbasic.so"));
        QFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write("not a library\n");
        return target;
    }
};

} // namespace

class TestCanManager : public QObject {
    Q_OBJECT

private slots:
    void candidateOrder();
    void searchPrefersNearestLocation_data();
    void searchPrefersNearestLocation();
    void searchFailureReportedAtConnect();
    void connectSignalsAndTexts();
    void connectTwice();
    void connectFailureGivesStatusText();
    void disconnectWhenClosed();
    void frameLengthsOnTheBus();
    void readPassesFramesThrough_data();
    void readPassesFramesThrough();
    void readCarriesAdapterTimeAndLength();
    void readStatusesAreBusEvents();
    void channelStatusAndReset();
    void writeRefusedByAdapter();
    void sendWhileClosed();
    void loadLibraryFromBadPath();

private:
    std::unique_ptr<CanManager> connectedManager();
    // Shared by all the slots. A channel can be open only once in the process, so each slot
    // depends on the previous slot's manager having released PCAN_USBBUS1 when it was destroyed.
    TestBus bus;
};

void TestCanManager::candidateOrder() {
    // The paths need not exist; only the list is built. It holds the program's directory, PeakCAN
    // in it, PeakCAN in the four directories above (e, d, c, b, but not a), the two system
    // directories, and last the bare name, left to the loader to resolve.
    const QStringList list = adapterLibraryCandidates(QStringLiteral("/a/b/c/d/e/f"));
    const QStringList expected{"/a/b/c/d/e/f/libpcanbasic.so",
                               "/a/b/c/d/e/f/PeakCAN/libpcanbasic.so",
                               "/a/b/c/d/e/PeakCAN/libpcanbasic.so",
                               "/a/b/c/d/PeakCAN/libpcanbasic.so",
                               "/a/b/c/PeakCAN/libpcanbasic.so",
                               "/a/b/PeakCAN/libpcanbasic.so",
                               "/usr/lib/libpcanbasic.so",
                               "/usr/local/lib/libpcanbasic.so",
                               "pcanbasic"};
    QCOMPARE(list, expected);

    // The climb stops at the root.
    const QStringList shallow = adapterLibraryCandidates(QStringLiteral("/opt"));
    QCOMPARE(shallow.mid(0, 3), (QStringList{"/opt/libpcanbasic.so", "/opt/PeakCAN/libpcanbasic.so",
                                             "/PeakCAN/libpcanbasic.so"}));
    // One entry for /opt itself, two PeakCAN directories and the three fixed ones at the end; the
    // root is listed once and not repeated for the levels that do not exist.
    QCOMPARE(shallow.size(), 6);
}

void TestCanManager::searchPrefersNearestLocation_data() {
    // Files to place (relative directory, kind), the program's directory, and
    // which placement must win ("" = none).
    QTest::addColumn<QStringList>("placements");
    // The directory handed to the manager as the program's own; it may hold none of the placed
    // files.
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("expected");

    QTest::newRow("app dir before PeakCAN below")
        << QStringList{"app:lib", "app/PeakCAN:lib"} << "app"
        << "app";
    QTest::newRow("PeakCAN below before PeakCAN above")
        << QStringList{"app/PeakCAN:lib", "PeakCAN:lib"} << "app"
        << "app/PeakCAN";
    QTest::newRow("PeakCAN three levels up") << QStringList{"PeakCAN:lib"} << "x/y/z"
                                             << "PeakCAN";
    // The climb ends four levels up, at a/b, so the library beside a is out of reach. As the
    // system directories are searched too, this row expects no adapter library to be installed
    // there.
    QTest::newRow("PeakCAN six levels up not searched")
        << QStringList{"PeakCAN:lib"} << "a/b/c/d/e/f"
        << "";
    // A file of the right name that fails to load must not end the search; the next candidate gets
    // its turn.
    QTest::newRow("not a library is skipped") << QStringList{"app:text", "app/PeakCAN:lib"} << "app"
                                              << "app/PeakCAN";
    // This one does load, but lacks a function the manager needs. It must be given up as well, and
    // the search go on to the directory above.
    QTest::newRow("library without CAN_Write is skipped")
        << QStringList{"app:incomplete", "PeakCAN:lib"} << "app"
        << "PeakCAN";
}

void TestCanManager::searchPrefersNearestLocation() {
    QFETCH(QStringList, placements);
    QFETCH(QString, appDir);
    QFETCH(QString, expected);

    LibraryTree tree;
    QString expectedPath;
    for (const QString &placement : placements) {
        // Each placement is "directory:kind", split at the first colon.
        const QString dir = placement.section(':', 0, 0);
        const QString kind = placement.section(':', 1);
        const QString file = kind == "text"         ? tree.putText(dir)
                             : kind == "incomplete" ? tree.put(dir, INCOMPLETE_LIBRARY_PATH)
                                                    : tree.put(dir);
        // With an empty expected nothing matches, since every placement names a directory, and
        // expectedPath stays empty.
        if (dir == expected)
            expectedPath = file;
    }
    // Rows such as "x/y/z" place no file in the program's directory, so it has to be made here.
    QDir().mkpath(tree.path(appDir));

    // The search runs in the constructor, so the whole tree must be in place before this line.
    CanManager manager(QFileInfo(tree.path(appDir)).absoluteFilePath(), nullptr);
    QCOMPARE(manager.isLibraryLoaded(), !expected.isEmpty());
    // Without a library the empty path goes through the same QFileInfo conversion on both sides,
    // so the two compare equal.
    QCOMPARE(QFileInfo(manager.libraryPath()).absoluteFilePath(),
             expected.isEmpty() ? QFileInfo(QString()).absoluteFilePath() : expectedPath);
}

void TestCanManager::searchFailureReportedAtConnect() {
    QTemporaryDir empty;
    CanManager manager(empty.path(), nullptr);
    QVERIFY(!manager.isLibraryLoaded());

    // Attached after the constructor has searched, so the spies count only what connectDevice
    // emits: one error with the full text, and no connected.
    QSignalSpy errors(&manager, &CanManager::errorOccurred);
    QSignalSpy connects(&manager, &CanManager::connected);
    QVERIFY(!manager.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), kLoadFailed);
    QCOMPARE(connects.size(), 0);
    QVERIFY(!manager.isConnected());
}

std::unique_ptr<CanManager> TestCanManager::connectedManager() {
    auto manager = std::make_unique<CanManager>();
    if (!manager->loadLibraryFrom(TestBus::standInPath()) ||
        !manager->connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M))
        return nullptr;
    return manager;
}

void TestCanManager::connectSignalsAndTexts() {
    CanManager manager;
    QVERIFY(manager.loadLibraryFrom(TestBus::standInPath()));
    // One list for three signals: separate spies would count them but could not show the order
    // between them.
    QStringList order;
    connect(&manager, &CanManager::connected, this, [&](TPCANHandle ch, TPCANBaudrate rate) {
        order << QStringLiteral("connected %1 %2").arg(ch, 0, 16).arg(rate, 0, 16);
    });
    connect(&manager, &CanManager::disconnected, this, [&] { order << "disconnected"; });
    connect(&manager, &CanManager::statusChanged, this, [&](const QString &t) { order << t; });

    QVERIFY(manager.connectDevice(PCAN_USBBUS2, PCAN_BAUD_500K));
    QVERIFY(manager.disconnectDevice());
    // 0x52 is PCAN_USBBUS2 and 0x1c PCAN_BAUD_500K. Each change is signalled first and its text
    // follows; the text writes the channel in capitals, "0X52".
    QCOMPARE(order,
             (QStringList{"connected 52 1c", "已连接 — 通道 0X52", "disconnected", "已断开"}));
}

void TestCanManager::connectTwice() {
    auto manager = connectedManager();
    QVERIFY(manager);
    QSignalSpy errors(manager.get(), &CanManager::errorOccurred);
    // A different, free channel, so the refusal can only come from the manager already being
    // connected and not from the adapter.
    QVERIFY(!manager->connectDevice(PCAN_USBBUS2, PCAN_BAUD_1M));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("请先断开当前连接。"));
    QVERIFY(manager->isConnected());

    // The first channel still carries frames.
    auto motor = bus.node("usb1");
    QVERIFY(manager->sendFrame(0x381, false, hexBytes("01 48")));
    vbus::Frame f;
    QVERIFY(TestBus::receive(*motor, f));
    QCOMPARE(f.id, 0x381u);
}

void TestCanManager::connectFailureGivesStatusText() {
    auto first = connectedManager();
    QVERIFY(first);
    // The same library in the same process: its channel is taken.
    CanManager second;
    // Both managers have to use the same library, as its record of taken channels is what makes
    // the second connection fail. The first must stay alive until the end.
    QVERIFY(second.loadLibraryFrom(TestBus::standInPath()));
    QSignalSpy errors(&second, &CanManager::errorOccurred);
    QSignalSpy connects(&second, &CanManager::connected);
    QVERIFY(!second.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M));
    QCOMPARE(connects.size(), 0);
    QCOMPARE(errors.size(), 1);
    const QString text = errors.at(0).at(0).toString();
    // The prefix is 6 characters long, so a larger size proves that the adapter's own error text
    // follows it.
    QVERIFY2(text.startsWith(QStringLiteral("连接失败: ")) && text.size() > 6, qPrintable(text));
    QVERIFY(!second.isConnected());
}

void TestCanManager::disconnectWhenClosed() {
    CanManager manager;
    QVERIFY(manager.loadLibraryFrom(TestBus::standInPath()));
    QSignalSpy errors(&manager, &CanManager::errorOccurred);
    QSignalSpy status(&manager, &CanManager::statusChanged);
    QSignalSpy gone(&manager, &CanManager::disconnected);
    QVERIFY(!manager.disconnectDevice());
    // Closing a closed manager returns false and stays silent. Sizes are never negative, so a sum
    // of 0 means that each spy is empty.
    QCOMPARE(errors.size() + status.size() + gone.size(), 0);
}

void TestCanManager::frameLengthsOnTheBus() {
    auto manager = connectedManager();
    QVERIFY(manager);
    auto motor = bus.node("usb1");
    QSignalSpy written(manager.get(), &CanManager::frameWritten);

    QVERIFY(manager->sendFrame(0x601, false, QByteArray()));
    // Nine bytes: a classic CAN frame holds eight, so the ninth is dropped and the send still
    // succeeds.
    QVERIFY(manager->sendFrame(0x602, false, hexBytes("01 02 03 04 05 06 07 08 09")));
    // Each written frame is reported as it went on the wire.
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(1).at(0).toUInt(), 0x602u);
    QCOMPARE(written.at(1).at(1).toBool(), false);
    // frameWritten carries the eight bytes that were sent, not the nine that were asked for.
    QCOMPARE(written.at(1).at(2).toByteArray(), hexBytes("01 02 03 04 05 06 07 08"));
    vbus::Frame f;
    QVERIFY(TestBus::receive(*motor, f));
    QCOMPARE(f.id, 0x601u);
    // An empty frame is sent as such, with length 0, rather than refused.
    QCOMPARE(f.len, uint8_t(0));
    QVERIFY(TestBus::receive(*motor, f));
    QCOMPARE(f.id, 0x602u);
    QCOMPARE(TestBus::payload(f), hexBytes("01 02 03 04 05 06 07 08"));
    QCOMPARE(f.type, PCAN_MESSAGE_STANDARD);

    // Checked on the conversion alone, without the bus: the flag selects the message type and all
    // 29 bits of the identifier are kept.
    const TPCANMsg extended = toPcanMessage(0x1ABCDEF0, true, hexBytes("AA"));
    QCOMPARE(extended.MSGTYPE, PCAN_MESSAGE_EXTENDED);
    QCOMPARE(extended.ID, 0x1ABCDEF0u);
}

// Every frame is read with its type; only standard data frames, the ones a
// motor sends, reach the consumers of frameReceived.
void TestCanManager::readPassesFramesThrough_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("motorFrame");
    // The kinds travel as int, so the columns need no metatype for the enum.
    const int data = int(CanFrame::Kind::Data);
    const int remote = int(CanFrame::Kind::Remote);
    const int status = int(CanFrame::Kind::Status);
    QTest::newRow("standard") << 0x781u << int(PCAN_MESSAGE_STANDARD) << false << data << true;
    QTest::newRow("29-bit, full identifier")
        << 0x1ABCDEF0u << int(PCAN_MESSAGE_EXTENDED) << true << data << false;
    // 0x781 would fit into 11 bits and equals the number of the standard row, so the filter has to
    // go by the frame's type and not by its identifier.
    QTest::newRow("29-bit on a reply number")
        << 0x781u << int(PCAN_MESSAGE_EXTENDED) << true << data << false;
    QTest::newRow("remote") << 0x781u << int(PCAN_MESSAGE_RTR) << false << remote << false;
    // The two type flags are independent: the frame is read as both extended and remote.
    QTest::newRow("29-bit remote")
        << 0x781u << int(PCAN_MESSAGE_RTR | PCAN_MESSAGE_EXTENDED) << true << remote << false;
    QTest::newRow("adapter status")
        << 0x781u << int(PCAN_MESSAGE_STATUS) << false << status << false;
}

void TestCanManager::readPassesFramesThrough() {
    QFETCH(uint, id);
    QFETCH(int, type);
    QFETCH(bool, extended);
    QFETCH(int, kind);
    QFETCH(bool, motorFrame);
    auto manager = connectedManager();
    QVERIFY(manager);
    auto motor = bus.node("usb1");
    QSignalSpy received(manager.get(), &CanManager::frameReceived);
    QList<CanFrame> read;
    // Holds how many frames frameReceived had delivered at the moment frameRead came; -1 would
    // mean that frameRead never came.
    qsizetype receivedWhenRead = -1;
    connect(manager.get(), &CanManager::frameRead, this, [&](const CanFrame &f) {
        receivedWhenRead = received.size();
        read << f;
    });

    CanFrame frame;
    // Reading from an empty queue returns false and emits no frameRead.
    QVERIFY(!manager->readFrame(frame)); // empty queue
    QVERIFY(read.isEmpty());

    motor->send(TestBus::frame(id, hexBytes("01 02"), uint8_t(type)));
    // QTRY_VERIFY evaluates its condition once more on success: latch it.
    bool got = false;
    QTRY_VERIFY(got = got || manager->readFrame(frame));
    QCOMPARE(frame.canId, id);
    QCOMPARE(frame.extended, extended);
    QCOMPARE(int(frame.kind), kind);
    QCOMPARE(frame.data, hexBytes("01 02"));
    // The polls that found the queue empty added nothing: one frame on the bus gives exactly one
    // frameRead.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().canId, id);
    QCOMPARE(receivedWhenRead, 0); // read before any consumer sees it
    // A frame of another type is still returned by readFrame and announced by frameRead, but is
    // kept from frameReceived.
    QCOMPARE(received.size(), motorFrame ? 1 : 0);
    if (motorFrame) {
        QCOMPARE(received.first().at(0).toUInt(), id);
        QCOMPARE(received.first().at(1).toByteArray(), hexBytes("01 02"));
    }

    // The two-argument read passes the identifier in full and the bytes.
    motor->send(TestBus::frame(id, QByteArray(), uint8_t(type)));
    uint canId = 0;
    // Filled beforehand, so that finding it empty proves the read replaced it with the frame's
    // empty data.
    QByteArray bytes("x");
    got = false;
    QTRY_VERIFY(got = got || manager->readFrame(canId, bytes));
    QCOMPARE(canId, id);
    QVERIFY(bytes.isEmpty());
}

void TestCanManager::readCarriesAdapterTimeAndLength() {
    auto manager = connectedManager();
    QVERIFY(manager);
    auto motor = bus.node("usb1");
    motor->send(TestBus::frame(0x781, hexBytes("02 19 01")));
    // The first frame has to be in the queue before the pause begins; otherwise its stamp could
    // fall into the pause and the gap come out too short.
    QTRY_VERIFY(TestBus::waitingFrames(PCAN_USBBUS1) == 1);
    QTest::qWait(20); // the spacing the stamps must show
    motor->send(TestBus::frame(0x782, hexBytes("02")));
    QTRY_VERIFY(TestBus::waitingFrames(PCAN_USBBUS1) == 2);
    CanFrame first, second;
    // Both frames are read only now, one right after the other. Stamps taken while reading would
    // lie close together, so the 20 ms can only come from the time of arrival.
    QVERIFY(manager->readFrame(first));
    QVERIFY(manager->readFrame(second));
    QCOMPARE(first.dlc, quint8(3));
    QCOMPARE(second.dlc, quint8(1));
    QVERIFY(first.timestampUs > 0);
    // Only a lower limit, in microseconds: the pause may last longer on a busy machine, but not
    // shorter.
    QVERIFY2(
        second.timestampUs >= first.timestampUs + 20000,
        qPrintable(QStringLiteral("%1 then %2").arg(first.timestampUs).arg(second.timestampUs)));
}

// The millisecond overflow counts 2^32 milliseconds.
void TestCanManager::readStatusesAreBusEvents() {
    // The fields are milliseconds, overflows and microseconds: 2 ms + 345 us = 2345 us, plus one
    // overflow of 2^32 ms. The sum exceeds 32 bits, so the arithmetic has to be done in 64.
    QCOMPARE(timestampMicros(TPCANTimestamp{2, 1, 345}), 0x100000000ull * 1000 + 2345);

    auto manager = connectedManager();
    QVERIFY(manager);
    QSignalSpy statuses(manager.get(), &CanManager::busStatusReported);
    QSignalSpy read(manager.get(), &CanManager::frameRead);
    CanFrame frame;
    QVERIFY(!manager->readFrame(frame));
    QCOMPARE(statuses.size(), 0); // an empty queue is no event
    // With status records off the bus state has no frame to travel in, and reaches the manager
    // only as the status returned by the read.
    QCOMPARE(TestBus::setValue(PCAN_USBBUS1, PCAN_ALLOW_STATUS_FRAMES, PCAN_PARAMETER_OFF),
             PCAN_ERROR_OK);
    QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_BUSPASSIVE), PCAN_ERROR_OK);
    // The read still returns false, as there is no frame; the state goes out through
    // busStatusReported instead, with the adapter's number unchanged.
    QVERIFY(!manager->readFrame(frame));
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.at(0).at(0).toUInt(), quint32(PCAN_ERROR_BUSPASSIVE));
    QCOMPARE(read.size(), 0);

    // With status records on, the state comes as a record of its own kind.
    QCOMPARE(TestBus::setValue(PCAN_USBBUS1, PCAN_ALLOW_STATUS_FRAMES, PCAN_PARAMETER_ON),
             PCAN_ERROR_OK);
    QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_BUSOFF), PCAN_ERROR_OK);
    bool got = false;
    QTRY_VERIFY(got = got || manager->readFrame(frame));
    QCOMPARE(frame.kind, CanFrame::Kind::Status);
    // The status number, highest byte first: 0x10 is PCAN_ERROR_BUSOFF. TestBusHealth decodes the
    // same four bytes.
    QCOMPARE(frame.data, hexBytes("00 00 00 10"));
}

void TestCanManager::channelStatusAndReset() {
    CanManager closed(QDir::tempPath(), nullptr);
    // Without a connection there is no status at all, an empty optional, which differs from a
    // status of OK; a reset answers with PCAN_ERROR_INITIALIZE.
    QVERIFY(!closed.channelStatus());
    QCOMPARE(closed.resetChannel(), PCAN_ERROR_INITIALIZE);

    auto manager = connectedManager();
    QVERIFY(manager);
    QCOMPARE(manager->channelStatus(), std::optional<TPCANStatus>(PCAN_ERROR_OK));
    QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_BUSOFF), PCAN_ERROR_OK);
    QCOMPARE(manager->channelStatus(), std::optional<TPCANStatus>(PCAN_ERROR_BUSOFF));
    QSignalSpy errors(manager.get(), &CanManager::errorOccurred);
    // Bus-off makes the send fail with one error; the same send goes through again after the reset
    // below.
    QVERIFY(!manager->sendFrame(0x381, false, hexBytes("01 48"))); // off the bus
    QCOMPARE(errors.size(), 1);
    QCOMPARE(manager->resetChannel(), PCAN_ERROR_OK);
    QCOMPARE(manager->channelStatus(), std::optional<TPCANStatus>(PCAN_ERROR_OK));
    QVERIFY(manager->sendFrame(0x381, false, hexBytes("01 48")));

    // A held fault outlives the reset.
    QCOMPARE(TestBus::holdBusState(PCAN_USBBUS1, true), PCAN_ERROR_OK);
    QCOMPARE(TestBus::setBusState(PCAN_USBBUS1, PCAN_ERROR_BUSOFF), PCAN_ERROR_OK);
    // The reset reports OK although the bus stays off. Its result does not tell whether the bus
    // recovered; only channelStatus() does.
    QCOMPARE(manager->resetChannel(), PCAN_ERROR_OK);
    QCOMPARE(manager->channelStatus(), std::optional<TPCANStatus>(PCAN_ERROR_BUSOFF));
}

void TestCanManager::writeRefusedByAdapter() {
    auto manager = connectedManager();
    QVERIFY(manager);
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    QSignalSpy errors(manager.get(), &CanManager::errorOccurred);
    QSignalSpy written(manager.get(), &CanManager::frameWritten);
    QVERIFY(!manager->sendFrame(0x381, false, hexBytes("01 48")));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(written.size(), 0); // a refused frame never reached the bus
    const QString text = errors.at(0).at(0).toString();
    // As for a failed connection: 6 characters of prefix, then the adapter's own text.
    QVERIFY2(text.startsWith(QStringLiteral("发送失败: ")) && text.size() > 6, qPrintable(text));
    TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK);
    QVERIFY(manager->sendFrame(0x381, false, hexBytes("01 48")));
}

void TestCanManager::sendWhileClosed() {
    CanManager manager;
    QVERIFY(manager.loadLibraryFrom(TestBus::standInPath()));
    QSignalSpy errors(&manager, &CanManager::errorOccurred);
    // The expected message is a debug one; without this rule it would not be printed and
    // ignoreMessage would wait for it in vain.
    QLoggingCategory::setFilterRules(QStringLiteral("axelon.can.debug=true")); // off by default
    // Has to be registered before the send, and fails the test if the message does not come.
    QTest::ignoreMessage(QtDebugMsg, "CAN未连接，无法发送");
    QVERIFY(!manager.sendFrame(0x381, false, hexBytes("01 48")));
    // Drops the rule again, so that the later slots run with the default logging.
    QLoggingCategory::setFilterRules(QString());
    // Sending while closed is only logged; no error signal is raised for it.
    QCOMPARE(errors.size(), 0);
}

void TestCanManager::loadLibraryFromBadPath() {
    CanManager manager;
    QSignalSpy errors(&manager, &CanManager::errorOccurred);
    // A file that cannot be loaded is reported with a text, unlike the incomplete library below.
    QVERIFY(!manager.loadLibraryFrom(QStringLiteral("/nonexistent/libpcanbasic.so")));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("加载失败: ")));
    QVERIFY(!manager.isLibraryLoaded());

    // Incomplete library: refused without a message.
    QVERIFY(!manager.loadLibraryFrom(INCOMPLETE_LIBRARY_PATH));
    // Still the one error from the missing file: the incomplete library shows only in the return
    // value.
    QCOMPARE(errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestCanManager)
#include "tst_canmanager.moc"
