// The trace desk over the CAN log page, without a main window: a recording
// takes what the link writes and reads in bus order, asks for frames to be
// read as they arrive while it runs, and the finished file is reported on
// the page.
#include "boxtestmain.h"
#include "deskrig.h"
#include "linkswitch.h"
#include "logpage.h"
#include "qtcanlink.h"
#include "tracedesk.h"
#include "tracefile.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestTraceDesk : public QObject {
    Q_OBJECT

private slots:
    void recordingTakesWrittenAndReadFrames();
};

void TestTraceDesk::recordingTakesWrittenAndReadFrames() {
    DeskRig rig;
    QVERIFY(rig.open);
    LogPage page;
    QtCanLink qtLink;
    LinkSwitch link(&rig.can, &qtLink);
    auto *desk = new TraceDesk(&rig.window, &link, &page);
    QSignalSpy coalescing(desk, &TraceDesk::coalescingAllowed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.log"));

    emit page.requestStartRecording(path);
    QCOMPARE(coalescing.size(), 1);
    QCOMPARE(coalescing.at(0).at(0).toBool(), false);
    QVERIFY(rig.can.sendFrame(0x381, false, hexBytes("00 BE")));
    QCOMPARE(rig.nextRequest().first, 0x381u);
    rig.reply(0x781, "02 BE 00 01 86 A0 00 00");
    QTRY_COMPARE(rig.pump(), 1);
    emit page.requestStopRecording();
    QCOMPARE(coalescing.size(), 2);
    QCOMPARE(coalescing.at(1).at(0).toBool(), true);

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

AXELON_BOX_TEST_MAIN(TestTraceDesk)
#include "tst_tracedesk.moc"
