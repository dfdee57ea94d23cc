// What a desk stands in without a main window: a private bus with a node
// playing motor 1, the real CanManager over the stand-in library with its
// channel open, and a window that parents the desk and its boxes. Frames are
// read only when the test pumps, as the window's poll would.
#pragma once

#include "canmanager.h"
#include "framelogview.h"
#include "messageboxes.h"
#include "testbus.h"

#include <QPair>
#include <QWidget>

struct DeskRig {
    TestBus bus;
    std::unique_ptr<vbus::Node> motor = bus.node("usb1");
    CanManager can;
    QWidget window;
    bool open = false;
    int pumped = 0; // frames read so far

    DeskRig() {
        MessageBoxes::clearRequests();
        open = can.loadLibraryFrom(TestBus::standInPath()) &&
               can.connectDevice(PCAN_USBBUS1, PCAN_BAUD_1M);
    }
    ~DeskRig() { MessageBoxes::closeAll(); }

    // Reads what the adapter holds; every consumer of a frame runs inside.
    int pump() {
        CanFrame frame;
        while (can.readFrame(frame))
            ++pumped;
        return pumped;
    }
    // The next frame the motor node receives; {0, {}} after 3 s without one.
    QPair<uint, QByteArray> nextRequest() {
        vbus::Frame f;
        if (!TestBus::receive(*motor, f, 3000))
            return {0, {}};
        return {f.id, TestBus::payload(f)};
    }
    void reply(uint canId, const char *hex) { motor->send(TestBus::frame(canId, hexBytes(hex))); }
    // The plain text of a frame log view inside `page`.
    static QString frameLog(QWidget *page) {
        return page->findChild<FrameLogView *>(QStringLiteral("logEdit"))->toPlainText();
    }
};
