// The whole program over Qt's CAN bus module: the window on a private
// virtualcan bus whose server the simulator hosts, run as its own process
// with --adapter. The same steps a user takes over a PCAN channel.
#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "boxtestmain.h"
#include "filedialogdriver.h"
#include "logpage.h"
#include "motorcontroller.h"
#include "motorinfopage.h"
#include "tracefile.h"
#include "virtualcanbus.h"
#include "windowrig.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// One minute for the motor's parameter reads; the firmware upgrade gets ten times as long.
constexpr int kLongWaitMs = 60000;
constexpr qsizetype kImageSize = 64 * 1024;

// Random content makes a lost, repeated or swapped block show up in the final comparison. The size
// must stay a multiple of 4, as the buffer is filled as 32-bit words: 65536 bytes are 16384 words.
QByteArray randomImage() {
    QByteArray bytes(kImageSize, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          kImageSize / 4);
    return bytes;
}
} // namespace

// Drives the window's own controls and checks the result from outside it: in the recorded trace
// and in the image file the simulator writes. The long test is one chain of connect, record, scan,
// read, flash and loss of the bus, where each step needs the state the one before it left. The
// short one only changes the channel selection and never connects.
class TestQtCanWindow : public QObject {
    Q_OBJECT

private slots:
    void systemSetBitrateDisablesTheBox();
    void scanReadFlashAndRecordOverVirtualCan();
};

void TestQtCanWindow::systemSetBitrateDisablesTheBox() {
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    QComboBox *channel = rig.ui()->cbChannel;
    QComboBox *baud = rig.ui()->cbBaud;
    channel->addItem(QStringLiteral("socketcan: can0")); // as listed where the kernel has one
    // Adding an entry does not select it, so it is chosen by its index, the last one.
    channel->setCurrentIndex(channel->count() - 1);
    QVERIFY(!baud->isEnabled());
    QVERIFY(baud->toolTip().contains(QStringLiteral("系统")));
    channel->setCurrentIndex(channel->findText(QStringLiteral("virtualcan: can0")));
    QVERIFY(baud->isEnabled());
    // Back on the first entry, the box must be usable and the explanation gone from its tooltip.
    channel->setCurrentIndex(0);
    QVERIFY(baud->isEnabled());
    QVERIFY(baud->toolTip().isEmpty());
}

void TestQtCanWindow::scanReadFlashAndRecordOverVirtualCan() {
    QTemporaryDir dir;
    const QString imageOut = dir.filePath(QStringLiteral("received.bin"));
    // The port is only picked here; the server will listen on it in the simulator's process.
    const QString device = virtualCanDevice(freeLocalPort());
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindowProbe &probe = rig.probe();
    // The simulator first: it hosts the bus's server. Its status frames tell
    // that the server passes its frames to the window.
    QVERIFY(rig.sim.start({"--ids", "1", "--status-hz", "20", "--adapter",
                           QStringLiteral("virtualcan:") + device, "--image-out", imageOut}));
    QComboBox *channel = rig.ui()->cbChannel;
    channel->addItem(QStringLiteral("virtualcan: ") + device);
    channel->setCurrentIndex(channel->count() - 1);
    rig.ui()->btnConnect->click();
    QTRY_VERIFY(probe.canConnected()); // once the bus's server has taken the window in
    QTRY_VERIFY(probe.rxCount() > 0);

    const QString tracePath = dir.filePath(QStringLiteral("bus.log"));
    // The page's signal is emitted directly, so no file dialog opens. Recording has to start
    // before the scan, or the scan frame would be missing from the trace.
    emit probe.logPage()->requestStartRecording(tracePath);

    QVERIFY(rig.scan({1}));
    QSignalSpy poles(probe.motorController(), &MotorController::polePairsReceived);
    QSignalSpy speedPid(probe.advancedPidController(), &AdvancedPIDController::velocityPIDReceived);
    rig.ui()->btnConnectMotor->click();
    QTRY_COMPARE_WITH_TIMEOUT(speedPid.count(), 1, kLongWaitMs);
    QVERIFY2(speedPid.first().at(0).toBool(), qPrintable(speedPid.first().at(2).toString()));
    // Not waited for: the pole pairs must have arrived by the time the speed PID has.
    QCOMPARE(poles.count(), 1);

    emit probe.logPage()->requestStopRecording();
    const auto *status = probe.logPage()->findChild<QLabel *>(QStringLiteral("lblRecordStatus"));
    // The file is read only once the page reports it saved.
    QTRY_VERIFY2(status->text().startsWith(QStringLiteral("已保存")), qPrintable(status->text()));
    const TraceFile::ReadResult trace = TraceFile::read(tracePath, 100000);
    QVERIFY2(trace.error.isEmpty(), qPrintable(trace.error));
    bool sawScan = false, sawReply = false;
    // One frame sent and one received, so the trace must hold both directions.
    for (const auto &frame : trace.frames) {
        sawScan |= !frame.rx && frame.canId == 0x3FF;
        sawReply |= frame.rx && frame.canId == 0x781;
    }
    QVERIFY(sawScan && sawReply);

    const QByteArray image = randomImage();
    const QString imagePath = dir.filePath(QStringLiteral("firmware.bin"));
    QFile file(imagePath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    // Closed before the window opens the file, so that all bytes are written out.
    file.close();
    probe.ui()->navList->setCurrentRow(4);
    auto *page = probe.motorInfoPage();
    {
        // The driver must exist before the click, since the dialog is answered while click() is
        // still running.
        FileDialogDriver driver(imagePath);
        page->findChild<QPushButton *>("btnSelectBinFile")->click();
        QVERIFY(driver.answered());
    }
    QSignalSpy done(probe.bootloaderController(), &BootloaderController::upgradeCompleted);
    page->findChild<QPushButton *>("btnStartUpgrade")->click();
    // The upgrade may already have ended, in which case wait() would miss the signal.
    QVERIFY(!done.isEmpty() || done.wait(10 * kLongWaitMs));
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
    // Another process writes this file, so it may appear a little after the window reports
    // success.
    QTRY_VERIFY(QFile::exists(imageOut));
    QFile received(imageOut);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QVERIFY(received.readAll() == image);

    // The bus goes with the simulator that hosted it: the window says so.
    rig.sim.stop();
    QTRY_VERIFY(!probe.canConnected());
    QCOMPARE(rig.ui()->lblStatus->text(), QStringLiteral("未连接"));
    // The window is never shown, so isVisible() would be false for both buttons; isVisibleTo()
    // tells which one would be seen.
    QVERIFY(rig.ui()->btnConnect->isVisibleTo(&rig.window()));
    QVERIFY(!rig.ui()->btnDisconnect->isVisibleTo(&rig.window()));
}

AXELON_BOX_TEST_MAIN(TestQtCanWindow)
#include "tst_qtcanwindow.moc"
