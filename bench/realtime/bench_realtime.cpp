// Real-time control through the motor control page against axelon-motor-sim
// as its own process, for ten minutes by default:
//
//   bench_realtime [seconds] [screenshot.png]
//
// Figures: the command period on the bus as the simulator logs it (median,
// 99th percentile, maximum; the frames' bus timestamps), commands answered,
// the window's CPU share and resident set sampled over the run, and the
// points each curve holds. (The CAN log page keeps the last 10,000 received
// frames, so the resident set grows until it holds them, about 500 s of
// feedback, then stays flat.) With a file name, the running window is saved
// as a picture at the end.
//
// The curves keep every sample of the run beside the live view: each sample
// of the table also shows how many are kept and how long one redraw of the
// live chart takes, and at the end the chart is paused and fitted over the
// whole store, and that redraw is timed too.
#include "benchsupport.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontrolpage.h"
#include "realtimechart.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineSeries>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace BenchSupport;

namespace {

// The simulator logs to a file, so that its output does not pile up in this
// process; "ready" in the file means it has joined the bus.
bool startSimulator(QProcess &sim, const QString &logPath) {
    sim.setStandardOutputFile(logPath);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(AXELON_MOTORSIM_PATH), {"--ids", "1", "--log", "--status-hz", "0"});
    if (!sim.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("ready"))
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Bus timestamps (µs) of the lines with `marker` (" usb1 081#").
std::vector<double> timestamps(const QString &logPath, const QByteArray &marker) {
    std::vector<double> out;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return out;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine();
        if (line.startsWith('(') && line.contains(marker))
            out.push_back(line.mid(1, line.indexOf(')') - 1).toDouble() * 1e6);
    }
    return out;
}

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

QPushButton *pageButton(MotorControlPage *page, const char *role) {
    return page->findChild<QPushButton *>(QLatin1String(role));
}

struct Sample {
    double t;
    double cpuShare;
    long kib;
    int points;
    int kept;
    double redrawMs;
};

// One full redraw of the chart, as painting it on screen costs.
double redrawMs(RealtimeChart *chart) {
    QElapsedTimer t;
    t.start();
    chart->grab();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir busDir;
    BenchSupport::prepareEnvironment(busDir);
    QApplication app(argc, argv);
    MessageBoxes::setNonBlocking(true); // a box must not stall the run

    const QString logPath = busDir.filePath(QStringLiteral("sim.log"));
    QProcess sim;
    if (!startSimulator(sim, logPath)) {
        std::fprintf(stderr, "could not start the simulator\n");
        return 1;
    }

    MainWindow window;
    window.resize(960, 680);
    window.show();
    MainWindowProbe probe(window);
    MotorControlPage *page = probe.motorControlPage();
    probe.ui()->navList->setCurrentRow(5);
    probe.ui()->btnConnect->click();
    if (!probe.canConnected()) {
        std::fprintf(stderr, "could not connect to the virtual bus\n");
        return 1;
    }
    page->setKt(0.0004f);
    pageButton(page, "btnPrimarySmall")->click(); // velocity loop
    pageButton(page, "btnGreen")->click();
    page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam1"))->setValue(3);
    // Let both replies arrive before the run starts.
    QTimer::singleShot(500, &app, [&] { pageButton(page, "btnPrimary")->click(); });

    bool finishing = false;
    std::vector<Sample> samples;
    int mostPoints = 0;
    double lastCpu = 0;
    QElapsedTimer wall;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const double cpu = processCpuSeconds();
        const double t = wall.elapsed() / 1000.0;
        const double dt = samples.empty() ? t : t - samples.back().t;
        const int points = int(page->curves()->positionSeries()->count());
        const double redraw = redrawMs(page->curves());
        samples.push_back(
            {t, (cpu - lastCpu) / dt, residentKiB(), points, page->keptSamples().size(), redraw});
        lastCpu = processCpuSeconds(); // the redraw is not the run's
    });
    // The largest series at any moment, checked at every sample.
    QObject::connect(page, &MotorControlPage::realtimeDataUpdated, &app, [&] {
        for (QLineSeries *s : {page->curves()->positionSeries(), page->curves()->velocitySeries(),
                               page->curves()->torqueSeries()})
            mostPoints = std::max(mostPoints, int(s->count()));
    });
    double pausedFitMs = 0;
    int livePoints = 0; // before the pause at the end fills the series from the store
    QObject::connect(page, &MotorControlPage::realtimeControlStarted, &app, [&] {
        wall.start();
        lastCpu = processCpuSeconds();
        sampler.start(std::max(1000, seconds * 1000 / 20));
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
            if (!screenshot.isEmpty())
                window.grab().save(screenshot);
            livePoints = int(page->curves()->positionSeries()->count());
            page->findChild<QPushButton *>(QStringLiteral("btnCurvePause"))->click();
            QElapsedTimer fit;
            fit.start();
            page->curves()->fitAll();
            page->curves()->grab();
            pausedFitMs = fit.nsecsElapsed() / 1e6;
            finishing = true;
            pageButton(page, "btnPrimary")->click();
            QTimer::singleShot(300, &app, &QApplication::quit);
        });
    });
    bool stoppedEarly = false;
    QObject::connect(page, &MotorControlPage::realtimeControlStopped, &app, [&] {
        stoppedEarly = !finishing; // the watchdog or a mismatch
        if (stoppedEarly)
            app.quit();
    });
    app.exec();
    const int samplesTaken = page->curves()->sampleIndex();
    sim.terminate();
    sim.waitForFinished(3000);

    std::vector<double> sent = timestamps(logPath, " usb1 081#");
    const size_t answers = timestamps(logPath, " usb1 481#").size();
    std::vector<double> periods;
    for (size_t i = 1; i < sent.size(); ++i)
        periods.push_back((sent[i] - sent[i - 1]) / 1000.0);
    std::sort(periods.begin(), periods.end());

    std::printf("run                   %.1f s%s\n", wall.elapsed() / 1000.0,
                stoppedEarly ? " (STOPPED EARLY)" : "");
    std::printf("commands on the bus   %zu, answered %zu, curve samples %d\n", sent.size(), answers,
                samplesTaken);
    std::printf("command period (ms)   median %.2f  p99 %.2f  max %.2f  min %.2f\n",
                percentile(periods, 0.5), percentile(periods, 0.99),
                periods.empty() ? 0.0 : periods.back(), periods.empty() ? 0.0 : periods.front());
    std::printf("points per series     %d at the end, at most %d\n", livePoints, mostPoints);
    std::printf("kept samples          %d (capacity %d), paused fit over all + redraw %.1f ms\n",
                page->keptSamples().size(), page->keptSamples().capacity(), pausedFitMs);
    std::printf("%8s %9s %12s %8s %8s %11s\n", "t (s)", "CPU %", "RSS (KiB)", "points", "kept",
                "redraw ms");
    for (const Sample &s : samples)
        std::printf("%8.0f %9.1f %12ld %8d %8d %11.2f\n", s.t, s.cpuShare * 100, s.kib, s.points,
                    s.kept, s.redrawMs);
    return stoppedEarly ? 1 : 0;
}
