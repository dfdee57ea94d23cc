// A full 1 Mbit/s bus (9,009 eight-byte frames per second) through the GUI's
// real poll loop with both frame logs live, for 60 s by default.
//
//   bench_poll [seconds] [frames-per-second] [page-row]
//
// page-row picks the page on screen: 0 the monitor page (default), 1 the CAN
// log page, where both logs are drawn.
//
// The frames come from a second process (this program started with --feed),
// so the figures below are the GUI process's own: frames received vs sent,
// the longest stall of the GUI thread (a 5 ms probe timer), CPU time per
// frame and the growth of the resident set.
#include "mainwindowprobe.h"
#include "vbusnode.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Sends `rate` frames per second on absolute deadlines; prints the count sent.
int feed(int seconds, int rate) {
    vbus::Node node;
    std::string error;
    if (!node.open("usb1", 1000000, &error)) {
        std::fprintf(stderr, "feeder: %s\n", error.c_str());
        return 1;
    }
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long stepNs = 1000000000L / rate;
    const long total = long(seconds) * rate;
    long sent = 0;
    for (; sent < total; ++sent) {
        vbus::Frame f;
        const uint32_t ids[] = {0x181, 0x781, 0x182, 0x481, 0x281};
        f.id = ids[sent % 5];
        f.len = 8;
        // Byte 0 is no reply status, so no frame opens a message box.
        for (int i = 1; i < 8; ++i)
            f.data[i] = uint8_t(sent >> (8 * (i % 4)));
        node.send(f);
        next.tv_nsec += stepNs;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    // Let the last frames drain before the bus disappears.
    usleep(200000);
    std::printf("%ld\n", sent);
    return 0;
}

double cpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--feed")
        return feed(std::atoi(argv[2]), std::atoi(argv[3]));

    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 9009;
    const int row = argc > 3 ? std::atoi(argv[3]) : 0;

    QTemporaryDir busDir;
    qputenv("AXELON_VBUS_DIR", busDir.path().toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    MainWindow window;
    window.resize(960, 680);
    window.show();
    MainWindowProbe probe(window);
    probe.ui()->navList->setCurrentRow(row);
    probe.ui()->btnConnect->click();
    if (!probe.canConnected()) {
        std::fprintf(stderr, "could not connect to the virtual bus\n");
        return 1;
    }

    // Event-loop probe: the longest gap between two 5 ms ticks.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer probeTimer;
    probeTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probeTimer, &QTimer::timeout,
                     [&] { longestGapMs = qMax(longestGapMs, sinceTick.restart()); });

    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&feeder, &QProcess::finished, &app, [&] {
        // Give the poll loop time to take the last frames.
        QTimer::singleShot(500, &app, &QApplication::quit);
    });

    const long startKiB = residentKiB();
    const double startCpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    probeTimer.start(5);
    feeder.start(QCoreApplication::applicationFilePath(),
                 {"--feed", QString::number(seconds), QString::number(rate)});
    app.exec();

    const double cpu = cpuSeconds() - startCpu;
    const long sent = feeder.readAllStandardOutput().trimmed().toLong();
    const quint32 received = probe.rxCount();
    std::printf("frames sent          %ld\n", sent);
    std::printf("frames received      %u (%s)\n", received,
                long(received) == sent ? "equal" : "LOST OR EXTRA");
    std::printf("run time             %.1f s at %d frames/s\n", wall.elapsed() / 1000.0, rate);
    std::printf("longest GUI stall    %lld ms (probe interval 5 ms)\n", longestGapMs);
    std::printf("CPU per frame        %.2f us (%.1f%% of one core)\n",
                received ? cpu / received * 1e6 : 0.0, cpu / (wall.elapsed() / 1000.0) * 100);
    std::printf("resident set growth  %ld KiB (%ld -> %ld KiB)\n", residentKiB() - startKiB,
                startKiB, residentKiB());
    return long(received) == sent ? 0 : 1;
}
