// A long run of the whole window against three simulated motors on a busy,
// partly foreign bus:
//
//   bench_soak [seconds] [foreign share %] [report every s]   (60, 20, seconds/30)
//
// Three axelon-motor-sim processes (motors 1, 2, 3) send their status frames
// at 50 Hz. Through the window: real-time control runs on motor 1 (selected)
// for the whole run; PID writes and read-backs, production calibrations and
// identifier scans follow one another on it; motor 2 is flashed again and
// again with a new random image by the window's bootloader controller (to
// select motor 2 in the node list would end real-time control on motor 1),
// each image compared byte for byte with what the simulator received. A
// foreign device fills the given share of the bus's bit time with random
// frames on identifiers no motor uses, standard and extended, plus a few of 0
// or 1 byte on the motors' reply identifiers.
//
// Reported: a line of resident set and CPU every few seconds (the window's:
// the process less the bench's own observer and sender threads, which are
// shown apart); at the end the
// frames the bus carried against those the window received, by source; every
// message box, expected or not, with its text; every warning and every
// debug line that reads like an error; the flashes done and checked.
// The exit status is 1 when a frame was lost, a box was unexpected or an
// expected one missing, a step failed, a flash failed or differed, real-time
// control stopped by itself, or the resident set grew past its bound.
// With BENCH_SCREENSHOT=file.png the window is saved as a picture at the end.
#include "advancedpidcontroller.h"
#include "benchsupport.h"
#include "bootloadercontroller.h"
#include "calibrationpage.h"
#include "canmanager.h"
#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "motorcontrolpage.h"
#include "pidconfigpage.h"
#include "pidpagewidgets.h"
#include "simprocess.h"
#include "soakbus.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace BenchSupport;

namespace {

constexpr int kFlashKiB = 32;
constexpr int kStepTimeoutMs = 60000;
constexpr int kFlashTimeoutMs = 180000;
constexpr int kTickMs = 100;
// Every store of the window is bounded and fills within the first minute:
// the monitor log (500 paragraphs of at most 50 lines), the CAN log page
// (10,000 frames), the curves (a preallocated ring of 40,000 samples, trimmed
// series). Past the first quarter the resident set may only drift with the
// allocator and Qt's caches; 8 MiB is some twenty times what short runs show.
constexpr long kRssGrowthBoundKiB = 8 * 1024;
#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer keeps freed memory in quarantine (256 MiB by default), so
// the resident set of a sanitized build grows by design: shown, not judged.
constexpr bool kJudgeRss = false;
#else
constexpr bool kJudgeRss = true;
#endif

double secondsSince(const QElapsedTimer &t) {
    return double(t.elapsed()) / 1000.0;
}

// ---- error lines ---------------------------------------------------------------

// Every warning and critical line, and every debug line that reads like an
// error, by text (the count of each).
class ErrorLines {
public:
    static ErrorLines &instance() {
        static ErrorLines lines;
        return lines;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text) {
        instance().record(type, text);
    }
    void record(QtMsgType type, const QString &text) {
        static const char *const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
        const bool error = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        if (!error && !readsLikeError(text))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        ++byText[QStringLiteral("%1: %2").arg(QLatin1String(kinds[type]), text)];
        if (type == QtCriticalMsg || type == QtFatalMsg)
            ++criticalCount;
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "fatal: %s\n", qPrintable(text));
            std::abort();
        }
    }
    std::map<QString, int> lines() const {
        std::lock_guard<std::mutex> lock(mutex);
        return byText;
    }
    int criticals() const {
        std::lock_guard<std::mutex> lock(mutex);
        return criticalCount;
    }

private:
    static bool readsLikeError(const QString &text) {
        static const QStringList words{QStringLiteral("失败"),   QStringLiteral("错误"),
                                       QStringLiteral("超时"),   QStringLiteral("异常"),
                                       QStringLiteral("error"),  QStringLiteral("fail"),
                                       QStringLiteral("timeout")};
        return std::any_of(words.begin(), words.end(),
                           [&](const QString &w) { return text.contains(w, Qt::CaseInsensitive); });
    }
    mutable std::mutex mutex;
    std::map<QString, int> byText;
    int criticalCount = 0;
};

// ---- message boxes -------------------------------------------------------------

// Boxes the run's actions are expected to open, matched against the boxes
// the window opened. A box nobody expected is a finding.
class BoxLedger {
public:
    struct Box {
        double t;
        QString text;
    };

    // `key` is "title/text"; a key ending in "/*" takes any text of that title.
    void expect(const QString &owner, const QString &key) { pending.push_back({owner, key}); }

    // Takes the window's boxes since the last call and closes them (a user
    // presses OK).
    void collect(double t) {
        const QList<MessageBoxes::Request> requests = MessageBoxes::requests();
        MessageBoxes::clearRequests();
        MessageBoxes::closeAll();
        for (const MessageBoxes::Request &r : requests)
            match(t, r.title + QLatin1Char('/') + r.text);
    }

    int outstanding(const QString &owner) const {
        return int(std::count_if(pending.begin(), pending.end(),
                                 [&](const Expectation &e) { return e.owner == owner; }));
    }
    // An owner that gave up: what it still expected did not come.
    void abandon(const QString &owner, double t) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->owner == owner) {
                missing.push_back({t, owner + QStringLiteral(": ") + it->key});
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::map<QString, int> expectedSeen;
    std::vector<Box> unexpected;
    std::vector<Box> missing;

private:
    struct Expectation {
        QString owner;
        QString key;
    };
    static bool matches(const QString &key, const QString &text) {
        if (key.endsWith(QLatin1String("/*")))
            return text.startsWith(key.left(key.size() - 1));
        return key == text;
    }
    void match(double t, const QString &text) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (matches(it->key, text)) {
                ++expectedSeen[text];
                pending.erase(it);
                return;
            }
        }
        unexpected.push_back({t, text});
    }
    std::vector<Expectation> pending;
};

// ---- resources -------------------------------------------------------------------

// CPU seconds (user + system) of another process, from /proc.
double processCpuOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are
    // the 12th and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Sample {
    double t;
    long rssKiB;
    double cpuShare;      // the window: the process less the bench's threads
    double benchCpuShare; // the observer's and the foreign sender's threads
    double simCpuShare;
    quint32 received;
    uint64_t foreign;
    int flashesOk;
    int steps;
    int boxes;
};

// ---- the run ----------------------------------------------------------------------

struct Config {
    int seconds = 60;
    double foreignShare = 0.2;
    int reportEvery = 0;
};

class Soak {
public:
    Soak(const Config &c, const QString &dir)
        : config(c)
        , imagePath(dir + QStringLiteral("/firmware.bin"))
        , receivedPath(dir + QStringLiteral("/received.bin")) {}

    // The observer first, then the window connected, then the motors and the
    // foreign device: the window can receive every frame the observer counts.
    bool start();
    void run();
    int report();

private:
    struct Step {
        QString name;
        std::function<void()> start;
        std::function<bool()> done; // true once finished; failures go to `stepFailures`
    };

    bool startWindow();
    bool startMotors();
    std::vector<Step> steps();
    void tick();
    void sample();
    void nextStep();
    void finishStep(bool ok, const QString &why = QString());
    void maybeStartFlash();
    void checkFlash();
    void onFlashCompleted(bool success, const QString &message);
    void startRealtime();
    void beginEnd();
    void drainAndStop();
    QPushButton *controlButton(const char *role) const {
        return probe->motorControlPage()->findChild<QPushButton *>(QLatin1String(role));
    }
    void pidWrite();
    bool pidWriteDone();
    void pidRead();
    bool pidReadDone();
    void calibrate();
    bool calibrationDone();
    void scan();
    bool scanDone();
    void failure(const QString &what);

    Config config;
    QString imagePath;
    QString receivedPath;
    SimProcess motors[3];
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
    soak::BusObserver observer;
    soak::ForeignSender foreign;
    BoxLedger boxes;
    QElapsedTimer clock;
    QTimer ticker;

    // Window side, counted on its own receive chain.
    std::map<uint32_t, uint64_t> windowReceived;
    std::map<uint32_t, uint64_t> windowWritten;

    std::vector<Step> plan;
    size_t stepIndex = 0;
    bool stepRunning = false;
    double stepStarted = 0;
    double nextStepAt = 0;
    int stepsDone = 0;
    std::map<QString, int> stepCounts;
    std::vector<QString> stepFailures;
    int cycle = 0;
    int phantomScanIds = 0;

    // The step under way.
    int advancedReads = 0;
    std::pair<double, double> writtenPI;
    double writtenSpeedKp = 0;
    bool sawCalibRunning = false;

    // Flashes of motor 2.
    QByteArray image;
    bool flashing = false;
    bool flashResultPending = false; // completed, image not yet compared
    double flashStarted = 0;
    double flashCompletedAt = 0;
    double nextFlashAt = 5;
    int flashesStarted = 0;
    int flashesOk = 0;
    std::vector<double> flashSeconds;

    bool ending = false;
    bool realtimeOn = false;
    int realtimeStarts = 0;
    int realtimeStopsUnasked = 0;

    std::vector<Sample> samples;
    double lastCpu = 0;
    double lastBenchCpu = 0;
    double lastSimCpu = 0;
    double lastSampleT = 0;
    long rssAtQuarter = 0;
    long rssMax = 0;
};

void Soak::failure(const QString &what) {
    stepFailures.push_back(
        QStringLiteral("%1 s: %2").arg(secondsSince(clock), 0, 'f', 1).arg(what));
}

bool Soak::start() {
    if (!observer.start("usb1")) {
        std::fprintf(stderr, "the observer could not join the bus\n");
        return false;
    }
    if (!startWindow()) {
        std::fprintf(stderr, "the window could not connect to the virtual bus\n");
        return false;
    }
    if (!startMotors()) {
        std::fprintf(stderr, "a simulator did not start\n");
        return false;
    }
    if (config.foreignShare > 0 && !foreign.start("usb1", config.foreignShare, 17)) {
        std::fprintf(stderr, "the foreign device could not join the bus\n");
        return false;
    }
    return true;
}

bool Soak::startWindow() {
    window = std::make_unique<MainWindow>();
    window->resize(960, 680);
    window->show();
    probe = std::make_unique<MainWindowProbe>(*window);
    CanManager *can = probe->canManager();
    // Every frame read, the foreign device's 29-bit ones included.
    QObject::connect(can, &CanManager::frameRead, window.get(),
                     [this](const CanFrame &f) { ++windowReceived[soak::countKey(f.canId)]; });
    QObject::connect(
        can, &CanManager::frameWritten, window.get(),
        [this](uint id, bool, const QByteArray &) { ++windowWritten[soak::countKey(id)]; });
    probe->ui()->navList->setCurrentRow(5); // the motor control page, as a user watches it
    probe->ui()->btnConnect->click();
    return probe->canConnected();
}

bool Soak::startMotors() {
    const QStringList common{"--status-hz", "50"};
    QProcessEnvironment quiet = QProcessEnvironment::systemEnvironment();
    quiet.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    for (SimProcess &m : motors)
        m.process.setProcessEnvironment(quiet);
    return motors[0].start(QStringList{"--ids", "1"} + common) &&
           motors[1].start(QStringList{"--ids", "2", "--image-out", receivedPath} + common) &&
           motors[2].start(QStringList{"--ids", "3"} + common);
}

// ---- steps on the selected motor ------------------------------------------------------

void Soak::pidWrite() {
    PIDConfigPage *page = probe->pidConfigPage();
    // Values the wire carries exactly, different in every cycle.
    writtenPI = cycle % 2 ? std::make_pair(2.5, 0.75) : std::make_pair(1.0, 0.25);
    writtenSpeedKp = 1.0 + (cycle % 8) * 0.25;
    page->setCurrentPI(writtenPI.first, writtenPI.second);
    pidSpin(page, QStringLiteral("spin_skp"))->setValue(writtenSpeedKp);
    for (const char *key :
         {"成功/PID参数设置成功！", "成功/速度环高级PID参数设置成功！",
          "成功/单位置环高级PID参数设置成功！", "成功/位置环高级PID参数设置成功！"})
        boxes.expect(QStringLiteral("pid write"), QString::fromUtf8(key));
    for (const char *card : {"current", "speed", "posSingle", "posTriple"})
        pidCardButton(page, QLatin1String(card), QStringLiteral("📤 写入"))->click();
}

bool Soak::pidWriteDone() {
    return boxes.outstanding(QStringLiteral("pid write")) == 0;
}

void Soak::pidRead() {
    PIDConfigPage *page = probe->pidConfigPage();
    for (const char *card : {"current", "speed", "posSingle", "posTriple"})
        pidCardButton(page, QLatin1String(card), QStringLiteral("↺ 复位"))->click();
    advancedReads = 0;
    buttonWithText(page, QStringLiteral("📥 读取全部"))->click();
}

bool Soak::pidReadDone() {
    PIDConfigPage *page = probe->pidConfigPage();
    const bool speedShown = pidSpin(page, QStringLiteral("spin_skp"))->value() == writtenSpeedKp;
    if (advancedReads < 3 || page->currentPI() != writtenPI || !speedShown)
        return false;
    return true;
}

void Soak::calibrate() {
    sawCalibRunning = false;
    probe->ui()->navList->setCurrentRow(3);
    probe->calibrationPage()
        ->findChild<QPushButton *>(QStringLiteral("btnStartMotorCalib"))
        ->click();
    sawCalibRunning = probe->calibRun().running;
    probe->ui()->navList->setCurrentRow(5);
}

bool Soak::calibrationDone() {
    if (probe->calibRun().running) {
        sawCalibRunning = true;
        return false;
    }
    const QString status = probe->calibrationPage()
                               ->findChild<QLabel *>(QStringLiteral("lblMotorCalibStatus"))
                               ->text();
    if (!sawCalibRunning)
        return false;
    if (status != QStringLiteral("标定成功"))
        failure(QStringLiteral("calibration ended with \"%1\"").arg(status));
    return true;
}

void Soak::scan() {
    probe->ui()->btnScanId->click();
}

bool Soak::scanDone() {
    if (probe->scanning())
        return false;
    const QSet<uint8_t> *found = probe->scannedIds();
    // Motor 2 may be in its bootloader, which answers no scan.
    if (!found || !found->contains(1) || !found->contains(3))
        failure(QStringLiteral("scan did not find motors 1 and 3"));
    // A scan takes an answer from any identifier, so a foreign frame that
    // reads 02 10 xx adds a motor that is not there; counted, not a fault.
    for (uint8_t id : found ? *found : QSet<uint8_t>()) {
        if (id < 1 || id > 3)
            ++phantomScanIds;
    }
    if (probe->devId() != 1)
        failure(QStringLiteral("scan selected motor %1").arg(probe->devId()));
    return true;
}

std::vector<Soak::Step> Soak::steps() {
    return {
        {QStringLiteral("pid write"), [this] { pidWrite(); }, [this] { return pidWriteDone(); }},
        {QStringLiteral("pid read"), [this] { pidRead(); }, [this] { return pidReadDone(); }},
        {QStringLiteral("calibration"), [this] { calibrate(); },
         [this] { return calibrationDone(); }},
        {QStringLiteral("scan"), [this] { scan(); }, [this] { return scanDone(); }},
    };
}

void Soak::nextStep() {
    if (ending || stepRunning || secondsSince(clock) < nextStepAt)
        return;
    const Step &step = plan[stepIndex];
    stepRunning = true;
    stepStarted = secondsSince(clock);
    step.start();
}

void Soak::finishStep(bool ok, const QString &why) {
    const Step &step = plan[stepIndex];
    if (!ok) {
        failure(step.name + QStringLiteral(": ") + why);
        boxes.abandon(step.name, secondsSince(clock));
    }
    ++stepCounts[step.name];
    ++stepsDone;
    stepRunning = false;
    nextStepAt = secondsSince(clock) + 0.5; // a user's pause between actions
    stepIndex = (stepIndex + 1) % plan.size();
    if (stepIndex == 0)
        ++cycle;
}

// ---- flashes of motor 2 ----------------------------------------------------------------

void Soak::maybeStartFlash() {
    if (ending || flashing || flashResultPending || secondsSince(clock) < nextFlashAt)
        return;
    image = QByteArray(kFlashKiB * 1024, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(image.data()),
                                          image.size() / 4);
    QFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
        failure(QStringLiteral("cannot write the image file"));
        return;
    }
    file.close();
    QFile::remove(receivedPath); // a stale image must not pass for the new one
    flashing = true;
    ++flashesStarted;
    flashStarted = secondsSince(clock);
    boxes.expect(QStringLiteral("flash"), QStringLiteral("升级成功/*"));
    probe->bootloaderController()->startUpgrade(imagePath, 2);
}

void Soak::onFlashCompleted(bool success, const QString &message) {
    flashing = false;
    flashSeconds.push_back(secondsSince(clock) - flashStarted);
    if (!success) {
        failure(QStringLiteral("flash failed: ") + message);
        boxes.abandon(QStringLiteral("flash"), secondsSince(clock));
        nextFlashAt = secondsSince(clock) + 5;
        return;
    }
    flashResultPending = true;
    flashCompletedAt = secondsSince(clock);
}

// The simulator writes the image when its application starts, which the
// bootloader controller has seen by the time it reports success.
void Soak::checkFlash() {
    if (!flashResultPending)
        return;
    QFile file(receivedPath);
    const bool present = file.open(QIODevice::ReadOnly);
    const QByteArray received = present ? file.readAll() : QByteArray();
    if (received == image) {
        ++flashesOk;
    } else if (secondsSince(clock) - flashCompletedAt < 5) {
        return; // the simulator may still be writing it
    } else {
        failure(present ? QStringLiteral("flash %1: image differs (%2 of %3 bytes)")
                              .arg(flashesStarted)
                              .arg(received.size())
                              .arg(image.size())
                        : QStringLiteral("flash %1: no image written").arg(flashesStarted));
    }
    flashResultPending = false;
    nextFlashAt = secondsSince(clock) + 5;
}

// ---- real-time control on motor 1 -------------------------------------------------------

void Soak::startRealtime() {
    MotorControlPage *page = probe->motorControlPage();
    page->setKt(0.0004f);
    controlButton("btnPrimarySmall")->click(); // velocity loop
    controlButton("btnGreen")->click();        // enable
    page->findChild<QDoubleSpinBox *>(QStringLiteral("spinParam1"))->setValue(3);
    boxes.expect(QStringLiteral("realtime"), QStringLiteral("成功/*"));
    boxes.expect(QStringLiteral("realtime"), QStringLiteral("成功/*"));
    // Both replies first, as a user waits for them.
    QTimer::singleShot(1000, window.get(), [this] { controlButton("btnPrimary")->click(); });
}

// ---- the loop ------------------------------------------------------------------------------

void Soak::tick() {
    const double t = secondsSince(clock);
    boxes.collect(t);
    checkFlash();
    if (flashing && t - flashStarted > kFlashTimeoutMs / 1000.0) {
        failure(QStringLiteral("flash %1 did not end").arg(flashesStarted));
        probe->bootloaderController()->cancelUpgrade();
        flashing = false;
    }
    if (stepRunning) {
        if (plan[stepIndex].done())
            finishStep(true);
        else if (t - stepStarted > kStepTimeoutMs / 1000.0)
            finishStep(false, QStringLiteral("no result within %1 s").arg(kStepTimeoutMs / 1000));
    }
    if (t >= config.seconds && !ending)
        beginEnd();
    if (ending && !stepRunning && !flashing && !flashResultPending) {
        drainAndStop();
        return;
    }
    maybeStartFlash();
    nextStep();
    if (t - lastSampleT >= config.reportEvery)
        sample();
}

void Soak::sample() {
    const double t = secondsSince(clock);
    const double cpu = processCpuSeconds();
    double simCpu = 0;
    for (SimProcess &m : motors)
        simCpu += processCpuOf(m.process.processId());
    const double dt = std::max(1e-3, t - lastSampleT);
    const long rss = residentKiB();
    int boxesSeen = int(boxes.unexpected.size());
    for (const auto &[key, n] : boxes.expectedSeen)
        boxesSeen += n;
    const double benchCpu = observer.cpuSeconds() + foreign.cpuSeconds();
    const double windowCpu = cpu - benchCpu;
    samples.push_back({t, rss, (windowCpu - lastCpu) / dt, (benchCpu - lastBenchCpu) / dt,
                       (simCpu - lastSimCpu) / dt, probe->rxCount(), foreign.total(), flashesOk,
                       stepsDone, boxesSeen});
    const Sample &s = samples.back();
    std::printf("%7.0f %10ld %7.1f %9.1f %9.1f %11u %10llu %7d %6d %6d\n", s.t, s.rssKiB,
                s.cpuShare * 100, s.benchCpuShare * 100, s.simCpuShare * 100, s.received,
                static_cast<unsigned long long>(s.foreign), s.flashesOk, s.steps, s.boxes);
    lastCpu = windowCpu;
    lastBenchCpu = benchCpu;
    lastSimCpu = simCpu;
    lastSampleT = t;
    rssMax = std::max(rssMax, rss);
    if (rssAtQuarter == 0 && t >= config.seconds / 4.0)
        rssAtQuarter = rss;
}

void Soak::beginEnd() {
    ending = true;
    std::printf("-- %d s reached: finishing the step under way and the flash\n", config.seconds);
}

// Real-time control off, the foreign device and the motors quiet, then
// every frame still queued for the window read before the counts are taken.
void Soak::drainAndStop() {
    ticker.stop();
    sample();
    const QString shot = qEnvironmentVariable("BENCH_SCREENSHOT");
    if (!shot.isEmpty())
        window->grab().save(shot);
    if (realtimeOn)
        controlButton("btnPrimary")->click();
    foreign.stop();
    for (SimProcess &m : motors)
        m.stop();
    QElapsedTimer quiet;
    quiet.start();
    uint64_t seen = observer.total();
    quint32 received = probe->rxCount();
    while (quiet.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (observer.total() != seen || probe->rxCount() != received) {
            seen = observer.total();
            received = probe->rxCount();
            quiet.restart();
        }
    }
    boxes.collect(secondsSince(clock));
    observer.stop();
    QCoreApplication::quit();
}

void Soak::run() {
    plan = steps();
    QObject::connect(probe->advancedPidController(), &AdvancedPIDController::velocityPIDReceived,
                     window.get(), [this] { ++advancedReads; });
    QObject::connect(probe->advancedPidController(),
                     &AdvancedPIDController::unitPositionPIDReceived, window.get(),
                     [this] { ++advancedReads; });
    QObject::connect(probe->advancedPidController(), &AdvancedPIDController::positionPIDReceived,
                     window.get(), [this] { ++advancedReads; });
    QObject::connect(probe->bootloaderController(), &BootloaderController::upgradeCompleted,
                     window.get(),
                     [this](bool ok, const QString &message) { onFlashCompleted(ok, message); });
    MotorControlPage *page = probe->motorControlPage();
    QObject::connect(page, &MotorControlPage::realtimeControlStarted, window.get(), [this] {
        realtimeOn = true;
        ++realtimeStarts;
    });
    QObject::connect(page, &MotorControlPage::realtimeControlStopped, window.get(), [this] {
        realtimeOn = false;
        if (ending)
            return;
        ++realtimeStopsUnasked;
        failure(QStringLiteral("real-time control stopped by itself"));
        QTimer::singleShot(1000, window.get(), [this] {
            if (!ending && !realtimeOn)
                controlButton("btnPrimary")->click();
        });
    });
    std::printf("%7s %10s %7s %9s %9s %11s %10s %7s %6s %6s\n", "t (s)", "RSS KiB", "CPU %",
                "bench CPU%", "sims CPU%", "received", "foreign", "flashes", "steps", "boxes");
    clock.start();
    lastBenchCpu = observer.cpuSeconds() + foreign.cpuSeconds();
    lastCpu = processCpuSeconds() - lastBenchCpu;
    startRealtime();
    QObject::connect(&ticker, &QTimer::timeout, window.get(), [this] { tick(); });
    ticker.start(kTickMs);
    QCoreApplication::exec();
}

// ---- the report ---------------------------------------------------------------------------

struct SourceLoss {
    uint64_t carried = 0;
    uint64_t received = 0;
    int identifiers = 0;
};

QString sourceOf(uint32_t id) {
    if (id > 0x7FF)
        return QStringLiteral("foreign, extended");
    if (soak::ForeignSender::isForeignRange(id))
        return QStringLiteral("foreign, standard");
    const uint32_t node = id & 0x7F;
    return node >= 1 && node <= 3 ? QStringLiteral("motor %1").arg(node)
                                  : QStringLiteral("other 0x%1").arg(id, 3, 16, QLatin1Char('0'));
}

int Soak::report() {
    bool bad = false;
    const soak::FrameCounts carried = observer.counts();
    const soak::FrameCounts foreignSent = foreign.counts();
    std::map<QString, SourceLoss> bySource;
    uint64_t lost = 0;
    for (const auto &[id, n] : carried) {
        if (windowWritten.count(id))
            continue; // the window's own frames, which it does not receive
        SourceLoss &s = bySource[sourceOf(id)];
        const uint64_t got = windowReceived.count(id) ? windowReceived.at(id) : 0;
        s.carried += n;
        s.received += got;
        ++s.identifiers;
        if (got < n)
            lost += n - got;
    }
    uint64_t carriedTotal = 0;
    for (const auto &[id, n] : carried)
        carriedTotal += n;
    uint64_t foreignOnReplyIds = 0;
    for (const auto &[id, n] : foreignSent) {
        if (!soak::ForeignSender::isForeignRange(id))
            foreignOnReplyIds += n;
    }
    const double runSeconds = samples.empty() ? 0 : samples.back().t;
    const double foreignSeconds = std::max(1.0, foreign.activeSeconds());
    std::printf("\nframes on the bus %llu in %.0f s; foreign %llu (%.0f/s, %.1f %% of the bit "
                "time at 1 Mbit/s; %llu of 0-1 bytes on reply identifiers); observer overflows "
                "%zu\n",
                static_cast<unsigned long long>(carriedTotal), runSeconds,
                static_cast<unsigned long long>(foreign.total()),
                double(foreign.total()) / foreignSeconds,
                100.0 * double(foreign.bits()) / foreignSeconds / 1e6,
                static_cast<unsigned long long>(foreignOnReplyIds), observer.overflows());
    std::printf("%-20s %12s %12s %8s %5s\n", "source", "carried", "received", "lost", "ids");
    for (const auto &[source, s] : bySource)
        std::printf(
            "%-20s %12llu %12llu %8lld %5d\n", qPrintable(source),
            static_cast<unsigned long long>(s.carried), static_cast<unsigned long long>(s.received),
            static_cast<long long>(s.carried) - static_cast<long long>(s.received), s.identifiers);
    uint64_t written = 0;
    for (const auto &[id, n] : windowWritten)
        written += n;
    std::printf("window sent %llu frames on %zu identifiers\n",
                static_cast<unsigned long long>(written), windowWritten.size());
    if (lost > 0 || observer.overflows() > 0) {
        std::printf("FRAMES LOST: %llu\n", static_cast<unsigned long long>(lost));
        bad = true;
    }

    std::printf("\nsteps:");
    for (const auto &[name, n] : stepCounts)
        std::printf("  %s %d", qPrintable(name), n);
    std::printf("\nidentifiers found by scans that no motor has: %d", phantomScanIds);
    std::printf("\nflashes of motor 2: %d started, %d byte-exact (%d KiB each)", flashesStarted,
                flashesOk, kFlashKiB);
    if (!flashSeconds.empty()) {
        std::sort(flashSeconds.begin(), flashSeconds.end());
        std::printf(", %.1f-%.1f s each", flashSeconds.front(), flashSeconds.back());
    }
    std::printf("\nreal-time control: started %d, stopped by itself %d, %d samples kept\n",
                realtimeStarts, realtimeStopsUnasked,
                probe->motorControlPage()->keptSamples().size());
    if (flashesOk == 0 || flashesOk != flashesStarted || realtimeStopsUnasked > 0)
        bad = true;
    // The one store that grows with use: each calibration adds its lines.
    std::printf("calibration page log: %d lines\n",
                probe->calibrationPage()
                    ->findChild<QTextEdit *>(QStringLiteral("calibLog"))
                    ->document()
                    ->blockCount());

    std::printf("\nboxes expected and seen:\n");
    for (const auto &[key, n] : boxes.expectedSeen)
        std::printf("  %5d  %s\n", n, qPrintable(key));
    std::printf("boxes unexpected: %zu\n", boxes.unexpected.size());
    for (const BoxLedger::Box &b : boxes.unexpected)
        std::printf("  %8.1f s  %s\n", b.t, qPrintable(b.text));
    std::printf("boxes expected but missing: %zu\n", boxes.missing.size());
    for (const BoxLedger::Box &b : boxes.missing)
        std::printf("  %8.1f s  %s\n", b.t, qPrintable(b.text));
    if (!boxes.unexpected.empty() || !boxes.missing.empty())
        bad = true;

    std::printf("\nfailures: %zu\n", stepFailures.size());
    for (const QString &f : stepFailures)
        std::printf("  %s\n", qPrintable(f));
    if (!stepFailures.empty())
        bad = true;

    const std::map<QString, int> errors = ErrorLines::instance().lines();
    int errorTotal = 0;
    for (const auto &[text, n] : errors)
        errorTotal += n;
    std::printf("\nerror lines: %d (%zu different)\n", errorTotal, errors.size());
    for (const auto &[text, n] : errors)
        std::printf("  %6d  %s\n", n, qPrintable(text.left(300)));
    if (ErrorLines::instance().criticals() > 0)
        bad = true;

    const long rssStart = samples.empty() ? 0 : samples.front().rssKiB;
    const long rssEnd = samples.empty() ? 0 : samples.back().rssKiB;
    const long growth = rssEnd - rssAtQuarter;
    std::printf("\nRSS KiB: start %ld, at a quarter %ld, end %ld, max %ld; growth after the "
                "first quarter %ld (bound %ld)\n",
                rssStart, rssAtQuarter, rssEnd, rssMax, growth, kRssGrowthBoundKiB);
    if (!kJudgeRss)
        std::printf("(a sanitized build: the resident set is not judged)\n");
    else if (rssAtQuarter > 0 && growth > kRssGrowthBoundKiB)
        bad = true;
    double cpuSum = 0;
    double benchSum = 0;
    for (const Sample &s : samples) {
        cpuSum += s.cpuShare;
        benchSum += s.benchCpuShare;
    }
    const double n = std::max<double>(1, double(samples.size()));
    std::printf("CPU of the window: %.1f %% on average (the bench's own threads apart: %.1f %%)\n",
                100.0 * cpuSum / n, 100.0 * benchSum / n);
    std::printf("\n%s\n", bad ? "SOAK FAILED" : "soak passed");
    return bad ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[]) {
    Config config;
    if (argc > 1)
        config.seconds = std::max(10, std::atoi(argv[1]));
    if (argc > 2)
        config.foreignShare = std::clamp(std::atof(argv[2]) / 100.0, 0.0, 0.9);
    config.reportEvery =
        argc > 3 ? std::max(1, std::atoi(argv[3])) : std::max(5, config.seconds / 30);

    QTemporaryDir busDir;
    prepareEnvironment(busDir);
    // The window's debug lines reach the handler, which keeps those that
    // read like errors; the simulators stay quiet.
    qunsetenv("QT_LOGGING_RULES");
    qInstallMessageHandler(&ErrorLines::handler);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    MessageBoxes::setNonBlocking(true); // boxes are collected and closed by the run

    Soak soak(config, busDir.path());
    if (!soak.start())
        return 1;
    soak.run();
    return soak.report();
}
