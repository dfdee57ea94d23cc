// A periodic row of the CAN log page's transmit list under a full bus,
// through the real main window:
//
//   bench_transmit [seconds] [period-ms] [frames-per-second]
//                                        (default 30 s, 10 ms, 9,009 frames/s)
//
// A thread feeds the bus at the given rate in 1 ms batches (the window reads
// and shows every frame on the CAN log page); one row of 8 bytes runs at the
// period, clicked as a user would. A node of the bus hears the row's frames
// and their write stamps. The figures: frames sent against the periods that
// passed, the median period, the 50th/90th/99th percentile and maximum of the
// deviation from the period, the mean period over the run (drift) and the
// periods missed (a gap of 1.5 periods or more).
#include "benchsupport.h"
#include "logpage.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "transmitlist.h"
#include "vbusnode.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRowId = 0x601;

// `rate` frames a second in 1 ms batches on absolute deadlines, until stopped.
void feed(const std::atomic<bool> &stop, int rate, std::atomic<long> &sent) {
    vbus::Node node;
    if (!node.open("usb1", 1000000)) {
        std::fprintf(stderr, "feeder could not join the bus\n");
        return;
    }
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long ms = 1; !stop; ++ms) {
        const long due = long(double(ms) * rate / 1000.0);
        for (long n = sent; n < due; ++n) {
            vbus::Frame f;
            f.id = 0x181 + uint32_t(n % 3);
            f.len = 8;
            node.send(f);
        }
        sent = due;
        next.tv_nsec += 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

// The row's write stamps, read as they come: the node keeps no more than
// its queue holds.
void listen(vbus::Node &node, const std::atomic<bool> &stop, std::vector<uint64_t> &stamps) {
    vbus::Frame f;
    while (!stop) {
        while (node.read(f) != vbus::Node::ReadResult::Empty)
            if (f.id == kRowId)
                stamps.push_back(f.timestampUs);
        node.waitReadable(50);
    }
}

double at(std::vector<double> sorted, double share) {
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(std::min(sorted.size() - 1, size_t(share * double(sorted.size()))));
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int periodMs = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 9009;

    QTemporaryDir busDir;
    QTemporaryDir settingsDir;
    BenchSupport::prepareEnvironment(busDir);
    QApplication app(argc, argv);
    MessageBoxes::setNonBlocking(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());

    vbus::Node listener;
    if (!listener.open("usb1", 1000000)) {
        std::fprintf(stderr, "listener could not join the bus\n");
        return 1;
    }
    MainWindow window;
    MainWindowProbe probe(window);
    window.resize(960, 680);
    window.show();
    probe.ui()->navList->setCurrentRow(1);
    probe.ui()->btnConnect->click();
    if (!probe.canConnected()) {
        std::fprintf(stderr, "could not connect to the virtual bus\n");
        return 1;
    }
    TransmitList *list = probe.logPage()->transmitList();
    list->setEntries({{QString::number(kRowId, 16), false,
                       QStringLiteral("01 02 03 04 05 06 07 08"), periodMs}});
    auto *start = list->findChild<QPushButton *>(QStringLiteral("btnTransmitSend"));

    std::atomic<bool> stop{false};
    std::atomic<long> fed{0};
    std::vector<uint64_t> stamps;
    std::thread listening(listen, std::ref(listener), std::cref(stop), std::ref(stamps));
    const auto fedFrom = std::chrono::steady_clock::now();
    std::thread feeder(feed, std::cref(stop), rate, std::ref(fed));
    QTimer::singleShot(500, &app, [start] { start->click(); }); // the bus full first
    QTimer::singleShot(500 + seconds * 1000, &app, [&] {
        start->click();
        app.quit();
    });
    app.exec();
    stop = true;
    feeder.join();
    const double fedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fedFrom).count();
    listening.join();
    if (stamps.size() < 3) {
        std::fprintf(stderr, "the row sent %zu frames\n", stamps.size());
        return 1;
    }
    std::vector<double> gaps, deviations;
    int missed = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const double gap = double(stamps[i] - stamps[i - 1]) / 1000.0;
        gaps.push_back(gap);
        deviations.push_back(std::abs(gap - periodMs));
        missed += gap >= 1.5 * periodMs ? int(std::lround(gap / periodMs)) - 1 : 0;
    }
    const double spanMs = double(stamps.back() - stamps.front()) / 1000.0;
    std::printf("bus load             %.0f frames/s fed (%ld frames)\n", double(fed) / fedSeconds,
                long(fed));
    std::printf("row frames           %zu over %.1f s (%.0f periods)\n", stamps.size(),
                spanMs / 1000.0, spanMs / periodMs + 1);
    std::printf("median period        %.3f ms\n", at(gaps, 0.5));
    std::printf("mean period          %.4f ms\n", spanMs / double(stamps.size() - 1));
    std::printf("deviation p50/p90/p99 %.3f / %.3f / %.3f ms, maximum %.3f ms\n",
                at(deviations, 0.5), at(deviations, 0.9), at(deviations, 0.99),
                *std::max_element(deviations.begin(), deviations.end()));
    std::printf("periods missed       %d\n", missed);
    return 0;
}
