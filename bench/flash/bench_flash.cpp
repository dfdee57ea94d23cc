// Time of a firmware flash against a simulator that answers at once, per
// group and in total, next to the wire limit at 1 Mbit/s.
//
//   bench_flash [KiB] [window]   (default 256; "window": the first run only)
//
// With BENCH_SCREENSHOT=file.png the window, on the information page, is
// saved to that file when the transfer passes half way.
//
// Two runs of the same image: through the main window (its receive path and
// every consumer of a received frame, as the program runs), and through a
// bare CanManager + BootloaderController that read whenever the event loop
// is idle, which shows the bus round trip alone. Then through axelon-cli as
// a process, beside the window's figure, and the CLI flashing four motors
// (four simulators) at once beside one of them alone. The image each
// simulator received is compared with the file each time.
#include "benchsupport.h"
#include "bootloadercontroller.h"
#include "canmanager.h"
#include "clirun.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorinfopage.h"
#include "simprocess.h"
#include "testbus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <list>
#include <sys/resource.h>

namespace {
// An 8-byte standard data frame is 111 bits before bit stuffing.
constexpr double kFrameMsAt1M = 0.111;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    bool ok = false;
    double transferMs = 0;
    double totalMs = 0;
    double transferCpuMs = 0;
};

// Runs one upgrade on `controller` to its end and times its phases.
Timing timeUpgrade(BootloaderController &controller, const std::function<void()> &start) {
    Timing t;
    QElapsedTimer clock;
    double cpuAtTransfer = 0;
    double transferStart = 0;
    QObject::connect(&controller, &BootloaderController::phaseChanged, &controller,
                     [&](UpgradePhase phase, const QString &) {
                         if (phase == UpgradePhase::TransferData) {
                             transferStart = double(clock.nsecsElapsed()) / 1e6;
                             cpuAtTransfer = cpuSeconds();
                         } else if (phase == UpgradePhase::FinishTransfer) {
                             t.transferMs = double(clock.nsecsElapsed()) / 1e6 - transferStart;
                             t.transferCpuMs = (cpuSeconds() - cpuAtTransfer) * 1e3;
                         }
                     });
    QObject::connect(&controller, &BootloaderController::upgradeCompleted, &controller,
                     [&](bool success, const QString &) { t.ok = success; });
    QSignalSpy finished(&controller, &BootloaderController::upgradeCompleted);
    clock.start();
    start();
    // An event loop, as the program runs: QTest::qWaitFor would sleep 10 ms
    // between its rounds and set the pace itself.
    if (finished.isEmpty() && !finished.wait(3600 * 1000))
        std::fprintf(stderr, "no result within an hour\n");
    t.totalMs = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(&controller, nullptr, &controller, nullptr);
    return t;
}

void report(const char *road, const Timing &t, quint32 groups, bool exact) {
    const double perGroup = t.transferMs / groups;
    const double wire = 2 * kFrameMsAt1M;
    std::printf("%-28s %s, image %s\n", road, t.ok ? "success" : "FAILED",
                exact ? "byte-exact" : "DIFFERS");
    if (t.transferCpuMs < 0) // another process
        std::printf("  transfer %9.1f ms  = %.3f ms a group\n", t.transferMs, perGroup);
    else
        std::printf("  transfer %9.1f ms  = %.3f ms a group (CPU %.3f ms a group)\n", t.transferMs,
                    perGroup, t.transferCpuMs / groups);
    std::printf("  total    %9.1f ms  (of which 8,000 ms are the two 4 s restart waits)\n",
                t.totalMs);
    std::printf("  wire limit %.3f ms a group, %.1f s in all: ratio %.1f\n", wire,
                wire * groups / 1e3, perGroup / wire);
}

// A CLI run's transfer time per motor, from its phase events.
struct CliTiming {
    bool ok = false;
    double totalMs = 0;
    QMap<int, double> transferMs;
};

CliTiming timeCli(const QStringList &arguments) {
    QElapsedTimer clock;
    clock.start();
    const CliRun run = CliRun::run(arguments, 3600 * 1000);
    CliTiming t;
    t.totalMs = double(clock.nsecsElapsed()) / 1e6;
    t.ok = run.exitCode == 0;
    QMap<int, double> started;
    for (const QJsonObject &e : run.events()) {
        if (e.value("event") != QStringLiteral("phase"))
            continue;
        const int id = e.value("id").toInt();
        const double at = e.value("elapsedMs").toDouble();
        if (e.value("phase").toInt() == int(UpgradePhase::TransferData))
            started[id] = at;
        else if (e.value("phase").toInt() == int(UpgradePhase::FinishTransfer))
            t.transferMs[id] = at - started.value(id);
    }
    if (!t.ok)
        std::fprintf(stderr, "axelon-cli: exit %d\n%s", run.exitCode, qPrintable(run.err));
    return t;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    MessageBoxes::setNonBlocking(true); // the result box must not wait for a click
    const int kib = argc > 1 ? std::max(1, atoi(argv[1])) : 256;
    if (!qEnvironmentVariableIsSet("BENCH_DEBUG"))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    TestBus bus;
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("firmware.bin"));
    const QString outPath = dir.filePath(QStringLiteral("received.bin"));
    const QByteArray image = BenchSupport::writeRandomImage(imagePath, kib * 1024);
    if (image.isEmpty())
        return 1;
    const auto groups = quint32(image.size() / 4);
    std::printf("%d KiB, %u groups\n", kib, groups);

    SimProcess sim;
    if (!sim.start({"--ids", "1", "--status-hz", "0", "--image-out", outPath})) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    double windowMsPerGroup = 0;
    {
        MainWindow window;
        window.show();
        window.resize(960, 680);
        MainWindowProbe probe(window);
        probe.ui()->navList->setCurrentRow(4);
        probe.ui()->btnConnect->click();
        const QString shot = qEnvironmentVariable("BENCH_SCREENSHOT");
        QObject::connect(probe.bootloaderController(), &BootloaderController::upgradeProgress,
                         &window, [&window, shot, taken = false](int percentage) mutable {
                             if (shot.isEmpty() || taken || percentage < 50)
                                 return;
                             taken = true;
                             window.grab().save(shot);
                         });
        const Timing t = timeUpgrade(*probe.bootloaderController(), [&] {
            emit probe.motorInfoPage()->requestStartUpgrade(imagePath);
        });
        report("main window", t, groups, readFile(outPath) == image);
        windowMsPerGroup = t.transferMs / groups;
    }
    QFile::remove(outPath);
    if (argc > 2 && qstrcmp(argv[2], "window") == 0)
        return 0;
    {
        CanManager can;
        can.loadLibraryFrom(TestBus::standInPath());
        can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M);
        BootloaderController controller(&can);
        QObject::connect(&can, &CanManager::frameReceived, &controller,
                         &BootloaderController::handleResponse);
        QTimer idleRead;
        idleRead.setInterval(0);
        QObject::connect(&idleRead, &QTimer::timeout, &can, [&] {
            uint id = 0;
            QByteArray data;
            while (can.readFrame(id, data)) {
            }
        });
        idleRead.start();
        const Timing t = timeUpgrade(controller, [&] { controller.startUpgrade(imagePath, 1); });
        report("bare controller, idle reads", t, groups, readFile(outPath) == image);
    }
    QFile::remove(outPath);
    {
        const CliTiming t = timeCli({"--json", "flash", "--id", "1", imagePath});
        Timing shown;
        shown.ok = t.ok;
        shown.transferMs = t.transferMs.value(1);
        shown.totalMs = t.totalMs;
        shown.transferCpuMs = -1;
        report("axelon-cli", shown, groups, readFile(outPath) == image);
        std::printf("  CLI / main window: %.2f ms / %.2f ms a group = %.2f (target at most 1.2)\n",
                    shown.transferMs / groups, windowMsPerGroup,
                    shown.transferMs / groups / windowMsPerGroup);
    }
    // Four motors, each its own simulator with its own received image.
    std::list<SimProcess> more;
    for (int id = 2; id <= 4; ++id) {
        more.emplace_back();
        if (!more.back().start({"--ids", QString::number(id), "--status-hz", "0", "--image-out",
                                dir.filePath(QStringLiteral("received%1.bin").arg(id))})) {
            std::fprintf(stderr, "simulator %d did not start\n", id);
            return 1;
        }
    }
    const CliTiming one = timeCli({"--json", "flash", "--id", "1", imagePath});
    const CliTiming four = timeCli({"--json", "flash", "--id", "1,2,3,4", imagePath});
    bool exact = readFile(outPath) == image;
    for (int id = 2; id <= 4; ++id)
        exact = exact && readFile(dir.filePath(QStringLiteral("received%1.bin").arg(id))) == image;
    std::printf("axelon-cli, four motors on one bus: %s, images %s\n",
                one.ok && four.ok ? "success" : "FAILED", exact ? "byte-exact" : "DIFFER");
    std::printf("  one motor   %9.1f ms in all, transfer %.3f ms a group\n", one.totalMs,
                one.transferMs.value(1) / groups);
    double slowest = 0;
    for (double ms : four.transferMs)
        slowest = std::max(slowest, ms);
    std::printf("  four motors %9.1f ms in all: %.2f times one (target at most 1.5); slowest "
                "transfer %.2f times one\n",
                four.totalMs, four.totalMs / one.totalMs, slowest / one.transferMs.value(1));
    return 0;
}
