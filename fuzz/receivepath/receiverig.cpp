#include "receiverig.h"

#include "advancedpidcontroller.h"
#include "bootloadercontroller.h"
#include "canmanager.h"
#include "canprotocol.h"
#include "functioncode.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "motorcontroller.h"
#include "motorcontrolpage.h"
#include "standincontrol.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

namespace Fn = CanProtocol::Fn;

// A private bus directory for the whole run, made before any node opens.
QTemporaryDir &busDir() {
    static QTemporaryDir dir;
    static const bool set = qputenv("AXELON_VBUS_DIR", dir.path().toLocal8Bit());
    Q_UNUSED(set);
    return dir;
}

// The motors' side of the bus: one node for the whole run.
vbus::Node &motorNode() {
    static vbus::Node node;
    if (!node.isOpen()) {
        busDir();
        std::string error;
        if (!node.open("usb1", 1000000, &error)) {
            std::fprintf(stderr, "receive rig: no bus: %s\n", error.c_str());
            std::abort();
        }
    }
    return node;
}

// The stand-in stays loaded for the whole run (RTLD_NODELETE): the windows'
// managers load and unload it, and an instrumented library that goes away
// leaves libFuzzer's coverage counters pointing at unmapped pages.
VbusGetReceiveQueueFn receiveQueueProbe() {
    static void *const handle = dlopen(AXELON_STANDIN_PATH, RTLD_NOW | RTLD_NODELETE);
    static const auto fn = reinterpret_cast<VbusGetReceiveQueueFn>(
        handle ? dlsym(handle, "vbus_get_receive_queue") : nullptr);
    if (!fn)
        std::abort();
    return fn;
}

vbus::Frame toWire(const RigFrame &f) {
    vbus::Frame out;
    out.id = f.id;
    out.type = f.type;
    out.len = uint8_t(qMin<qsizetype>(f.data.size(), 8));
    std::memcpy(out.data, f.data.constData(), out.len);
    return out;
}

// Ten bytes: three groups, the last one padded by the window.
const QByteArray kImage = QByteArray::fromHex("0123456789abcdeffedc");

} // namespace

ReceiveRig::ReceiveRig()
    : node(motorNode()) {
    receiveQueueProbe();
    image = busDir().filePath(QStringLiteral("image.bin"));
    imageData = kImage;
    if (!QFile::exists(image)) {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || file.write(kImage) != kImage.size())
            std::abort();
    }
    win = std::make_unique<MainWindow>();
    prob = std::make_unique<MainWindowProbe>(*win);
    CanManager *can = prob->canManager();
    if (!can->loadLibraryFrom(QStringLiteral(AXELON_STANDIN_PATH)))
        std::abort();
    QObject::connect(can, &CanManager::frameWritten, [this] { ++writtenCount; });
    win->onConnect();
    if (!prob->canConnected())
        std::abort();
    // Whatever an earlier window left on the bus belongs to no one now.
    vbus::Frame stale;
    while (node.read(stale) != vbus::Node::ReadResult::Empty) {
    }
}

void ReceiveRig::reset() {
    settleControllers();
    if (!prob->canConnected()) { // the bootloader gave the motor up
        prob->canManager()->disconnectDevice();
        win->onConnect();
        if (!prob->canConnected())
            std::abort();
    }
    answerAwaitedReplies();
    selectFirstMotor();
    takeWritten();
    MessageBoxes::closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBoxes::clearRequests();
    letPagesCatchUp();
}

// The pages buffer log lines until their 100 ms flush timers run, which
// needs the event loop. Now and then, at rest, it runs long enough for
// them, so that the buffers stay bounded as they are in the program.
void ReceiveRig::letPagesCatchUp() {
    constexpr int kEveryInputs = 64;
    constexpr int kFlushMs = 120;
    if (++resets % kEveryInputs != 0)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kFlushMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, kFlushMs);
}

void ReceiveRig::settleControllers() {
    MainWindowProbe &p = *prob;
    if (p.scanning())
        expire(p.scanTimer());
    win->stopMotorCalibration();
    p.motorControlPage()->disableRealtimeControl();
    p.bootloaderController()->cancelUpgrade();
    // Unanswered transactions end by their timeouts, queued ones after them
    // (an input may have queued thousands; what they write is read away as
    // it goes, so the motors' node never overflows).
    AdvancedPIDController *apc = p.advancedPidController();
    QTimer *pidTimer =
        apc->findChild<QTimer *>(QStringLiteral("replyTimer"), Qt::FindDirectChildrenOnly);
    constexpr int kLimit = 1 << 20;
    for (int i = 0; i < kLimit && apc->stage() != AdvancedPIDStage::Idle; ++i) {
        expire(pidTimer);
        if (i % 1024 == 0)
            takeWritten();
    }
    MotorController *mc = p.motorController();
    QTimer *pacing =
        mc->findChild<QTimer *>(QStringLiteral("pacingTimer"), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < kLimit && mc->isSending(); ++i) {
        expire(pacing);
        if (i % 1024 == 0)
            takeWritten();
    }
    if (apc->stage() != AdvancedPIDStage::Idle || mc->isSending()) {
        std::fprintf(stderr,
                     "receive rig: a controller never settled: advanced PID stage %d timer %d, "
                     "queue %d sending %d timer %d\n",
                     int(apc->stage()), int(pidTimer->isActive()), int(mc->queuedFrames().size()),
                     int(mc->isSending()), int(pacing->isActive()));
        std::abort();
    }
}

// Awaited replies stay awaited across inputs otherwise: each gets a failure,
// a pending identifier change its success.
void ReceiveRig::answerAwaitedReplies() {
    MotorController *mc = prob->motorController();
    const uint id = CanProtocol::replyId(mc->devId);
    QList<RigFrame> failures;
    for (const uint8_t code : {Fn::MaxVelocity, Fn::SpeedAccelLimit, Fn::TorqueLimit12bit,
                               Fn::CurrentPid, Fn::CurrentPid, Fn::SaveCurrentPid})
        failures.append({id, QByteArray(1, char(0x03)) + char(code)});
    deliver(failures);
    if (const uint8_t pending = mc->pendingDeviceId())
        deliver({{CanProtocol::replyId(pending), QByteArray("\x02\x10", 2) + char(pending)}});
}

void ReceiveRig::selectFirstMotor() {
    QComboBox *nodes = prob->ui()->cbNodeId;
    nodes->clear();
    nodes->addItem(QStringLiteral("0x01"));
    if (prob->devId() != kSelected)
        std::abort();
}

ReceiveRig::~ReceiveRig() {
    MessageBoxes::closeAll();
    MessageBoxes::clearRequests();
    prob.reset();
    win.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int ReceiveRig::waitingInWindow() const {
    uint32_t waiting = 0;
    uint64_t lost = 0;
    if (receiveQueueProbe()(PCAN_USBBUS1, &waiting, &lost) != PCAN_ERROR_OK)
        std::abort();
    return int(waiting);
}

// The stand-in's reader thread hands frames over within microseconds; the
// bound only turns a lost frame into a report instead of a hang.
void ReceiveRig::waitFor(const char *what, const std::function<bool()> &condition) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "receive rig: %s never arrived\n", what);
            std::abort();
        }
        std::this_thread::yield();
    }
}

void ReceiveRig::deliver(const QList<RigFrame> &frames) {
    // A window that lost its motor reads nothing until the user reconnects.
    if (frames.isEmpty() || !prob->canConnected())
        return;
    for (const RigFrame &f : frames)
        node.send(toWire(f));
    const int count = int(frames.size());
    waitFor("a frame for the window", [&] { return waitingInWindow() >= count; });
    if (observer)
        observer->beforeDelivery(frames);
    const quint32 before = prob->rxCount();
    // The window drains a bounded batch per wake-up; wake it until all are in.
    while (prob->rxCount() - before < quint32(count)) {
        if (!prob->canConnected() || waitingInWindow() == 0)
            break;
        prob->poll();
    }
    // Frames left unread when the motor was lost (or when every frame could
    // not be counted) are dropped with the channel's queue.
    if (prob->rxCount() - before != quint32(count) && prob->canConnected()) {
        std::fprintf(stderr, "receive rig: the window counted %u of %d frames\n",
                     prob->rxCount() - before, count);
        std::abort();
    }
    if (recording)
        recorded += frames.mid(0, qsizetype(prob->rxCount() - before));
    if (observer)
        observer->afterDelivery();
}

QList<RigFrame> ReceiveRig::takeRecorded() {
    recording = false;
    QList<RigFrame> out;
    out.swap(recorded);
    return out;
}

QList<RigFrame> ReceiveRig::takeWritten() {
    QList<RigFrame> out;
    waitFor("a frame the window wrote",
            [&] { return node.queuedCount() >= std::size_t(writtenCount - takenCount); });
    while (takenCount < writtenCount) {
        vbus::Frame f;
        if (node.read(f) != vbus::Node::ReadResult::Frame)
            std::abort();
        out.append({f.id, QByteArray(reinterpret_cast<const char *>(f.data), f.len)});
        ++takenCount;
    }
    return out;
}

bool ReceiveRig::answerOnce() {
    const QList<RigFrame> written = takeWritten();
    if (written.isEmpty())
        return false;
    QList<RigFrame> answers;
    for (const RigFrame &f : written) {
        motorsim::SimFrame request;
        request.id = f.id;
        request.data = f.data;
        for (const motorsim::SimFrame &reply : sim.handleFrame(request))
            answers.append({reply.id, reply.data});
    }
    deliver(answers);
    return true;
}

void ReceiveRig::expire(QTimer *timer) {
    if (!timer || !timer->isActive())
        return;
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}
