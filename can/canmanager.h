// The program's only gateway to the bus: loads the adapter library at run
// time, opens and closes one channel, writes frames and fetches received
// frames on request. No thread and no timer of its own: where the library
// offers a receive event (a descriptor on Linux, an event handle on Windows),
// framesWaiting() tells the main window to drain; otherwise the window polls.
#pragma once

#include "canframe.h"
#include "canlink.h"
#include "pcanbasic.h"

#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include <optional>

#ifdef Q_OS_WIN
class QWinEventNotifier;
using ReceiveEventNotifier = QWinEventNotifier;
#else
class QSocketNotifier;
using ReceiveEventNotifier = QSocketNotifier;
#endif

// The PCAN-Basic link.
class CanManager : public CanLink {
    Q_OBJECT

public:
    explicit CanManager(QObject *parent = nullptr);
    // Searches for the adapter library as if the program lived in `appDir`.
    CanManager(const QString &appDir, QObject *parent);
    ~CanManager() override;

    bool connectDevice(TPCANHandle channel, TPCANBaudrate baudrate);
    bool disconnectDevice();
    bool sendFrame(uint canId, bool extended, const QByteArray &data) override;
    // Fetches one frame of any type; frameReceived reports only standard
    // data frames (see the signals).
    bool readFrame(uint &canId, QByteArray &data);
    bool readFrame(CanFrame &frame);
    bool setBaudrate(TPCANBaudrate baudrate);
    bool loadLibraryFrom(const QString &path);
    bool isLibraryLoaded() const;

    QString libraryPath() const { return dllPath; }
    // Where the adapter library is looked for, in search order.
    QStringList librarySearchList() const;
    bool isConnected() const override { return channelOpen; }
    // The open channel's bus state (CAN_GetStatus); none while closed or
    // where the library lacks the call.
    std::optional<TPCANStatus> channelStatus() const;
    // Resets the open channel's controller and queues (CAN_Reset), the way
    // out of bus-off; the library's status.
    TPCANStatus resetChannel();
    TPCANBaudrate bitrateCode() const { return baudrate; }

    // Whether the open channel signals received frames through framesWaiting().
    bool hasReceiveEvent() const { return receiveEvent != nullptr; }
    // Off while the reader drains, so that the event loop is not woken for
    // frames it is about to read anyway.
    void setReceiveEventEnabled(bool enabled);

signals:
    // One per frame the adapter accepted, with the bytes that went on the wire.
    void frameWritten(uint canId, bool extended, QByteArray data);
    void errorOccurred(QString msg);
    void statusChanged(QString msg);
    void framesWaiting();
    // A read answered neither a frame nor an empty queue: a bus error, an
    // overrun or a fault of the adapter, as the library's status number.
    void busStatusReported(quint32 status);

private:
    bool loadLibrary();
    bool tryCandidate(const QString &candidate);
    bool loadFile(const QString &path);
    bool resolveFunctions();
    void unloadLibrary();
    QString errorText(TPCANStatus status) const;
    void watchReceiveEvent();
    void unwatchReceiveEvent();

    QString searchDir;
    QLibrary library;
    bool holdsLoad = false; // this manager counts one load of `library`
    QString dllPath;
    PcanInitializeFn fnInitialize = nullptr;
    PcanUninitializeFn fnUninitialize = nullptr;
    PcanResetFn fnReset = nullptr;
    PcanGetStatusFn fnGetStatus = nullptr;
    PcanReadFn fnRead = nullptr;
    PcanWriteFn fnWrite = nullptr;
    PcanGetErrorTextFn fnGetErrorText = nullptr;
    PcanSetValueFn fnSetValue = nullptr;
    PcanGetValueFn fnGetValue = nullptr;

    bool channelOpen = false;
    ReceiveEventNotifier *receiveEvent = nullptr;
#ifdef Q_OS_WIN
    void *receiveEventHandle = nullptr;
#endif
    TPCANHandle channel = PCAN_USBBUS1;
    TPCANBaudrate baudrate = PCAN_BAUD_1M;
};

// Frame <-> adapter record conversions.
TPCANMsg toPcanMessage(uint canId, bool extended, const QByteArray &data);
QByteArray pcanMessageData(const TPCANMsg &message);
CanFrame canFrameOf(const TPCANMsg &message, const TPCANTimestamp &timestamp);
// The record's time in microseconds of the adapter's clock.
quint64 timestampMicros(const TPCANTimestamp &timestamp);
