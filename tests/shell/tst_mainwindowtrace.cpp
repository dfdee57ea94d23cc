// Bus traces through the main window, the real CanManager and the stand-in
// bus: recording what the link reads and writes, a failing target, export,
// and opening a file on the CAN log page.
#include "boxtestmain.h"
#include "canmanager.h"
#include "filedialogdriver.h"
#include "logpage.h"
#include "mainwindowprobe.h"
#include "shellframes.h"
#include "tracefile.h"
#include "tracerecorder.h"
#include "windowrig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Packs a sequence number big-endian into four bytes, so 258 becomes 00 00 01 02. Tests read the
// number back to prove that no frame was lost, doubled or moved.
QByteArray numbered(quint32 i) {
    QByteArray data(4, '\0');
    qToBigEndian(i, data.data());
    return data;
}

// The window, its link and the page lookups one test needs. rig must stay the first member: probe
// and node are references taken from it, and members are initialised in the order they are
// declared. node refers to the rig's unique_ptr and not to the object inside, so it holds even if
// the rig puts another node there.
struct TracedWindow {
    WindowRig rig{WindowRig::Peer::TestNode, WindowRig::Shown::No};
    MainWindowProbe &probe = rig.probe();
    std::unique_ptr<vbus::Node> &node = rig.node;

    TracedWindow() {
        (void)rig.connect(); // a test that needs the link up checks it
    }
    LogPage *page() const { return probe.logPage(); }
    // The name must be the objectName of a button on the page: findChild returns null for any
    // other, and the callers use the result directly.
    QPushButton *button(const char *name) const {
        return page()->findChild<QPushButton *>(QLatin1String(name));
    }
    QTableView *view() const {
        return page()->findChild<QTableView *>(QStringLiteral("traceTable"));
    }
    int rows() const { return view()->model()->rowCount(); }
    QString cell(int row, int column) const {
        return view()->model()->index(row, column).data().toString();
    }
    QString status() const {
        return page()->findChild<QLabel *>(QStringLiteral("lblRecordStatus"))->text();
    }
    // Clicks a button of the page that opens a file dialog, answering `path`.
    bool choose(const char *name, const QString &path) {
        // The driver has to exist before the click: click() runs the connected slots before it
        // returns, so the dialog opens and is answered inside that call.
        FileDialogDriver driver(path);
        button(name)->click();
        return driver.answered();
    }
    // Sends the half-open range from..to-1, so (0, 100) followed by (100, 200) gives 200 frames
    // with no number repeated.
    void sendNumbered(quint32 from, quint32 to) {
        for (quint32 i = from; i < to; ++i)
            node->send(TestBus::frame(0x181, numbered(i)));
    }
};

} // namespace

// The class has no fields: a test makes its window and files as locals, which go when it returns.
// A slot ending in _data is no test; it fills the rows for which Qt Test then runs the slot of the
// same name.
class TestMainWindowTrace : public QObject {
    Q_OBJECT

private slots:
    void theTableShowsBothDirectionsInBusOrder();
    void recordsReadAndWrittenFramesAcrossAReconnect();
    void recordsEachFrameAsTheAdapterGaveIt_data();
    void recordsEachFrameAsTheAdapterGaveIt();
    void aFailingTargetGivesOneBoxAndTheBusGoesOn();
    void droppedFramesAreShownAndStopDoesNotWait();
    void hostileFilesAreRefusedAtOnce_data();
    void hostileFilesAreRefusedAtOnce();
    void closingDuringALoadReturnsAtOnce();
    void aTargetThatCannotBeCreatedIsRefused();
    void exportWritesThePageFrames();
    void opensAFileForReadingAndGoesBackToLive();
    void aMalformedFileNamesItsLine();
};

// What the window writes and what it reads, each once, as the bus carried
// them; a 29-bit frame on a reply identifier is shown but means nothing.
void TestMainWindowTrace::theTableShowsBothDirectionsInBusOrder() {
    TracedWindow t;
    t.probe.ui()->btnScanId->click();
    // The payload's 01 90 is 400, which row 1 must show as 0.0004, so the value travels in
    // millionths.
    t.node->send(TestBus::frame(0x781, hexBytes("02 5C 00 00 01 90")));
    t.node->send(TestBus::frame(0x781, hexBytes("02 5C 00 00 01 90"), PCAN_MESSAGE_EXTENDED));
    QTRY_COMPARE(t.probe.rxCount(), 2u);
    QTRY_COMPARE(t.rows(), 3);
    // Leaves Data out, so five texts a row are compared. The loop needs the columns from Direction
    // to Meaning to be numbered one after another.
    const auto row = [&t](int r) {
        QStringList cells;
        for (int c = TraceModel::Direction; c <= TraceModel::Meaning; ++c)
            if (c != TraceModel::Data)
                cells << t.cell(r, c);
        return cells;
    };
    QCOMPARE(row(0), (QStringList{"↑ TX", "0X3FF", "标准", "7", "扫描设备ID（广播）"}));
    QCOMPARE(row(1), (QStringList{"↓ RX", "0X781", "标准", "6", "读取 kt 值 → 0.0004"}));
    // Same number and payload as row 1, but as a 29-bit identifier it is padded to eight digits
    // and its meaning stays empty.
    QCOMPARE(row(2), (QStringList{"↓ RX", "0X00000781", "扩展", "6", ""}));
}

// One recording spans a disconnect and a second connect. The file must hold 100 frames read, one
// written and 100 more read: 201, in the order of the bus.
void TestMainWindowTrace::recordsReadAndWrittenFramesAcrossAReconnect() {
    TracedWindow t;
    QVERIFY(t.probe.canConnected());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("field.log"));
    QVERIFY(t.choose("btnRecord", path));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏹ 停止"));

    t.sendNumbered(0, 100);
    // Without this wait the scan could be written while numbered frames are still unread, and its
    // place at index 100 of the file would not be fixed.
    QTRY_COMPARE(t.probe.rxCount(), 100u);
    t.probe.ui()->btnScanId->click(); // one frame written by the window
    t.probe.ui()->btnDisconnect->click();
    QVERIFY(t.rig.connect());
    t.sendNumbered(100, 200);
    // rxCount runs on across the reconnect: 200 is the sum of both halves, not the count since the
    // second connect.
    QTRY_COMPARE(t.probe.rxCount(), 200u);
    QTRY_VERIFY(t.status().contains(QStringLiteral("201 帧")));
    t.button("btnRecord")->click();
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
    QTRY_VERIFY2(t.status().startsWith(QStringLiteral("已保存 field.log · 201 帧")),
                 qPrintable(t.status()));
    QVERIFY(!t.status().contains(QStringLiteral("丢失")));

    const TraceFile::ReadResult back = TraceFile::read(path, 1000);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.frames.size(), 201);
    QCOMPARE(back.frames[100].rx, false);
    QCOMPARE(back.frames[100].canId, uint(ShellFrames::kScanId));
    QCOMPARE(back.frames[100].data, ShellFrames::scanRequest());
    // Counts received frames only. Index 99 carries 99, index 100 is the scan and is skipped, and
    // index 101 must carry 100.
    quint32 expected = 0;
    for (int i = 0; i < back.frames.size(); ++i) {
        // Equal times are allowed, since two frames can fall in the same microsecond; a step
        // backwards is not.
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

// A 29-bit and a remote frame keep their type in every format, and the
// adapter's status record, which no device sent, is not written as a frame.
void TestMainWindowTrace::recordsEachFrameAsTheAdapterGaveIt_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow(".log") << QStringLiteral("types.log");
    QTest::newRow(".trc") << QStringLiteral("types.trc");
    QTest::newRow(".csv") << QStringLiteral("types.csv");
}

void TestMainWindowTrace::recordsEachFrameAsTheAdapterGaveIt() {
    QFETCH(QString, name);
    TracedWindow t;
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(t.choose("btnRecord", path));
    t.node->send(TestBus::frame(0x1ABCDE81, hexBytes("01 02 03"), PCAN_MESSAGE_EXTENDED));
    // Sent with four data bytes, yet read back with none below: a remote frame asks for data and
    // carries none itself.
    t.node->send(TestBus::frame(0x181, QByteArray(4, '\0'), PCAN_MESSAGE_RTR));
    t.node->send(TestBus::frame(0, hexBytes("00 00 00 04"), PCAN_MESSAGE_STATUS));
    t.node->send(TestBus::frame(0x182, hexBytes("AA")));
    // The link counts the status record as read, so 4 here stands against the 3 frames in the
    // saved text.
    QTRY_COMPARE(t.probe.rxCount(), 4u);
    t.button("btnRecord")->click();
    QTRY_VERIFY2(t.status().startsWith(QStringLiteral("已保存 %1 · 3 帧").arg(name)),
                 qPrintable(t.status()));

    const TraceFile::ReadResult back = TraceFile::read(path, 1000);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.frames.size(), 3);
    QCOMPARE(back.frames[0].canId, 0x1ABCDE81u);
    QVERIFY(back.frames[0].extended && !back.frames[0].remote);
    QCOMPARE(back.frames[0].data, hexBytes("01 02 03"));
    QCOMPARE(back.frames[1].canId, 0x181u);
    QVERIFY(back.frames[1].remote && !back.frames[1].extended);
    QVERIFY(back.frames[1].data.isEmpty());
    QCOMPARE(back.frames[2].canId, 0x182u);
    QVERIFY(!back.frames[2].remote && !back.frames[2].extended);
    QCOMPARE(back.frames[2].data, hexBytes("AA"));
}

// A target that stops growing (a file size limit plays the full disk).
void TestMainWindowTrace::aFailingTargetGivesOneBoxAndTheBusGoesOn() {
    TracedWindow t;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.log"));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is what the recorder has to meet
    // here.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays as it was, because an unprivileged
    // process can raise its soft limit again no further than the hard limit.
    rlimit limited = old;
    limited.rlim_cur = 2000; // some 40 lines
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    emit t.page()->requestStartRecording(path); // as if chosen in the dialog
    t.sendNumbered(0, 10);
    // Ten frames are seen as recorded before the rest is sent, which gives the lower bound of 10
    // for the file below.
    QTRY_VERIFY2(t.status().contains(QStringLiteral("· 10 帧")), qPrintable(t.status()));
    t.sendNumbered(10, 100);
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    // Limit and signal handling belong to the whole process, so both go back as soon as the box
    // has come.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    const MessageBoxes::Request box = MessageBoxes::requests().first();
    QCOMPARE(box.title, QStringLiteral("录制失败"));
    // The count comes from the file itself. The box and the status line must both name it, so
    // neither may claim frames that did not reach the file.
    const qint64 kept = TraceFile::read(path, 1000).total;
    QVERIFY(kept >= 10 && kept < 50);
    QVERIFY2(box.text.contains(path) && box.text.contains(QStringLiteral("写入出错")) &&
                 box.text.contains(QStringLiteral("保存了 %1 帧").arg(kept)),
             qPrintable(box.text));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
    QVERIFY2(t.status().startsWith(QStringLiteral("录制中断 full.log · %1 帧").arg(kept)),
             qPrintable(t.status()));

    // The link and the page go on; no further box.
    t.sendNumbered(100, 150);
    QTRY_COMPARE(t.probe.rxCount(), 150u);
    QTRY_COMPARE(t.rows(), 150);
    QCOMPARE(MessageBoxes::requests().size(), 1);
}

// The writer lags (a queue of 16 frames here): what it had no room for is
// shown while recording and in the final text, and stopping does not wait
// for the writer.
void TestMainWindowTrace::droppedFramesAreShownAndStopDoesNotWait() {
    TracedWindow t;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lag.log"));
    t.probe.traceRecorder()->setQueueCapacity(16);
    emit t.page()->requestStartRecording(path);
    for (int i = 0; i < 100000; ++i) // faster than any batch is taken
        t.probe.traceRecorder()->record(true, 0x181, false, false, numbered(quint32(i)),
                                        TraceRecorder::nowUs());
    // Taken once after the loop: nothing is recorded from here on, so the live status, the final
    // status and the file must all agree with this number.
    const qint64 dropped = t.probe.traceRecorder()->framesDropped();
    QVERIFY(dropped > 0);
    QTRY_VERIFY2(t.status().startsWith(QStringLiteral("⏺ lag.log")) &&
                     t.status().endsWith(
                         QStringLiteral(" · 丢失 %1 帧").arg(QLocale::c().toString(dropped))),
                 qPrintable(t.status()));

    t.button("btnRecord")->click();
    // The writer's end is reported through the event loop, so it cannot have
    // been waited for inside the click.
    QVERIFY2(t.status().startsWith(QStringLiteral("正在保存 lag.log")), qPrintable(t.status()));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
    QTRY_VERIFY2(t.status().startsWith(QStringLiteral("已保存 lag.log")), qPrintable(t.status()));
    QVERIFY2(
        t.status().endsWith(QStringLiteral(" · 丢失 %1 帧").arg(QLocale::c().toString(dropped))),
        qPrintable(t.status()));
    // A frame offered is either in the file or counted as dropped: with 99,000 dropped, 1,000
    // would be in the file. total covers the whole file although the limit passed is 1.
    QCOMPARE(TraceFile::read(path, 1).total, 100000 - dropped);
    QCOMPARE(MessageBoxes::requests().size(), 0);
}

// The directory "gone" does not exist, so the file cannot be created. This is known inside the
// click, hence the box is compared at once, without a retry.
void TestMainWindowTrace::aTargetThatCannotBeCreatedIsRefused() {
    TracedWindow t;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone/trace.trc"));
    QVERIFY(t.choose("btnRecord", path));
    QCOMPARE(MessageBoxes::requests().size(), 1);
    QVERIFY(MessageBoxes::requests().first().text.contains(path));
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
}

// No recording is involved: the export takes the frames the page already has, and their numbers
// must run from 0 to 29 in order.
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

// The file's identifiers are 0x381 on even and 0x281 on odd numbers, while the live frames use
// 0x181, so the two sources can be told apart.
void TestMainWindowTrace::opensAFileForReadingAndGoesBackToLive() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("field.csv"));
    QList<TraceFrame> frames;
    const int total = LogPage::kMaxFrames + 2000; // more than the page keeps
    for (int i = 0; i < total; ++i) {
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
    QTRY_COMPARE(t.rows(), 5);
    QVERIFY(t.choose("btnOpen", path));
    QTRY_VERIFY(t.page()->isShowingFile());
    auto *banner = t.page()->findChild<QWidget *>(QStringLiteral("openBanner"));
    // isHidden() and not isVisible(): the window is built with Shown::No, and a child of an
    // unshown window counts as not visible whatever was set on the child itself.
    QVERIFY(!banner->isHidden());
    QVERIFY(t.page()
                ->findChild<QLabel *>(QStringLiteral("lblOpenFile"))
                ->text()
                .contains(QStringLiteral("field.csv")));
    QTRY_COMPARE(t.rows(), LogPage::kMaxFrames);
    // The last row must be the file's last frame, so the 2000 frames let go are the oldest. The
    // text is upper-case hex in pairs: 7000 would read 00 00 1B 58.
    QCOMPARE(t.cell(LogPage::kMaxFrames - 1, TraceModel::Data),
             QString::fromLatin1(numbered(quint32(total - 1)).toHex(' ').toUpper()));

    // Live frames are kept apart; the filter works on the file.
    t.sendNumbered(5, 8);
    QTRY_COMPARE(t.probe.rxCount(), 8u);
    t.page()->findChild<QLineEdit *>(QStringLiteral("filterEdit"))->setText(QStringLiteral("281"));
    // The identifiers alternate, so 0x281 fills one half of the rows the page kept.
    QTRY_COMPARE(t.rows(), LogPage::kMaxFrames / 2);
    t.page()->findChild<QLineEdit *>(QStringLiteral("filterEdit"))->clear();

    t.button("btnBackToLive")->click();
    QVERIFY(banner->isHidden());
    // Five live frames from before the opening plus the three that arrived while the file was
    // shown.
    QTRY_COMPARE(t.rows(), 8);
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
    QTRY_COMPARE(t.rows(), 3);
    QVERIFY(t.choose("btnOpen", path));
    QTRY_COMPARE(MessageBoxes::requests().size(), 1);
    const QString text = MessageBoxes::requests().first().text;
    QVERIFY2(text.contains(path) && text.contains(QStringLiteral("第 3 行")), qPrintable(text));
    // Two good lines came before the bad one, yet the page neither switches to the file nor shows
    // those two.
    QVERIFY(!t.page()->isShowingFile());
    QCOMPARE(t.rows(), 3); // nothing lost
}

// What stands at the path. Opening a pipe for reading blocks until a writer comes, and /dev/zero
// has no end, so a plain read of either would hang the load.
enum class Hostile { Fifo, DevZero, Directory, Sparse2G };
Q_DECLARE_METATYPE(Hostile)

// Each named as a trace to open and as a recording target: a box with the
// reason within a second, while the bus and the page go on.
void TestMainWindowTrace::hostileFilesAreRefusedAtOnce_data() {
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<bool>("asTarget");
    QTest::addColumn<QString>("reason");
    const struct {
        const char *name;
        Hostile kind;
        QString reason;
    } cases[] = {
        {"fifo", Hostile::Fifo, QStringLiteral("不是普通文件（命名管道）")},
        {"symlink to /dev/zero", Hostile::DevZero, QStringLiteral("不是普通文件（设备）")},
        {"directory", Hostile::Directory, QStringLiteral("不是普通文件（目录）")},
        {"2 GB sparse", Hostile::Sparse2G, QStringLiteral("文件过大（2048 MB，上限 1024 MB）")},
    };
    for (const auto &c : cases) {
        QTest::addRow("open %s", c.name) << c.kind << false << c.reason;
        if (c.kind != Hostile::Sparse2G) // a regular file: replaced when recorded to
            QTest::addRow("record to %s", c.name) << c.kind << true << c.reason;
    }
}

void TestMainWindowTrace::hostileFilesAreRefusedAtOnce() {
    QFETCH(Hostile, kind);
    QFETCH(bool, asTarget);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.log"));
    switch (kind) {
    case Hostile::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Hostile::DevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Hostile::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Hostile::Sparse2G: {
        QFile file(path);
        // 2 << 30 does not fit an int, hence qint64: 2,147,483,648 bytes are 2048 MB, against a
        // limit of 1024. resize() sets the length without writing data.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(2) << 30));
        break;
    }
    }
    TracedWindow t;
    QElapsedTimer clock;
    // Started before the request, so that a stall inside the emit itself is measured too; the
    // timeout of the retry below begins to count only afterwards.
    clock.start();
    if (asTarget)
        emit t.page()->requestStartRecording(path);
    else
        emit t.page()->requestOpen(path);
    t.sendNumbered(0, 10); // the window goes on meanwhile
    QTRY_COMPARE_WITH_TIMEOUT(MessageBoxes::requests().size(), 1, 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    const MessageBoxes::Request box = MessageBoxes::requests().first();
    QCOMPARE(box.title, asTarget ? QStringLiteral("录制失败") : QStringLiteral("打开失败"));
    QVERIFY2(box.text.contains(path) && box.text.contains(reason), qPrintable(box.text));
    QTRY_COMPARE(t.rows(), 10);
    QVERIFY(!t.page()->isShowingFile());
    QCOMPARE(t.button("btnRecord")->text(), QStringLiteral("⏺ 录制"));
    // The next file opens: nothing was left reading.
    const QString good = dir.filePath(QStringLiteral("good.log"));
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("(1702000000.000001) can0 181#00 R\n");
    file.close();
    emit t.page()->requestOpen(good);
    QTRY_VERIFY(t.page()->isShowingFile());
}

// The window goes away right after a long load was asked for, and its teardown must not wait until
// the file is read to the end.
void TestMainWindowTrace::closingDuringALoadReturnsAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray line = "(1702000000.000001) can0 181#0011223344556677 R\n";
    QByteArray block;
    for (int i = 0; i < 10000; ++i)
        block += line;
    for (int i = 0; i < 40; ++i) // 400,000 frames
        file.write(block);
    file.close();
    // On the heap so that reset() runs the whole teardown at a point where it can be timed; a
    // plain local would be torn down after the last check.
    auto t = std::make_unique<TracedWindow>();
    emit t->page()->requestOpen(path);
    QElapsedTimer clock;
    clock.start();
    t.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

AXELON_BOX_TEST_MAIN(TestMainWindowTrace)
#include "tst_mainwindowtrace.moc"
