// A CanLink over Qt's CAN bus module: SocketCAN interfaces, Qt's virtual bus
// and the vendors' plugins. It has the PCAN link's shape, so the window
// drives either the same way: frames are fetched on request with
// readFrame(), framesWaiting() says when some wait (after the device's
// framesReceived, again after a drain that left some behind), and every
// failure of the device goes out as errorOccurred(QString).
#pragma once

#include "busstate.h"
#include "canframe.h"
#include "canlink.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCanBusDevice;

class QtCanLink : public CanLink {
    Q_OBJECT

public:
    struct Device {
        QString plugin;
        QString name;
    };

    using CanLink::CanLink;
    ~QtCanLink() override;

    // Every device the installed plugins report, plugin by plugin, but for
    // Qt's PEAK plugin (the PCAN link drives those adapters).
    static QList<Device> availableDevices();
    // The installed plugins' names.
    static QStringList plugins();

    // `bitrate` in bit/s; left to the system when absent or when the plugin
    // cannot set it. The channel counts as open once the device says it is
    // connected: connected() follows then, at once or from the event loop.
    bool connectDevice(const QString &plugin, const QString &device,
                       std::optional<int> bitrate = std::nullopt);
    bool disconnectDevice();
    bool sendFrame(uint canId, bool extended, const QByteArray &data) override;
    bool isConnected() const override;
    // Fetches one frame of any type; frameReceived reports only standard
    // data frames, as over the PCAN link, and busStateReported the state an
    // error frame states.
    bool readFrame(CanFrame &frame);

    // The device's bus status, where its plugin can tell one.
    std::optional<BusState> channelState() const;
    // Restarts the controller (out of bus-off); false when no channel is
    // open or the device reported a failure, which errorOccurred has said.
    bool resetController();
    // In bit/s: the rate the program set at connect; none where the system
    // sets it, as for SocketCAN.
    std::optional<int> bitrate() const;

    bool hasReceiveEvent() const { return device != nullptr; }
    // Off while a reader drains or coalesces; on again, waiting frames are
    // announced from the event loop.
    void setReceiveEventEnabled(bool enabled);

    QString deviceName() const;

signals:
    // One per frame the device accepted, with the bytes that went out.
    void frameWritten(uint canId, bool extended, QByteArray data);
    void errorOccurred(QString msg);
    void statusChanged(QString msg);
    void framesWaiting();
    void busStateReported(BusState state);

private:
    void onConnectedState();
    void onUnconnectedState();
    void onDeviceError();
    void announceLater();
    void announce();
    void dropDevice();

    QCanBusDevice *device = nullptr; // our child while open
    QString plugin;
    QString name;
    std::optional<int> rateSet; // what connectDevice gave the device
    bool channelUp = false;
    bool eventEnabled = true;
    bool announcePosted = false;
    bool errorSeen = false; // the device reported the failure of the current call itself
};
