// The transmit desk over the CAN log page's list, the monitor page's frame
// log and the real CanManager, without a main window: a row clicked goes on
// the bus, counted and logged "TX", and into a recording; nothing goes out
// before the link is up; a refusing adapter stops the row and marks it; the
// rows come back from the settings as typed, stopped.
#include "boxtestmain.h"
#include "deskrig.h"
#include "linkswitch.h"
#include "logpage.h"
#include "monitorpage.h"
#include "qtcanlink.h"
#include "tracedesk.h"
#include "tracefile.h"
#include "transmitdesk.h"
#include "transmitlist.h"
#include "transmitscheduler.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The buttons of the rows share one object name, so a row is matched by its place among the
// buttons found. That holds as long as they were created in row order, and `row` has to be in
// range for at().
QPushButton *sendButton(QWidget &list, int row) {
    return list.findChildren<QPushButton *>(QStringLiteral("btnTransmitSend")).at(row);
}

// Column 5 is the count cell. item() returns null for a cell that does not exist, so the row must
// be in the table already.
QString countShown(QWidget &list, int row) {
    return list.findChild<QTableWidget *>(QStringLiteral("transmitList"))->item(row, 5)->text();
}

} // namespace

// Each test builds its DeskRig before the pages, so the pages are destroyed first. The desk is a
// child of the rig's window and goes with it, while the CanManager it was given is still alive.
class TestTransmitDesk : public QObject {
    Q_OBJECT

    QTemporaryDir settingsDir;

private slots:
    void initTestCase();
    void init();
    void clickedRowsGoOutCountedLoggedAndRecorded();
    void nothingGoesOutBeforeTheLinkIsUp();
    void aRefusedWriteStopsAndMarksTheRow();
    void underTheBoxOfARefusalNoRowWritesTwice();
    void rowsComeBackFromTheSettingsStopped();
};

// The settings of this suite alone: other suites clear theirs while it runs.
void TestTransmitDesk::initTestCase() {
    // A failure here makes Qt Test skip the test functions, so none of them runs on a settings
    // path that could not be made.
    QVERIFY(settingsDir.isValid());
    // setPath() reaches only QSettings objects made afterwards, so it has to come before the first
    // desk.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestTransmitDesk::init() {
    // Runs before each test function, so rows left by one test are not restored into the next. The
    // temporary object dies at the end of the statement, which writes the cleared state out.
    QSettings(QStringLiteral("Axelon"), QStringLiteral("Axelon Pro")).clear();
}

void TestTransmitDesk::clickedRowsGoOutCountedLoggedAndRecorded() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage logPage;
    MonitorPage monitor;
    QtCanLink qtLink;
    LinkSwitch link(&rig.can, &qtLink);
    new TraceDesk(&rig.window, &link, &logPage);
    TransmitList *list = logPage.transmitList();
    // The last argument tells the desk whether the link is up; here it is a constant yes.
    new TransmitDesk(&rig.window, &rig.can, list, &monitor, [] { return true; });
    // With period 0 a click sends a single frame, so the three clicks below make two frames for
    // row 0 and one for row 1.
    list->setEntries({{QStringLiteral("601"), false, QStringLiteral("01 48"), 0},
                      {QStringLiteral("18FF0001"), true, QStringLiteral("AA"), 0}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.log"));
    // Recording must be on before the first click, or the file would hold fewer than the three
    // frames expected at the end.
    emit logPage.requestStartRecording(path);

    sendButton(*list, 0)->click();
    sendButton(*list, 1)->click();
    sendButton(*list, 0)->click();
    // Read at the motor's node in the order of the clicks. A frame that never arrives comes back
    // as id 0 after the timeout and fails the comparison.
    QCOMPARE(rig.nextRequest(), qMakePair(0x601u, hexBytes("01 48")));
    QCOMPARE(rig.nextRequest(), qMakePair(0x18FF0001u, hexBytes("AA")));
    QCOMPARE(rig.nextRequest(), qMakePair(0x601u, hexBytes("01 48")));
    QCOMPARE(countShown(*list, 0), QStringLiteral("2"));
    QCOMPARE(countShown(*list, 1), QStringLiteral("1"));

    // The view is read on the next line, so lines still held in the buffer must reach it first.
    monitor.flushLogBuffer();
    const QString log = DeskRig::frameLog(&monitor);
    QCOMPARE(log.count(QStringLiteral("↑ 0X601 01 48")), 2);
    QCOMPARE(log.count(QStringLiteral("↑ 0X18FF0001 AA")), 1);

    emit logPage.requestStopRecording();
    const auto *status = logPage.findChild<QLabel *>(QStringLiteral("lblRecordStatus"));
    // The status changes only after the stop has been worked through, so the file is not read
    // before the page reports it saved. On failure the text shown instead becomes the message.
    QTRY_VERIFY2(status->text().startsWith(QStringLiteral("已保存")), qPrintable(status->text()));
    const TraceFile::ReadResult read = TraceFile::read(path, 10);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.frames.size(), 3);
    // Index 1 is the second click. Its id exceeds 0x7FF, the largest an 11-bit frame can carry, so
    // the extended flag has to survive into the file along with the direction.
    QCOMPARE(read.frames.at(1).canId, 0x18FF0001u);
    QVERIFY(read.frames.at(1).extended);
    QVERIFY(!read.frames.at(1).rx);
    QVERIFY(MessageBoxes::requests().isEmpty());
}

void TestTransmitDesk::nothingGoesOutBeforeTheLinkIsUp() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage logPage;
    MonitorPage monitor;
    TransmitList *list = logPage.transmitList();
    // The link reports itself down, although the rig has opened the channel, so the refusal comes
    // from this answer and not from the adapter.
    auto *desk = new TransmitDesk(&rig.window, &rig.can, list, &monitor, [] { return false; });
    list->setEntries({{QStringLiteral("601"), false, QStringLiteral("01"), 10}});
    QSignalSpy written(&rig.can, &CanManager::frameWritten);

    sendButton(*list, 0)->click();
    // The click returns although a box was opened, because the suite runs in the non-blocking
    // mode. The rig cleared earlier requests, so index 0 is the box of this click.
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QCOMPARE(MessageBoxes::requests().at(0).title, QStringLiteral("警告"));
    QCOMPARE(MessageBoxes::requests().at(0).text, QStringLiteral("请先连接CAN设备！"));
    QVERIFY(!desk->scheduler()->isRunning(list->keyAt(0)));
    QCOMPARE(sendButton(*list, 0)->text(), QStringLiteral("▶ 开始"));
    QVERIFY(written.isEmpty());
}

void TestTransmitDesk::aRefusedWriteStopsAndMarksTheRow() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage logPage;
    MonitorPage monitor;
    TransmitList *list = logPage.transmitList();
    auto *desk = new TransmitDesk(&rig.window, &rig.can, list, &monitor, [] { return true; });
    list->setEntries({{QStringLiteral("601"), false, QStringLiteral("01"), 5}});
    // The scheduler knows a row by its key, not by its position in the list.
    const int key = list->keyAt(0);

    sendButton(*list, 0)->click();
    QCOMPARE(sendButton(*list, 0)->text(), QStringLiteral("⏹ 停止"));
    QVERIFY(desk->scheduler()->isRunning(key));
    // The click accounts for the first write only; reaching 3 needs the 5 ms timer, which runs in
    // the event loop of QTRY_VERIFY.
    QTRY_VERIFY(desk->scheduler()->count(key) >= 3);
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    QTRY_VERIFY(!desk->scheduler()->isRunning(key));
    QCOMPARE(sendButton(*list, 0)->text(), QStringLiteral("▶ 开始"));
    const QTableWidgetItem *count =
        list->findChild<QTableWidget *>(QStringLiteral("transmitList"))->item(0, 5);
    // The row has stopped, so neither number can move between the two reads.
    QCOMPARE(count->text(), QString::number(desk->scheduler()->count(key)));
    QCOMPARE(count->toolTip(), QStringLiteral("适配器拒绝发送"));
    QVERIFY(list->findChild<QLineEdit *>(QStringLiteral("editTransmitData"))->isEnabled());
}

// The window shows each refusal in a box whose event loop runs the rows'
// timers from inside the refused write: the row waiting for its answer does
// not write again, the other is refused once (its box folded into the open
// one), and when the box closes both have stopped.
void TestTransmitDesk::underTheBoxOfARefusalNoRowWritesTwice() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage logPage;
    MonitorPage monitor;
    TransmitList *list = logPage.transmitList();
    auto *desk = new TransmitDesk(&rig.window, &rig.can, list, &monitor, [] { return true; });
    TransmitScheduler *rows = desk->scheduler();
    // Connected directly, so the box opens inside the write that was refused, and that write does
    // not return until the box is closed.
    connect(&rig.can, &CanManager::errorOccurred, &rig.window, [&](const QString &msg) {
        MessageBoxes::warning(&rig.window, QStringLiteral("错误"), msg);
    });
    QSignalSpy errors(&rig.can, &CanManager::errorOccurred);
    list->setEntries({{QStringLiteral("601"), false, QStringLiteral("01"), 3},
                      {QStringLiteral("602"), false, QStringLiteral("02"), 3}});
    const int first = list->keyAt(0);
    const int second = list->keyAt(1);
    sendButton(*list, 0)->click();
    sendButton(*list, 1)->click();
    // Both rows must be repeating before the fault is set; otherwise the second could be refused
    // on its first write and the nested case would not arise.
    QTRY_VERIFY(rows->count(first) >= 2 && rows->count(second) >= 2);

    // Closes the box once the second row is refused too, or after 5 s.
    bool waitedForItsAnswer = false;
    QElapsedTimer sinceRefused;
    QTimer guard;
    connect(&guard, &QTimer::timeout, this, [&] {
        if (MessageBoxes::openBoxes().isEmpty())
            return;
        // The clock is invalid until started, so the 5 s count from the first tick that finds a
        // box open, not from the start of the test.
        if (!sinceRefused.isValid())
            sinceRefused.start();
        if (!rows->isRunning(second) || sinceRefused.elapsed() > 5000) {
            // A row still marked as running while the box is open shows that its refused write has
            // not returned yet.
            waitedForItsAnswer = rows->isRunning(first) || rows->isRunning(second);
            // Six periods of 3 ms fit into the 20 ms, enough for a row that does not hold back to
            // write again and raise a third error.
            QTest::qWait(20); // the timers of both rows fire meanwhile
            MessageBoxes::closeAll();
        }
    });
    // The guard has to tick before boxes start to block, since nothing else would close the one
    // opened by the refusal.
    guard.start(1);
    MessageBoxes::setNonBlocking(false);
    QCOMPARE(TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_QXMTFULL), PCAN_ERROR_OK);
    QTRY_VERIFY(!rows->isRunning(first) && !rows->isRunning(second));
    // Later tests expect boxes that are recorded and do not block.
    MessageBoxes::setNonBlocking(true);

    QVERIFY(waitedForItsAnswer);
    // One refusal for each row; a second write under the open box would make it three.
    QCOMPARE(errors.size(), 2);
    QCOMPARE(quint64(list->findChild<QTableWidget *>(QStringLiteral("transmitList"))
                         ->item(0, 5)
                         ->text()
                         .toULongLong()),
             rows->count(first));
    QCOMPARE(sendButton(*list, 0)->text(), QStringLiteral("▶ 开始"));
    QCOMPARE(sendButton(*list, 1)->text(), QStringLiteral("▶ 开始"));
}

// Saved as typed, a wrong text too, so that nothing typed is lost.
void TestTransmitDesk::rowsComeBackFromTheSettingsStopped() {
    // Row 0 is valid and repeating, row 1 has an extended id and no data, and row 2 is wrong
    // twice: G is no hex digit, and nine bytes are one more than a classic CAN frame holds.
    const QList<TransmitList::Entry> typed{
        {QStringLiteral("601"), false, QStringLiteral("01 02 03"), 10},
        {QStringLiteral("1ABCDEF0"), true, QString(), 0},
        {QStringLiteral("80G"), false, QStringLiteral("1 2 3 4 5 6 7 8 9"), 250}};
    {
        // This scope is the first session. Leaving it destroys the pages, then the window with the
        // desk, and closes the rig before the second one is built.
        DeskRig rig;
        QVERIFY(rig.open);
        LogPage logPage;
        MonitorPage monitor;
        TransmitList *list = logPage.transmitList();
        new TransmitDesk(&rig.window, &rig.can, list, &monitor, [] { return true; });
        QCOMPARE(list->rowCount(), 0);
        for (int i = 0; i < typed.size(); ++i)
            list->findChild<QPushButton *>(QStringLiteral("btnTransmitAdd"))->click();
        // Collected after all rows were added, so that index i in each of the four lists belongs
        // to row i.
        const auto ids = list->findChildren<QLineEdit *>(QStringLiteral("editTransmitId"));
        const auto data = list->findChildren<QLineEdit *>(QStringLiteral("editTransmitData"));
        const auto extended =
            list->findChildren<QCheckBox *>(QStringLiteral("checkTransmitExtended"));
        const auto periods = list->findChildren<QSpinBox *>(QStringLiteral("spinTransmitPeriod"));
        for (int i = 0; i < typed.size(); ++i) {
            ids.at(i)->setText(typed[i].id);
            extended.at(i)->setChecked(typed[i].extended);
            data.at(i)->setText(typed[i].data);
            periods.at(i)->setValue(typed[i].periodMs);
        }
        sendButton(*list, 0)->click(); // running when the window closes
        // The first frame goes out within the click, so the count is 1 before any timer has fired.
        QCOMPARE(countShown(*list, 0), QStringLiteral("1"));
    }
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage logPage;
    MonitorPage monitor;
    TransmitList *list = logPage.transmitList();
    auto *desk = new TransmitDesk(&rig.window, &rig.can, list, &monitor, [] { return true; });
    // No event loop runs between building the desk and this read, so the rows must be back by the
    // time its constructor returns.
    const QList<TransmitList::Entry> restored = list->entries();
    QCOMPARE(restored.size(), typed.size());
    for (int i = 0; i < typed.size(); ++i) {
        QCOMPARE(restored[i].id, typed[i].id);
        QCOMPARE(restored[i].extended, typed[i].extended);
        QCOMPARE(restored[i].data, typed[i].data);
        QCOMPARE(restored[i].periodMs, typed[i].periodMs);
        QVERIFY(!desk->scheduler()->isRunning(list->keyAt(i)));
        // The count is not restored: row 0 had reached at least 1 in the first session and starts
        // again at 0.
        QCOMPARE(countShown(*list, i), QStringLiteral("0"));
    }
    QCOMPARE(sendButton(*list, 0)->text(), QStringLiteral("▶ 开始"));
    const auto ids = list->findChildren<QLineEdit *>(QStringLiteral("editTransmitId"));
    // The bad id "80G" is marked without being edited again, while the valid "601" stays unmarked.
    QVERIFY(ids.at(2)->styleSheet().contains(QStringLiteral("#f85149")));
    QVERIFY(!ids.at(0)->styleSheet().contains(QStringLiteral("#f85149")));
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
AXELON_BOX_TEST_MAIN(TestTransmitDesk)
#include "tst_transmitdesk.moc"
