// A fresh, private virtual-bus directory for one test process, and nodes on it.
#pragma once

#include "pcanbasic.h"
#include "vbusnode.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestBus {
public:
    // Points AXELON_VBUS_DIR at a new temporary directory for this process
    // and the processes it starts.
    TestBus();
    ~TestBus();

    QString directory() const { return dir.path(); }
    static QString standInPath() { return QStringLiteral(AXELON_STANDIN_PATH); }

    // A node joined to `bus` at `bitsPerSecond`; fails the test when it cannot.
    std::unique_ptr<vbus::Node> node(const char *bus = "usb1", uint32_t bitsPerSecond = 1000000);

    static vbus::Frame frame(uint32_t id, const QByteArray &data, uint8_t type = 0);
    static QByteArray payload(const vbus::Frame &f);

    // Fault controls of the stand-in library, on a channel opened in this process.
    static TPCANStatus setWriteStatus(TPCANHandle channel, TPCANStatus status);
    static TPCANStatus setUninitializeStatus(TPCANHandle channel, TPCANStatus status);
    static TPCANStatus setDropRate(TPCANHandle channel, double rate);
    // The controller's bus state, held over CAN_Reset or not, and error
    // frames (where allowed), as vbus/standincontrol.h describes them.
    static TPCANStatus setBusState(TPCANHandle channel, TPCANStatus state);
    static TPCANStatus holdBusState(TPCANHandle channel, bool hold);
    static TPCANStatus injectErrorFrame(TPCANHandle channel, uint32_t errorType, uint8_t rxErrors,
                                        uint8_t txErrors);
    // CAN_SetValue of a channel opened in this process.
    static TPCANStatus setValue(TPCANHandle channel, TPCANParameter parameter, uint32_t value);
    // Frames waiting in the channel's receive queue; -1 when it is not open.
    static int waitingFrames(TPCANHandle channel);

    // Waits up to `timeoutMs` for the next frame on `node`; false on timeout.
    static bool receive(vbus::Node &node, vbus::Frame &out, int timeoutMs = 5000);

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious = false;
};

// "01 48 00" -> bytes, for readable expectations in table tests.
QByteArray hexBytes(const char *text);
