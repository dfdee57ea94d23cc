// Bus traces through the main window, the real CanManager and the stand-in
// bus: recording what the link reads and writes, a failing target, export,
// and opening a file on the CAN log page.
#include "boxtestmain.h"
#include "canmanager.h"
#include "filedialogdriver.h"
#include "framelogview.h"
#include "logpage.h"
#include "mainwindowprobe.h"
#include "shellframes.h"
#include "testbus.h"
#include "tracefile.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QByteArray numbered(quint32 i) {
    QByteArray data(4, '\0');
    qToBigEndian(i, data.data());
    return data;
}

struct TracedWindow {
    TestBus bus;
    MainWindow window;
    MainWindowProbe probe{window};
    std::unique_ptr<vbus::Node> node = bus.node("usb1");

    TracedWindow() {
        MessageBoxes::clearRequests();
        probe.ui()->btnConnect->click();
    }
    LogPage *page() const { return probe.logPage(); }
    QPushButton *button(const char *name) const {
        return page()->findChild<QPushButton *>(QLatin1String(name));
    }
    FrameLogView *view() const {
        return page()->findChild<FrameLogView *>(QStringLiteral("logEdit"));
    }
    QString status() const {
        return page()->findChild<QLabel *>(QStringLiteral("lblRecordStatus"))->text();
    }
    // Clicks a button of the page that opens a file dialog, answering `path`.
    bool choose(const char *name, const QString &path) {
        FileDialogDriver driver(path);
        button(name)->click();
        return driver.answered();
    }
    void sendNumbered(quint32 from, quint32 to) {
        for (quint32 i = from; i < to; ++i)
            node->send(TestBus::frame(0x181, numbered(i)));
    }
};

} // namespace

class TestMainWindowTrace : public QObject {
    Q_OBJECT

private slots:
    void recordsReadAndWrittenFramesAcrossAReconnect();
    void aFailingTargetGivesOneBoxAndTheBusGoesOn();
    void aTargetThatCannotBeCreatedIsRefused();
    void exportWritesThePageFrames();
    void opensAFileForReadingAndGoesBackToLive();
    void aMalformedFileNamesItsLine();
};

void TestMainWindowTrace::recordsReadAndWrittenFramesAcrossAReconnect() {
    TracedWindow t;
    QVERIFY(t.probe.canConnected());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("field.log"));
    QVERIFY(t.choose("btnRecord", path));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏹ 停止"));

    t.sendNumbered(0, 100);
    QTRY_COMPARE(t.probe.rxCount(), 100u);
    t.probe.ui()->btnScanId->click(); // one frame written by the window
    t.probe.ui()->btnDisconnect->click();
    t.probe.ui()->btnConnect->click();
    QVERIFY(t.probe.canConnected());
    t.sendNumbered(100, 200);
    QTRY_COMPARE(t.probe.rxCount(), 200u);
    QTRY_VERIFY(t.status().contains(QStringLiteral("201 帧")));
    t.button("btnRecord")->click();
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
    QVERIFY2(t.status().startsWith(QStringLiteral("已保存 field.log · 201 帧")),
             qPrintable(t.status()));

    const TraceFile::ReadResult back = TraceFile::read(path, 1000);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.frames.size(), 201);
    QCOMPARE(back.frames[100].rx, false);
    QCOMPARE(back.frames[100].canId, uint(ShellFrames::kScanId));
    QCOMPARE(back.frames[100].data, ShellFrames::scanRequest());
    quint32 expected = 0;
    for (int i = 0; i < back.frames.size(); ++i) {
        if (i > 0)
            QVERIFY(back.frames[i].timeUs >= back.frames[i - 1].timeUs);
        if (i == 100)
            continue;
        QVERIFY(back.frames[i].rx);
        QCOMPARE(back.frames[i].canId, 0x181u);
        QCOMPARE(qFromBigEndian<quint32>(back.frames[i].data.constData()), expected++);
    }
    for (const MessageBoxes::Request &box : MessageBoxes::requests()) // the scan found no motor
        QCOMPARE(box.title, QStringLiteral("扫描结果"));
}

void TestMainWindowTrace::aFailingTargetGivesOneBoxAndTheBusGoesOn() {
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    TracedWindow t;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.log"));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    // As if chosen in the dialog (which would first ask to replace the file).
    emit t.page()->requestStartRecording(path);
    t.sendNumbered(0, 50);
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    const MessageBoxes::Request box = MessageBoxes::requests().first();
    QCOMPARE(box.title, QStringLiteral("录制失败"));
    QVERIFY2(box.text.contains(path) && box.text.contains(QStringLiteral("保存了 0 帧")),
             qPrintable(box.text));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));

    // The link and the page go on; no further box.
    t.sendNumbered(50, 100);
    QTRY_COMPARE(t.probe.rxCount(), 100u);
    QTRY_COMPARE(t.view()->lineCount(), 100);
    QCOMPARE(MessageBoxes::requests().size(), 1);
}

void TestMainWindowTrace::aTargetThatCannotBeCreatedIsRefused() {
    TracedWindow t;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone/trace.trc"));
    QVERIFY(t.choose("btnRecord", path));
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QVERIFY(MessageBoxes::requests().first().text.contains(path));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
}

void TestMainWindowTrace::exportWritesThePageFrames() {
    TracedWindow t;
    t.sendNumbered(0, 30);
    QTRY_COMPARE(t.probe.rxCount(), 30u);
    QTemporaryDir dir;
    // No extension typed: the chosen filter's (the first, .log) is added.
    QVERIFY(t.choose("btnExport", dir.filePath(QStringLiteral("export"))));
    const TraceFile::ReadResult back =
        TraceFile::read(dir.filePath(QStringLiteral("export.log")), 100);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.frames.size(), 30);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(back.frames[i].data, numbered(quint32(i)));
    QVERIFY(t.status().contains(QStringLiteral("已导出 30 帧")));
}

void TestMainWindowTrace::opensAFileForReadingAndGoesBackToLive() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("field.csv"));
    QList<TraceFrame> frames;
    for (int i = 0; i < 12000; ++i) { // more than the page keeps
        TraceFrame f;
        f.timeUs = 1702000000000000 + i * 111;
        f.canId = i % 2 ? 0x281 : 0x381;
        f.data = numbered(quint32(i));
        frames << f;
    }
    QString error;
    QVERIFY(TraceFile::write(path, frames, error));

    TracedWindow t;
    t.sendNumbered(0, 5);
    QTRY_COMPARE(t.view()->lineCount(), 5);
    QVERIFY(t.choose("btnOpen", path));
    QTRY_VERIFY(t.page()->isShowingFile());
    auto *banner = t.page()->findChild<QWidget *>(QStringLiteral("openBanner"));
    QVERIFY(!banner->isHidden());
    QVERIFY(t.page()
                ->findChild<QLabel *>(QStringLiteral("lblOpenFile"))
                ->text()
                .contains(QStringLiteral("field.csv")));
    QTRY_COMPARE(t.view()->lineCount(), LogPage::kMaxFrames);
    QVERIFY(t.view()->lineText(LogPage::kMaxFrames - 1).contains(QStringLiteral("2E DF"))); // 11999

    // Live frames are kept apart; the filter works on the file.
    t.sendNumbered(5, 8);
    QTRY_COMPARE(t.probe.rxCount(), 8u);
    t.page()->findChild<QLineEdit *>(QStringLiteral("filterEdit"))->setText(QStringLiteral("281"));
    QTRY_COMPARE(t.view()->lineCount(), LogPage::kMaxFrames / 2);
    t.page()->findChild<QLineEdit *>(QStringLiteral("filterEdit"))->clear();

    t.button("btnBackToLive")->click();
    QVERIFY(banner->isHidden());
    QTRY_COMPARE(t.view()->lineCount(), 8);
    QCOMPARE(MessageBoxes::requests().size(), 0);
}

void TestMainWindowTrace::aMalformedFileNamesItsLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("(1702000000.000001) can0 181#00 R\n(1702000000.000002) can0 181#00 R\n"
               "(1702000000.000003) can0 18100\n");
    file.close();
    TracedWindow t;
    t.sendNumbered(0, 3);
    QTRY_COMPARE(t.view()->lineCount(), 3);
    QVERIFY(t.choose("btnOpen", path));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    const QString text = MessageBoxes::requests().first().text;
    QVERIFY2(text.contains(path) && text.contains(QStringLiteral("第 3 行")), qPrintable(text));
    QVERIFY(!t.page()->isShowingFile());
    QCOMPARE(t.view()->lineCount(), 3); // nothing lost
}

AXELON_BOX_TEST_MAIN(TestMainWindowTrace)
#include "tst_mainwindowtrace.moc"
