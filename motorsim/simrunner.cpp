/*
 * Connects a set of simulated motors to a bus, which is either a virtual bus node or a Qt CAN
 * adapter. Received frames from both sources end up in handle(), which first advances the motor
 * model to the present and then sends the replies at once, through a delay queue or as timed
 * sequences. Status frames, replies and replayed frames all leave through transmit(), which picks
 * the bus and writes the log. Scheduling runs on one elapsed-time clock started in start(), while
 * frame and log timestamps use wall-clock time.
 */
#include "simrunner.h"

#include "candumpline.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace motorsim {

namespace {
constexpr uint8_t kTypeRemote = 0x01;
constexpr uint8_t kTypeExtended = 0x02;
constexpr qint64 kNsPerMs = 1000000;
constexpr int kAdapterConnectMs = 5000;

SimFrame fromBus(const vbus::Frame &f) {
    // Copies at most eight bytes, whatever length the frame claims.
    const int len = std::min<int>(f.len, 8);
    return SimFrame{f.id, QByteArray(reinterpret_cast<const char *>(f.data), len),
                    (f.type & kTypeExtended) != 0, (f.type & kTypeRemote) != 0};
}

quint64 realtimeUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return quint64(ts.tv_sec) * 1000000 + quint64(ts.tv_nsec) / 1000;
}

vbus::Frame toBus(const SimFrame &f, quint64 timestampUs) {
    vbus::Frame out;
    out.id = f.id;
    out.type = uint8_t((f.extended ? kTypeExtended : 0) | (f.remote ? kTypeRemote : 0));
    out.len = uint8_t(std::min<qsizetype>(f.data.size(), 8));
    std::memcpy(out.data, f.data.constData(), out.len);
    out.timestampUs = timestampUs;
    return out;
}

// Rounds up so that a timer does not wake before its work is due: 1200000 ns left gives 2 ms, and
// a due time already past gives 0.
int msUntil(qint64 dueNs, qint64 nowNs) {
    return int(std::max<qint64>(0, (dueNs - nowNs + kNsPerMs - 1) / kNsPerMs));
}

MotorSim configuredMotors(const SimOptions &o) {
    MotorSim sim(o.ids);
    for (quint8 id : o.silent)
        sim.setSilent(id);
    for (quint8 code : o.failCodes)
        sim.setFailing(code);
    sim.setRealtimeFeedback(!o.noFeedback);
    for (quint8 id : o.ids)
        sim.motor(id)->services().setCalibrationFaults(o.calibrationFaults);
    for (quint8 id : o.ids) {
        SimBootloader &loader = sim.motor(id)->bootloader();
        loader.setFaults(o.loaderFaults);
        loader.setGuardWord(o.guardWord);
        // The callback keeps its own copy of the path because it runs long after this function
        // returns. The motors share that one path and each write truncates the file, so the image
        // of the last application started is the one that stays.
        if (!o.imageOut.isEmpty())
            loader.onApplicationStart = [path = o.imageOut](const QByteArray &image) {
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
                    std::fprintf(stderr, "axelon-motor-sim: cannot write %s\n", qPrintable(path));
            };
    }
    return sim;
}
} // namespace

SimRunner::SimRunner(const SimOptions &options, QObject *parent)
    : QObject(parent)
    , opts(options)
    , sim(configuredMotors(options)) {
    statusTimer.setSingleShot(true);
    statusTimer.setTimerType(Qt::PreciseTimer);
    replyTimer.setSingleShot(true);
    replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&statusTimer, &QTimer::timeout, this, &SimRunner::onStatusTick);
    connect(&replyTimer, &QTimer::timeout, this, &SimRunner::sendDueReplies);
}

SimRunner::~SimRunner() = default;

bool SimRunner::start(QString &error) {
    if (!(opts.adapterPlugin.isEmpty() ? joinVirtualBus(error) : joinAdapter(error)))
        return false;
    // Must run before any frame is handled or scheduled, since catchUp() and the due times read
    // this clock. With nextStatusNs still 0, the first status frames come one period after this
    // point, 20 ms at 50 Hz.
    clock.start();
    if (opts.statusHz > 0)
        scheduleStatus(clock.nsecsElapsed());
    return startReplay(error);
}

bool SimRunner::joinVirtualBus(QString &error) {
    std::string reason;
    if (!node.open(opts.bus.toStdString(), opts.bitrate, &reason)) {
        error =
            QStringLiteral("cannot join bus %1: %2").arg(opts.bus, QString::fromStdString(reason));
        return false;
    }
    node.setDropRate(opts.dropRate);
    notifier = std::make_unique<QSocketNotifier>(node.eventFd(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SimRunner::onReadable);
    return true;
}

// The device is open once it says so; "ready" waits for that, so that no
// status frame is lost to a connection still being made.
bool SimRunner::joinAdapter(QString &error) {
    adapter = std::make_unique<QtCanLink>();
    QString failure;
    connect(adapter.get(), &QtCanLink::errorOccurred, this,
            [&failure](const QString &msg) { failure = msg; });
    QEventLoop wait;
    connect(adapter.get(), &CanLink::connected, &wait, &QEventLoop::quit);
    // The event loop runs only when the connection was begun but is not up yet. It ends on
    // connection, on an error or after the timeout; the state checked below decides which it was.
    if (adapter->connectDevice(opts.adapterPlugin, opts.adapterDevice, int(opts.bitrate)) &&
        !adapter->isConnected()) {
        QTimer::singleShot(kAdapterConnectMs, &wait, &QEventLoop::quit);
        connect(adapter.get(), &QtCanLink::errorOccurred, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // The first error handler writes to the local variable failure, so it has to be disconnected
    // before this function returns. The lasting handlers are connected only after this, or they
    // would be dropped too.
    adapter->disconnect(this);
    if (!adapter->isConnected()) {
        error = QStringLiteral("cannot join %1:%2: %3")
                    .arg(opts.adapterPlugin, opts.adapterDevice,
                         failure.isEmpty() ? QStringLiteral("no connection") : failure);
        return false;
    }
    connect(adapter.get(), &QtCanLink::framesWaiting, this, &SimRunner::onAdapterFrames);
    connect(adapter.get(), &QtCanLink::errorOccurred, this, [](const QString &msg) {
        std::fprintf(stderr, "axelon-motor-sim: %s\n", qPrintable(msg));
    });
    // A bus that goes away leaves nothing to play on.
    connect(adapter.get(), &CanLink::disconnected, this, [] {
        std::fprintf(stderr, "axelon-motor-sim: the adapter closed\n");
        QCoreApplication::exit(1);
    });
    return true;
}

void SimRunner::onAdapterFrames() {
    CanFrame frame;
    while (adapter->readFrame(frame)) {
        if (!frame.isBusFrame())
            continue; // the device's status and error records
        handle(
            SimFrame{frame.canId, frame.data, frame.extended, frame.kind == CanFrame::Kind::Remote},
            realtimeUs());
    }
}

// The log goes out as if this node sent it; the end is announced on stdout.
bool SimRunner::startReplay(QString &error) {
    if (opts.replay.isEmpty())
        return true;
    // Replayed frames go straight to transmit(), so they pass by the reply queue and its delays.
    replay = std::make_unique<SimReplay>(opts.replay, opts.replayRate,
                                         [this](const SimFrame &frame) { transmit(frame); });
    connect(replay.get(), &SimReplay::finished, this, [](qint64 frames) {
        std::printf("replay finished frames=%lld\n", static_cast<long long>(frames));
        std::fflush(stdout);
    });
    return replay->start(error);
}

void SimRunner::onReadable() {
    vbus::Frame f;
    // Reads until the node is empty; a result that is neither Empty nor Frame is skipped and
    // reading goes on.
    for (;;) {
        const vbus::Node::ReadResult r = node.read(f);
        if (r == vbus::Node::ReadResult::Empty)
            return;
        if (r == vbus::Node::ReadResult::Frame)
            handle(fromBus(f), f.timestampUs);
    }
}

void SimRunner::handle(const SimFrame &frame, quint64 timestampUs) {
    if (opts.log)
        logFrame(timestampUs, frame);
    // Brings the model up to now first, so that the replies reflect the motors' state when the
    // frame is handled.
    catchUp();
    const int copies = chance(opts.dupRate) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        // Starts over for each copy, so the second copy of a duplicated frame replaces a sequence
        // that the first one began. The frame is still logged once.
        bool sequenceStarted = false;
        for (const SimFrame &reply : sim.handleFrame(frame)) {
            if (reply.delayMs == 0) {
                queueReply(reply);
                continue;
            }
            // A sequence the motor plays on its own time; a new one replaces
            // the motor's earlier one, whose pending frames die with its owner.
            if (!sequenceStarted)
                sequences[reply.id] = std::make_unique<QObject>();
            sequenceStarted = true;
            // The owner object is the timer's context, so destroying it cancels the send. These
            // replies keep their own delay and do not pass through queueReply().
            QTimer::singleShot(reply.delayMs, sequences[reply.id].get(),
                               [this, reply] { transmit(reply); });
        }
    }
}

void SimRunner::onStatusTick() {
    catchUp();
    for (const SimFrame &f : sim.statusFrames())
        transmit(f);
    scheduleStatus(clock.nsecsElapsed());
}

// Keeps the average rate exact although timers tick in whole milliseconds;
// after a stall it restarts from now rather than sending a burst.
void SimRunner::scheduleStatus(qint64 nowNs) {
    const qint64 periodNs = qint64(1e9 / opts.statusHz);
    // With a 20 ms period and a tick planned for 100 ms that runs at 101, the next is 120, not
    // 121. If it runs at 150, then 120 is already past and the next is 170. The rate must be above
    // zero, which start() checks before the first call.
    nextStatusNs = nextStatusNs + periodNs < nowNs ? nowNs + periodNs : nextStatusNs + periodNs;
    statusTimer.start(msUntil(nextStatusNs, nowNs));
}

void SimRunner::queueReply(const SimFrame &frame) {
    if (opts.replyDelayMs == 0 && opts.jitterMs == 0 && pending.empty()) {
        transmit(frame);
        return;
    }
    // In order: a reply never overtakes an earlier one.
    qint64 due = clock.nsecsElapsed() + replyDelayNs();
    // With a 10 ms delay and up to 5 ms jitter, a reply queued at 0 may be due at 15; one queued
    // at 2 without jitter would be due at 12 and is held until 15. Due times in the queue
    // therefore never decrease.
    if (!pending.empty())
        due = std::max(due, pending.back().dueNs);
    pending.push_back({due, frame});
    // An active timer is already set for the front entry, which is the earliest, so a new entry at
    // the back does not change it.
    if (!replyTimer.isActive())
        replyTimer.start(msUntil(pending.front().dueNs, clock.nsecsElapsed()));
}

void SimRunner::sendDueReplies() {
    const qint64 now = clock.nsecsElapsed();
    while (!pending.empty() && pending.front().dueNs <= now) {
        transmit(pending.front().frame);
        pending.pop_front();
    }
    if (!pending.empty())
        replyTimer.start(msUntil(pending.front().dueNs, now));
}

void SimRunner::transmit(const SimFrame &frame) {
    const quint64 us = realtimeUs();
    if (adapter)
        adapter->sendFrame(frame.id, frame.extended, frame.data);
    else
        node.send(toBus(frame, us));
    // Logged after the send call, whatever its outcome, with the same timestamp the virtual bus
    // frame carries.
    if (opts.log)
        logFrame(us, frame);
}

void SimRunner::logFrame(quint64 timestampUs, const SimFrame &frame) {
    const QByteArray line = candumpLine(timestampUs, opts.bus.toUtf8(), frame) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Flushed per line so that a reader on a pipe sees each frame at once.
    std::fflush(stdout);
}

bool SimRunner::chance(double rate) {
    // A rate of 0 returns without drawing a random number; 0.25 is true for about one call in
    // four.
    return rate > 0 && std::uniform_real_distribution<double>(0, 1)(random) < rate;
}

qint64 SimRunner::replyDelayNs() {
    const qint64 jitterNs = opts.jitterMs * kNsPerMs;
    const qint64 extra =
        jitterNs > 0 ? std::uniform_int_distribution<qint64>(0, jitterNs)(random) : 0;
    return opts.replyDelayMs * kNsPerMs + extra;
}

void SimRunner::catchUp() {
    const qint64 now = clock.nsecsElapsed();
    // Advances the model by the seconds since the last call, so frames and status ticks share one
    // timeline and no interval is counted twice.
    sim.advance(double(now - modelNs) / 1e9);
    modelNs = now;
}

} // namespace motorsim
