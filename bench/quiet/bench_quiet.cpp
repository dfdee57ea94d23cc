// How much the program writes to its terminal in ordinary use: a window
// connected to three simulated motors for a minute (status frames flowing),
// a scan, "连接电机" and a 64 KiB flash of the first motor. Counts every
// line of the program's own message output with the program's default
// logging rules (pass --verbose to count with every component's debug lines
// on), shows them on stderr, and prints the count on stdout.
#include "benchsupport.h"
#include "bootloadercontroller.h"
#include "logcategories.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorinfopage.h"
#include "simprocess.h"
#include "testbus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int lineCount = 0;

void countLine(QtMsgType, const QMessageLogContext &, const QString &msg) {
    ++lineCount;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Runs the event loop until `done` or `ms` have passed.
bool runUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--verbose")))
        enableDebugLines();
    MessageBoxes::setNonBlocking(true); // result boxes must not wait for a click
    TestBus bus;
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("firmware.bin"));
    const QByteArray image = BenchSupport::writeRandomImage(imagePath, 64 * 1024);
    if (image.isEmpty())
        return 1;

    SimProcess sim;
    if (!sim.start({"--ids", "1,2,3"})) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    qInstallMessageHandler(countLine);
    QElapsedTimer clock;
    clock.start();
    bool flashed = false;
    {
        MainWindow window;
        window.resize(960, 680);
        window.show();
        MainWindowProbe probe(window);
        probe.ui()->btnConnect->click();
        probe.ui()->btnScanId->click();
        runUntil([&] { return !probe.scanning(); }, 5000);
        const int found = probe.ui()->cbNodeId->count();
        probe.ui()->btnConnectMotor->click();
        QSignalSpy done(probe.bootloaderController(), &BootloaderController::upgradeCompleted);
        emit probe.motorInfoPage()->requestStartUpgrade(imagePath);
        runUntil([&] { return !done.isEmpty(); }, 600 * 1000);
        flashed = !done.isEmpty() && done.first().first().toBool();
        runUntil([] { return false; }, int(std::max<qint64>(0, 60000 - clock.elapsed())));
        qInstallMessageHandler(nullptr);
        std::printf("motors found %d, flash %s, %.1f s connected\n", found,
                    flashed ? "succeeded" : "FAILED", clock.elapsed() / 1000.0);
    }
    std::printf("lines printed: %d\n", lineCount);
    return flashed ? 0 : 1;
}
