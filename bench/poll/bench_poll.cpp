// The GUI's receive path under load, through the real main window.
//
//   bench_poll [seconds] [frames-per-second] [page-row]   a loaded bus (default 60 s,
//                                                         9,009 frames/s, monitor page)
//   bench_poll --idle [seconds]                           connected, no traffic
//   bench_poll --roundtrip [requests]                     request written -> reply at
//                                                         the frame hub, against
//                                                         axelon-motor-sim
//
// page-row picks the page on screen: 0 the monitor page (both frame logs fed),
// 1 the CAN log page, where both logs are drawn.
//
// The loaded run takes its frames from a second process (this program with
// --feed), paced per 1 ms batch, and a bare python-can receive loop (Debian's
// /usr/bin/python3, counting frames only) listens to the same frames in the
// same run, so its CPU per frame is measured beside the window's. The figures:
// frames received vs sent, the rate reached, the longest stall of the GUI
// thread (its longest event), CPU per frame of the process and of the GUI
// thread alone, and the growth of the resident set.
//
// With BENCH_QTCAN=1 the window and the feeder meet on a private virtualcan
// bus of Qt's CAN bus module instead of the stand-in's bus (the bus's server
// runs in this process, so its relaying counts in the process's CPU); the
// python-can loop cannot join that bus and is left out.
//
// With BENCH_RECORD=file.log (or .trc, .csv) the CAN log page records the run
// to that file, and the file is checked afterwards: every sequence number the
// feeder sent, once and in order. With BENCH_SCREENSHOT=dir the window is
// saved half way through at 800x500, 960x680 and 1920x1080, on the CAN log
// page its trace table and its per-identifier view (the shots then count in
// the stall figure).
#include "benchsupport.h"
#include "logpage.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "qtcanlink.h"
#include "simprocess.h"
#include "testbus.h"
#include "traceformat.h"
#include "traceparser.h"
#include "vbusnode.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace BenchSupport;

namespace {

constexpr long kNsPerSecond = 1000000000L;

void addNs(timespec &t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= kNsPerSecond) {
        t.tv_nsec -= kNsPerSecond;
        ++t.tv_sec;
    }
}

double secondsBetween(const timespec &a, const timespec &b) {
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}

// Sends `rate` frames per second for `seconds`, a batch every millisecond on
// absolute deadlines (one sleep per batch, not per frame); prints the count
// sent and the rate reached.
// With `qtDevice`, on that virtualcan device; the socket's writes go out at
// each batch's turn of the event loop.
int feed(int seconds, int rate, const QString &qtDevice) {
    vbus::Node node;
    std::string error;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QtCanLink> link;
    if (qtDevice.isEmpty() && !node.open("usb1", 1000000, &error)) {
        std::fprintf(stderr, "feeder: %s\n", error.c_str());
        return 1;
    }
    if (!qtDevice.isEmpty()) {
        static int argc = 1;
        static char name[] = "feeder";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        link = std::make_unique<QtCanLink>();
        QElapsedTimer wait;
        wait.start();
        if (link->connectDevice(QStringLiteral("virtualcan"), qtDevice))
            while (!link->isConnected() && wait.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!link->isConnected()) {
            std::fprintf(stderr, "feeder: cannot join %s\n", qPrintable(qtDevice));
            return 1;
        }
    }
    timespec start, next;
    clock_gettime(CLOCK_MONOTONIC, &start);
    next = start;
    const long total = long(seconds) * rate;
    long sent = 0;
    for (long ms = 1; sent < total; ++ms) {
        const long due = std::min(total, long(double(ms) * rate / 1000.0));
        for (; sent < due; ++sent) {
            vbus::Frame f;
            // Status frames, another motor's replies (parsed, not acted on),
            // real-time feedback and commands.
            const uint32_t ids[] = {0x181, 0x782, 0x182, 0x481, 0x281};
            f.id = ids[sent % 5];
            f.len = 8;
            for (int i = 1; i < 8; ++i)
                f.data[i] = uint8_t(sent >> (8 * (i % 4)));
            if (link)
                link->sendFrame(f.id, false,
                                QByteArray(reinterpret_cast<const char *>(f.data), f.len));
            else
                node.send(f);
        }
        if (app)
            QCoreApplication::processEvents();
        addNs(next, 1000000L);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    // Let the last frames drain before the bus disappears.
    for (int i = 0; i < 20; ++i) {
        if (app)
            QCoreApplication::processEvents();
        usleep(10000);
    }
    std::printf("%ld %.0f\n", sent, sent / secondsBetween(start, end));
    return 0;
}

// Wake-ups of the GUI thread: its context switches.
long guiWakeups() {
    long switches = 0;
    if (FILE *f = std::fopen("/proc/thread-self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long n = 0;
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
                switches += n;
        }
        std::fclose(f);
    }
    return switches;
}

// The GUI thread's longest event while measuring: as long as one runs, the
// window takes no input and paints nothing. Timed in notify(), so measuring
// costs the loop no wake-up; a probe timer would wake it hundreds of times a
// second, and those wake-ups would count in the GUI thread's CPU per frame.
// An event that runs a nested loop (a box, the screenshots) counts whole.
class StallMeter : public QApplication {
public:
    using QApplication::QApplication;

    void start() {
        sinceStart.start();
        measuring = true;
    }
    void stop() { measuring = false; }
    qint64 longestMs() const { return longestNs / 1000000; }
    double longestEndedAtSeconds() const { return double(longestEndNs) / 1e9; }

    bool notify(QObject *receiver, QEvent *event) override {
        if (depth > 0 || !measuring)
            return handle(receiver, event);
        const qint64 began = sinceStart.nsecsElapsed();
        const bool handled = handle(receiver, event);
        const qint64 ended = sinceStart.nsecsElapsed();
        if (ended - began > longestNs) {
            longestNs = ended - began;
            longestEndNs = ended;
        }
        return handled;
    }

private:
    bool handle(QObject *receiver, QEvent *event) {
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        return handled;
    }

    QElapsedTimer sinceStart;
    bool measuring = false;
    int depth = 0;
    qint64 longestNs = 0;
    qint64 longestEndNs = 0;
};

// CPU of the process and of the GUI thread over a stretch of the run.
struct CpuMeter {
    double process = processCpuSeconds();
    double gui = threadCpuSeconds();
    long wakeups = guiWakeups();
    QElapsedTimer wall;
    CpuMeter() { wall.start(); }
    double seconds() const { return wall.elapsed() / 1000.0; }
    double processSpent() const { return processCpuSeconds() - process; }
    double guiSpent() const { return threadCpuSeconds() - gui; }
    long wakeupsSince() const { return guiWakeups() - wakeups; }
};

// A bare python-can loop on the same bus, counting frames until the bus has
// been quiet for two seconds; prints the count, its CPU seconds and those of
// its own thread (the rest is threads the interpreter or the library would
// start; the stand-in starts none).
const char *kPythonLoop = R"(
import can, time
bus = can.Bus(interface="pcan", channel="PCAN_USBBUS1", bitrate=1000000)
print("ready", flush=True)
n = 0
cpu = None
while True:
    msg = bus.recv(timeout=2.0)
    if msg is None:
        if n:
            break
        continue
    if cpu is None:
        cpu = time.process_time()
        own = time.thread_time()
    n += 1
print(n, time.process_time() - cpu, time.thread_time() - own, flush=True)
bus.shutdown()
)";

// The feeder's sequence number, spread over bytes 1..4 of each frame.
quint32 sequenceOf(const QByteArray &data) {
    const auto byte = [&](int i) { return quint32(quint8(data.at(i))); };
    return byte(4) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Reads the recorded file line by line (it may hold millions of frames).
void checkRecording(const QString &path, long sent) {
    TraceFormat format;
    QFile file(path);
    if (!traceFormatForPath(path, format) || !file.open(QIODevice::ReadOnly)) {
        std::printf("recording            cannot read %s\n", qPrintable(path));
        return;
    }
    TraceParser parser(format);
    TraceFrame frame;
    QString error;
    long frames = 0, outOfSequence = 0, bad = 0;
    while (!file.atEnd()) {
        switch (parser.parse(file.readLine(), frame, error)) {
        case TraceParser::Result::Frame:
            outOfSequence +=
                frame.data.size() == 8 && sequenceOf(frame.data) == quint32(frames) ? 0 : 1;
            ++frames;
            break;
        case TraceParser::Result::Error:
            ++bad;
            break;
        case TraceParser::Result::Skipped:
            break;
        }
    }
    std::printf("recording            %ld frames in %s (%.1f MiB), %s; %ld out of sequence, "
                "%ld unreadable lines\n",
                frames, qPrintable(QFileInfo(path).fileName()), file.size() / 1048576.0,
                frames == sent ? "every frame sent" : "FRAMES MISSING OR EXTRA", outOfSequence,
                bad);
}

// The private virtualcan device of BENCH_QTCAN=1 runs, or none.
QString benchQtDevice() {
    static const QString device = [] {
        if (qEnvironmentVariableIntValue("BENCH_QTCAN") == 0)
            return QString();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
    }();
    return device;
}

struct Window {
    MainWindow window;
    MainWindowProbe probe{window};

    bool connect(int row) {
        window.resize(960, 680);
        window.show();
        probe.ui()->navList->setCurrentRow(row);
        if (!benchQtDevice().isEmpty()) {
            QComboBox *channel = probe.ui()->cbChannel;
            channel->addItem(QStringLiteral("virtualcan: ") + benchQtDevice());
            channel->setCurrentIndex(channel->count() - 1);
        }
        probe.ui()->btnConnect->click();
        QElapsedTimer wait;
        wait.start();
        while (!probe.canConnected() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!probe.canConnected())
            std::fprintf(stderr, "could not connect to the virtual bus\n");
        return probe.canConnected();
    }
};

void saveShots(Window &w, const QString &dir) {
    auto *summary = w.probe.logPage()->findChild<QPushButton *>(QStringLiteral("btnIdSummary"));
    for (const QSize size : {QSize(800, 500), QSize(960, 680), QSize(1920, 1080)}) {
        w.window.resize(size);
        for (const bool ids : {false, true}) {
            summary->setChecked(ids);
            QEventLoop settle; // a batch or two reaches the view
            QTimer::singleShot(400, &settle, &QEventLoop::quit);
            settle.exec();
            w.window.grab().save(
                QStringLiteral("%1/%2-%3x%4.png")
                    .arg(dir, ids ? QStringLiteral("ids") : QStringLiteral("trace"))
                    .arg(size.width())
                    .arg(size.height()));
        }
    }
    summary->setChecked(false);
    w.window.resize(960, 680);
}

int loaded(StallMeter &app, int seconds, int rate, int row) {
    Window w;
    if (!w.connect(row))
        return 1;
    const QString pythonLibs = QFileInfo(QStringLiteral(AXELON_STANDIN_PATH)).absolutePath();
    QProcess python;
    // python-can's warning about an optional module is of no interest here.
    python.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), pythonLibs);
    python.setProcessEnvironment(env);
    if (benchQtDevice().isEmpty())
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kPythonLoop});
    const bool withPython = python.waitForStarted() && python.waitForReadyRead(10000);
    if (!withPython)
        std::fprintf(stderr, "python-can loop not started; measuring the window alone\n");

    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&feeder, &QProcess::finished, &app, [&] {
        // Give the window time to take the last frames.
        QTimer::singleShot(500, &app, &QApplication::quit);
    });

    // The window's first paint (fonts, icons, every card) is start-up, not the
    // receive path: it happens before the measured stretch.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    const QString recordPath = qEnvironmentVariable("BENCH_RECORD");
    if (!recordPath.isEmpty())
        emit w.probe.logPage()->requestStartRecording(recordPath);

    const long startKiB = residentKiB();
    const CpuMeter cpu;
    app.start();
    feeder.start(QCoreApplication::applicationFilePath(),
                 {"--feed", QString::number(seconds), QString::number(rate), benchQtDevice()});
    const QString shotDir = qEnvironmentVariable("BENCH_SCREENSHOT");
    if (!shotDir.isEmpty())
        QTimer::singleShot(seconds * 500, &app, [&w, shotDir] { saveShots(w, shotDir); });
    app.exec();
    app.stop();
    const double processCpu = cpu.processSpent();
    const double guiCpu = cpu.guiSpent();
    if (!recordPath.isEmpty())
        emit w.probe.logPage()->requestStopRecording();

    const QList<QByteArray> fed = feeder.readAllStandardOutput().simplified().split(' ');
    const long sent = fed.value(0).toLong();
    const quint32 received = w.probe.rxCount();
    std::printf("frames sent          %ld at %s frames/s reached (%d asked)\n", sent,
                fed.value(1).constData(), rate);
    std::printf("frames received      %u (%s)\n", received,
                long(received) == sent ? "equal" : "LOST OR EXTRA");
    std::printf("run time             %.1f s\n", cpu.seconds());
    // When it ended tells a stall of the window from a pause of the whole machine.
    const double stallAt = app.longestEndedAtSeconds();
    std::printf("longest GUI stall    %lld ms (the longest event), ending %.1f s into the run "
                "(%s UTC)\n",
                app.longestMs(), stallAt,
                qPrintable(QDateTime::currentDateTimeUtc()
                               .addMSecs(qint64((stallAt - cpu.seconds()) * 1000))
                               .toString(QStringLiteral("HH:mm:ss"))));
    const auto perFrame = [](double seconds, long frames) {
        return frames ? seconds / double(frames) * 1e6 : 0.0;
    };
    std::printf("CPU per frame        %.2f us process (%.1f%% of one core), %.2f us GUI thread, "
                "%.2f us other threads\n",
                perFrame(processCpu, received), processCpu / cpu.seconds() * 100,
                perFrame(guiCpu, received), perFrame(std::max(0.0, processCpu - guiCpu), received));
    std::printf("resident set growth  %ld KiB (%ld -> %ld KiB)\n", residentKiB() - startKiB,
                startKiB, residentKiB());
    if (!recordPath.isEmpty())
        checkRecording(recordPath, sent);
    // The feed is chosen to open no box; one that opens anyway stalls the run.
    const QList<QMessageBox *> boxes = MessageBoxes::openBoxes();
    if (!boxes.isEmpty())
        std::printf("message boxes open   %lld, the first: %s / %s\n", qint64(boxes.size()),
                    qPrintable(boxes.first()->windowTitle()), qPrintable(boxes.first()->text()));
    if (withPython && python.waitForFinished(10000)) {
        // After its "ready" line: the frame count, the CPU seconds, its own thread's.
        const QList<QByteArray> out = python.readAllStandardOutput().simplified().split(' ');
        const long pyFrames = out.value(out.size() - 3).toLong();
        const double pyCpu = out.value(out.size() - 2).toDouble();
        const double pyOwn = out.value(out.size() - 1).toDouble();
        std::printf("python-can loop      %ld frames, %.2f us CPU per frame (same run), "
                    "%.2f us its thread, %.2f us other threads\n",
                    pyFrames, perFrame(pyCpu, pyFrames), perFrame(pyOwn, pyFrames),
                    perFrame(pyCpu - pyOwn, pyFrames));
    }
    return long(received) == sent ? 0 : 1;
}

int idle(QApplication &app, int seconds) {
    Window w;
    if (!w.connect(0))
        return 1;
    QTimer::singleShot(1000, &app, [&] {
        const CpuMeter cpu;
        QTimer::singleShot(seconds * 1000, &app, [&, cpu] {
            std::printf("idle, connected      %.1f s\n", cpu.seconds());
            std::printf("process CPU          %.3f%% of one core\n",
                        cpu.processSpent() / cpu.seconds() * 100);
            std::printf("GUI thread CPU       %.3f%% of one core, %.0f wake-ups/s\n",
                        cpu.guiSpent() / cpu.seconds() * 100, cpu.wakeupsSince() / cpu.seconds());
            app.quit();
        });
    });
    return app.exec();
}

double percentile(std::vector<double> sorted, double p) {
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
}

int roundTrip(QApplication &app, int requests) {
    SimProcess sim;
    if (!sim.start({QStringLiteral("--ids"), QStringLiteral("1"), QStringLiteral("--status-hz"),
                    QStringLiteral("0")})) {
        std::fprintf(stderr, "motor simulator not started\n");
        return 1;
    }
    Window w;
    if (!w.connect(0))
        return 1;
    MotorController *motor = w.probe.motorController();
    std::vector<double> trips;
    QElapsedTimer sinceRequest;
    QObject::connect(motor, &MotorController::polePairsReceived, &app, [&] {
        trips.push_back(sinceRequest.nsecsElapsed() / 1e6);
        if (int(trips.size()) == requests) {
            app.quit();
            return;
        }
        // The next request once this reply has left the hub.
        QTimer::singleShot(1, &app, [&] {
            sinceRequest.start();
            motor->queryPolePairs();
        });
    });
    QTimer::singleShot(500, &app, [&] {
        sinceRequest.start();
        motor->queryPolePairs();
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();
    if (trips.empty()) {
        std::fprintf(stderr, "no reply from the simulator\n");
        return 1;
    }
    std::sort(trips.begin(), trips.end());
    std::printf("round trips          %zu (request written -> reply at the frame hub)\n",
                trips.size());
    std::printf("median               %.3f ms\n", percentile(trips, 0.5));
    std::printf("99th percentile      %.3f ms\n", percentile(trips, 0.99));
    std::printf("maximum              %.3f ms\n", trips.back());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--feed")
        return feed(std::atoi(argv[2]), std::atoi(argv[3]),
                    argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString());

    QTemporaryDir busDir;
    BenchSupport::prepareEnvironment(busDir);
    StallMeter app(argc, argv);
    // A result box must not stall a run; the loaded run reports boxes that
    // opened.
    MessageBoxes::setNonBlocking(true);

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--idle")
        return idle(app, argc > 2 ? std::atoi(argv[2]) : 20);
    if (mode == "--roundtrip")
        return roundTrip(app, argc > 2 ? std::atoi(argv[2]) : 2000);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 9009;
    const int row = argc > 3 ? std::atoi(argv[3]) : 0;
    return loaded(app, seconds, rate, row);
}
