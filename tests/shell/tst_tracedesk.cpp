// The trace desk over the CAN log page, without a main window: a recording
// takes what the link writes and reads in bus order, stamped with the
// adapter's receive times however late the frames are read, and the
// finished file is reported on the page.
#include "boxtestmain.h"
#include "deskrig.h"
#include "linkswitch.h"
#include "logpage.h"
#include "qtcanlink.h"
#include "tracedesk.h"
#include "tracefile.h"
#include "tracerecorder.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestTraceDesk : public QObject {
    Q_OBJECT

private slots:
    void recordingTakesWrittenAndReadFrames();
    void recordingKeepsTheBusSpacingOfABatchedRead();
};

void TestTraceDesk::recordingTakesWrittenAndReadFrames() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage page;
    QtCanLink qtLink;
    LinkSwitch link(&rig.can, &qtLink);
    new TraceDesk(&rig.window, &link, &page);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.log"));

    emit page.requestStartRecording(path);
    QVERIFY(rig.can.sendFrame(0x381, false, hexBytes("00 BE")));
    QCOMPARE(rig.nextRequest().first, 0x381u);
    rig.reply(0x781, "02 BE 00 01 86 A0 00 00");
    QTRY_COMPARE(rig.pump(), 1);
    emit page.requestStopRecording();

    const auto *status = page.findChild<QLabel *>(QStringLiteral("lblRecordStatus"));
    QTRY_VERIFY2(status->text().startsWith(QStringLiteral("已保存 bus.log · 2 帧")),
                 qPrintable(status->text()));
    const TraceFile::ReadResult read = TraceFile::read(path, 10);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.frames.size(), 2);
    QCOMPARE(read.frames.at(0).rx, false);
    QCOMPARE(read.frames.at(0).data, hexBytes("00 BE"));
    QCOMPARE(read.frames.at(1).rx, true);
    QCOMPARE(read.frames.at(1).canId, 0x781u);
    QVERIFY(MessageBoxes::requests().isEmpty());
}

// Two frames sent some time apart and read in one drain, as a batched drain
// reads them: the file keeps the time between their sending, not the read's.
void TestTraceDesk::recordingKeepsTheBusSpacingOfABatchedRead() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage page;
    QtCanLink qtLink;
    LinkSwitch link(&rig.can, &qtLink);
    new TraceDesk(&rig.window, &link, &page);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.trc"));
    emit page.requestStartRecording(path);
    // A frame read soon, as a live bus gives them, settles the offset to the
    // wall clock within the time it waited to be read.
    const qint64 primeSent = TraceRecorder::nowUs();
    rig.reply(0x181, "00");
    while (rig.pump() < 1)
        QTest::qWait(1);
    const qint64 primeWait = TraceRecorder::nowUs() - primeSent;

    const qint64 firstBefore = TraceRecorder::nowUs();
    rig.reply(0x181, "01");
    const qint64 firstAfter = TraceRecorder::nowUs();
    QTRY_VERIFY(TraceRecorder::nowUs() - firstAfter > 80000); // the spacing to keep
    const qint64 secondBefore = TraceRecorder::nowUs();
    rig.reply(0x181, "02");
    const qint64 secondAfter = TraceRecorder::nowUs();
    QTRY_COMPARE(TestBus::waitingFrames(PCAN_USBBUS1), 2);
    QCOMPARE(rig.pump(), 3); // both in one drain
    emit page.requestStopRecording();

    QTRY_VERIFY(!page.findChild<QLabel *>(QStringLiteral("lblRecordStatus"))
                     ->text()
                     .startsWith(QStringLiteral("正在保存")));
    const TraceFile::ReadResult read = TraceFile::read(path, 10);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.frames.size(), 3);
    const qint64 spacing = read.frames.at(2).timeUs - read.frames.at(1).timeUs;
    // Read at once, the second frame may move the offset by as much as the
    // first one waited; the .trc file keeps whole microseconds.
    QVERIFY2(spacing >= secondBefore - firstAfter - primeWait - 1 &&
                 spacing <= secondAfter - firstBefore + 1,
             qPrintable(QStringLiteral("%1 µs, primed within %2 µs").arg(spacing).arg(primeWait)));
}

AXELON_BOX_TEST_MAIN(TestTraceDesk)
#include "tst_tracedesk.moc"
