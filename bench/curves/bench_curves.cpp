// What keeping every sample of a run costs the motor control page's curves,
// with the window shown and the samples fed straight into the page (no bus,
// so a run of hours takes seconds):
//
//   bench_curves [samples] [screenshot directory]
//
// At growing counts of kept samples (up to 60,000 by default, past the
// store's capacity): the time the page takes per feedback sample, live and
// paused; one full redraw of the live chart; the paused chart fitted over
// every kept sample and redrawn, and one wheel step of zoom over the whole
// store redrawn; the resident set. With a directory, the page is saved there
// paused with the cursor, and zoomed in; and at three window sizes, a
// velocity step and a position move, each live and paused.
#include "benchsupport.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontrolpage.h"
#include "realtimechart.h"
#include "realtimeloop.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace BenchSupport;

namespace {

// The feedback frame a motor sends for these values (kt 0.0004 Nm a count).
QByteArray feedback(double pos, double vel, double torque, int temp) {
    const auto p = int16_t(std::clamp(pos / (2 * M_PI), -1.0, 1.0) * 32767);
    const auto t = int16_t(std::clamp(torque / 0.0004, -32767.0, 32767.0));
    const auto v = int16_t(std::clamp(vel / 75.398224, -1.0, 1.0) * 32767);
    QByteArray d(8, '\0');
    d[1] = char(p >> 8);
    d[2] = char(p & 0xFF);
    d[3] = char(t & 0xFF);
    d[4] = char(t >> 8);
    d[5] = char(v & 0xFF);
    d[6] = char(v >> 8);
    d[7] = char(temp);
    return d;
}

// A position step response: the reference flips between ±1.5 rad every
// 10 s and the motor follows with some overshoot; the frame carries what the
// motor would report.
class StepMotor {
public:
    QByteArray next() {
        const double target = (n++ / 200) % 2 ? -1.5 : 1.5;
        const double accel = 30 * (target - pos) - 4 * vel;
        vel += accel * 0.05;
        pos += vel * 0.05;
        return feedback(pos, vel, accel * 0.02, 35 + n / 4000); // torque at kt 0.0004
    }

private:
    int n = 0;
    double pos = 0;
    double vel = 0;
};

double msSince(const QElapsedTimer &t) {
    return t.nsecsElapsed() / 1e6;
}

double redrawMs(QWidget *w) {
    QElapsedTimer t;
    t.start();
    w->grab();
    return msSince(t);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QPoint plotPoint(RealtimeChart *chart, double fx, double fy) {
    const QRect plot = chart->laneRect(0).united(chart->laneRect(RealtimeChart::kLanes - 1));
    return QPoint(int(plot.left() + fx * plot.width()), int(plot.top() + fy * plot.height()));
}

void moveMouse(RealtimeChart *chart, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(chart, &e);
}

void wheel(RealtimeChart *chart, QPoint at, int delta) {
    QWheelEvent e(at, chart->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &e);
}

// A motor following the page's set point field at every tick: in the
// velocity loop a first-order lag, in the position loop a damped second
// order, with the torque it takes.
class FollowingMotor {
public:
    QByteArray next(int mode, double setpoint) {
        const double accel = mode == 1 ? 8 * (setpoint - vel) : 40 * (setpoint - pos) - 7 * vel;
        vel += accel * 0.05;
        pos += vel * 0.05;
        return feedback(pos, vel, accel * 0.01, 36);
    }

private:
    double pos = 0;
    double vel = 0;
};

// The loop's command tick, as if it ran out now: the set point of the next
// feedback is the one it sent.
void tick(RealtimeLoop *loop) {
    for (QTimer *t : loop->findChildren<QTimer *>()) {
        if (t->isActive() && t->interval() == RealtimeLoopCore::kTickMs) {
            QTimerEvent event(t->timerId());
            QCoreApplication::sendEvent(t, &event);
        }
    }
}

// The window during a step of the set point, live and then paused with the
// cursor on the step, at a window size.
void saveStepShots(MainWindow &window, MotorControlPage *page, RealtimeLoop *loop,
                   QPushButton *pause, int mode, const QString &prefix) {
    page->disableRealtimeControl();
    page->onModeTabChanged(mode);
    QDoubleSpinBox *reference = page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam1"));
    reference->setValue(0);
    auto runMs = std::make_shared<qint64>(0); // the page keeps the clock
    page->setRunClock([runMs] { return *runMs += 50; });
    page->enableRealtimeControl();
    FollowingMotor motor;
    for (int i = 0; i < 400; ++i) {
        if (i == 60)
            reference->setValue(mode == 1 ? 5 : 2);
        if (i == 250)
            reference->setValue(mode == 1 ? -3 : 0.5);
        tick(loop);
        loop->onFrameReceived(0x481, motor.next(mode, reference->value()));
    }
    QApplication::processEvents();
    window.grab().save(prefix + QStringLiteral("-live.png"));
    pause->click();
    page->curves()->fitAll();
    moveMouse(page->curves(), plotPoint(page->curves(), 0.2, 0.3));
    QApplication::processEvents();
    window.grab().save(prefix + QStringLiteral("-paused.png"));
    pause->click();
}

} // namespace

int main(int argc, char **argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 60000;
    const QString shots = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir busDir;
    prepareEnvironment(busDir);
    QApplication app(argc, argv);
    MessageBoxes::setNonBlocking(true);

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    MainWindowProbe probe(window);
    probe.ui()->navList->setCurrentRow(5);
    MotorControlPage *page = probe.motorControlPage();
    RealtimeLoop *loop = probe.realtimeLoop();
    RealtimeChart *chart = page->curves();
    QPushButton *pause = page->findChild<QPushButton *>(QStringLiteral("btnCurvePause"));
    page->setKt(0.0004f);
    qint64 runMs = 0; // each sample 50 ms after the last, as at the tick
    page->setRunClock([&runMs] { return runMs += 50; });
    page->enableRealtimeControl();
    app.processEvents();

    StepMotor motor;
    const uint id = 0x481;
    constexpr int kBatch = 500;
    // Per sample, the handler alone (the chart paints later, in the event loop).
    auto feedMs = [&](int n) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            loop->onFrameReceived(id, motor.next());
        return msSince(t) / n;
    };

    std::printf("%8s %8s %12s %12s %11s %13s %13s %10s\n", "fed", "kept", "live µs/smp",
                "paused µs/smp", "redraw ms", "fit all ms", "zoom all ms", "RSS KiB");
    std::vector<int> marks = {300, 1000, 5000, 10000, 20000, 36000, 40000, total};
    marks.erase(std::remove_if(marks.begin(), marks.end(), [&](int m) { return m > total; }),
                marks.end());
    int fed = 0;
    for (int mark : marks) {
        while (fed + kBatch <= mark) {
            feedMs(kBatch);
            fed += kBatch;
            app.processEvents(); // the live chart paints as it would
        }
        if (fed < mark) {
            feedMs(mark - fed);
            fed = mark;
        }
        const double live = feedMs(kBatch) * 1000;
        fed += kBatch;
        std::vector<double> redraws;
        for (int i = 0; i < 9; ++i)
            redraws.push_back(redrawMs(chart));

        pause->click();
        const double paused = feedMs(kBatch) * 1000;
        fed += kBatch;
        QElapsedTimer t;
        t.start();
        chart->fitAll();
        chart->grab();
        const double fit = msSince(t);
        t.restart();
        wheel(chart, plotPoint(chart, 0.5, 0.5), 120);
        chart->grab();
        const double zoom = msSince(t);
        pause->click();
        app.processEvents();
        std::printf("%8d %8d %12.1f %12.1f %11.2f %13.2f %13.2f %10ld\n", fed,
                    page->keptSamples().size(), live, paused, median(redraws), fit, zoom,
                    residentKiB());
    }

    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        pause->click();
        chart->fitAll();
        moveMouse(chart, plotPoint(chart, 0.62, 0.4));
        page->grab().save(QDir(shots).filePath(QStringLiteral("curves-paused-cursor.png")));
        for (int i = 0; i < 14; ++i)
            wheel(chart, plotPoint(chart, 0.62, 0.4), 120);
        moveMouse(chart, plotPoint(chart, 0.55, 0.4));
        page->grab().save(QDir(shots).filePath(QStringLiteral("curves-zoomed.png")));
        pause->click();
        for (const QSize size : {QSize(800, 500), QSize(960, 680), QSize(1920, 1080)}) {
            window.resize(size);
            QApplication::processEvents();
            const QString at =
                QDir(shots).filePath(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
            saveStepShots(window, page, loop, pause, 1, at + QStringLiteral("-velocity-step"));
            saveStepShots(window, page, loop, pause, 2, at + QStringLiteral("-position-move"));
        }
    }
    return 0;
}
