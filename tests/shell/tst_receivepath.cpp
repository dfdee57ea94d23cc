// How the main window fetches received frames: woken by the adapter's
// receive event, or polling every millisecond where the library has none;
// either way every frame in order, and never so many at once that the event
// loop stalls behind a flooded bus. Busy traffic is drained in coalesced
// batches, but a lone frame after quiet, and a reply to a written frame, are
// not held back.
#include "boxtestmain.h"
#include "canmanager.h"
#include "logpage.h"
#include "mainwindowprobe.h"
#include "receivepacer.h"
#include "windowrig.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <thread>

namespace {

// `count` frames numbered in their first four bytes, as fast as the bus takes
// them, from another thread; returns when all are sent.
void flood(int count) {
    std::thread sender([count] {
        vbus::Node node;
        node.open("usb1", 1000000);
        for (int i = 0; i < count; ++i) {
            QByteArray data(8, '\0');
            qToBigEndian(quint32(i), data.data());
            node.send(TestBus::frame(0x281, data));
        }
    });
    sender.join();
}

} // namespace

class TestReceivePath : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("AXELON_VBUS_NO_RECEIVE_EVENT"); }

    void everyFrameInOrder_data();
    void everyFrameInOrder();
    void floodLeavesTheEventLoopItsTurn();
    void loneFrameAfterQuietIsHandledByTheEvent();
    void writtenFrameEndsCoalescing();
    void recordingKeepsBatchedDrains();
};

void TestReceivePath::everyFrameInOrder_data() {
    QTest::addColumn<bool>("event");
    QTest::newRow("woken by the receive event") << true;
    QTest::newRow("library without the event: polling") << false;
}

void TestReceivePath::everyFrameInOrder() {
    QFETCH(bool, event);
    if (!event)
        qputenv("AXELON_VBUS_NO_RECEIVE_EVENT", "1");
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindowProbe &probe = rig.probe();
    QVERIFY(rig.connect());
    QCOMPARE(probe.canManager()->hasReceiveEvent(), event);
    QCOMPARE(probe.pollTimer()->isActive(), !event); // woken, not polling

    QList<quint32> seen;
    connect(
        probe.canManager(), &CanManager::frameReceived, this,
        [&](uint, const QByteArray &data) { seen << qFromBigEndian<quint32>(data.constData()); });
    QSignalSpy coalesced(probe.receivePacer(), &ReceivePacer::drainDue);
    constexpr int kFrames = 20000;
    flood(kFrames);
    QTRY_COMPARE_WITH_TIMEOUT(int(probe.rxCount()), kFrames, 20000);
    QCOMPARE(seen.size(), kFrames);
    for (int i = 0; i < kFrames; ++i)
        QCOMPARE(seen.at(i), quint32(i));
    if (event) // the unsolicited flood was taken in coalesced drains too
        QTRY_VERIFY(coalesced.count() > 0);
}

void TestReceivePath::floodLeavesTheEventLoopItsTurn() {
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindowProbe &probe = rig.probe();
    QVERIFY(rig.connect());

    // The window does not run while the frames pile up in the adapter.
    constexpr int kFrames = 20000;
    flood(kFrames);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A zero timer runs once each time the event loop gets its turn.
    int turnsMidway = 0;
    QTimer turn;
    connect(&turn, &QTimer::timeout, this, [&] {
        const quint32 rx = probe.rxCount();
        turnsMidway += rx > 0 && rx < quint32(kFrames);
    });
    turn.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(int(probe.rxCount()), kFrames, 20000);
    QVERIFY2(turnsMidway >= 10, qPrintable(QString::number(turnsMidway)));
}

// Quiet at first, and quiet again once a coalesced drain found nothing: either
// way the next frame is drained when the event signals it, not by the timer.
void TestReceivePath::loneFrameAfterQuietIsHandledByTheEvent() {
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindowProbe &probe = rig.probe();
    QVERIFY(rig.connect());
    QSignalSpy timerDrains(probe.receivePacer(), &ReceivePacer::drainDue);
    int timerDrainsAtArrival = -1;
    connect(probe.canManager(), &CanManager::frameReceived, this,
            [&] { timerDrainsAtArrival = int(timerDrains.count()); });
    auto peer = rig.bus.node();

    peer->send(TestBus::frame(0x281, QByteArray(8, '\1')));
    QTRY_COMPARE(int(probe.rxCount()), 1);
    QCOMPARE(timerDrainsAtArrival, 0);
    // After an unsolicited frame the next drain waits for the timer; it finds
    // the queue empty and gives the event back.
    QTRY_COMPARE(int(timerDrains.count()), 1);
    QVERIFY(!probe.receivePacer()->isCoalescing());

    peer->send(TestBus::frame(0x281, QByteArray(8, '\2')));
    QTRY_COMPARE(int(probe.rxCount()), 2);
    QCOMPARE(timerDrainsAtArrival, 1);
}

void TestReceivePath::writtenFrameEndsCoalescing() {
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindowProbe &probe = rig.probe();
    QVERIFY(rig.connect());
    ReceivePacer *pacer = probe.receivePacer();

    pacer->drained(3); // unsolicited frames, nothing written: coalesce
    QVERIFY(pacer->isCoalescing());
    QVERIFY(probe.canManager()->sendFrame(0x601, false, QByteArray(8, '\0')));
    QVERIFY(!pacer->isCoalescing()); // the reply will wake the window at once
}

// Frames carry the adapter's time, so a recording leaves busy traffic to
// coalesced drains like any other.
void TestReceivePath::recordingKeepsBatchedDrains() {
    WindowRig rig(WindowRig::Peer::None, WindowRig::Shown::No);
    MainWindowProbe &probe = rig.probe();
    QVERIFY(rig.connect());
    ReceivePacer *pacer = probe.receivePacer();
    QTemporaryDir dir;

    emit probe.logPage()->requestStartRecording(dir.filePath(QStringLiteral("run.log")));
    pacer->drained(3);
    QVERIFY(pacer->isCoalescing());
    emit probe.logPage()->requestStopRecording();
}

AXELON_BOX_TEST_MAIN(TestReceivePath)
#include "tst_receivepath.moc"
