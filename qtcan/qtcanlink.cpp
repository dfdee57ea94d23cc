#include "qtcanlink.h"

#include "qtcanframes.h"
#include "qtcannames.h"
#include "qtcanstates.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QMetaObject>
#include <QVariant>

QtCanLink::~QtCanLink() {
    // The device is our child: closing it here keeps its signals from a
    // half-destroyed link.
    if (device)
        device->disconnect(this);
    dropDevice();
}

QList<QtCanLink::Device> QtCanLink::availableDevices() {
    QList<Device> devices;
    QCanBus *bus = QCanBus::instance();
    for (const QString &plugin : bus->plugins()) {
        // PEAK's adapters are the box's PCAN entries, through our own binding;
        // Qt's plugin would load the same vendor library again (and complain
        // on every start where it is not installed).
        if (plugin == QLatin1String("peakcan"))
            continue;
        for (const QCanBusDeviceInfo &info : bus->availableDevices(plugin))
            devices.append({plugin, info.name()});
    }
    return devices;
}

QStringList QtCanLink::plugins() {
    return QCanBus::instance()->plugins();
}

bool QtCanLink::connectDevice(const QString &pluginName, const QString &deviceName,
                              std::optional<int> bitrate) {
    if (device) {
        emit errorOccurred(tr("请先断开当前连接。"));
        return false;
    }
    QString why;
    QCanBusDevice *created = QCanBus::instance()->createDevice(pluginName, deviceName, &why);
    if (!created) {
        emit errorOccurred(tr("连接失败: ") + why);
        return false;
    }
    created->setParent(this);
    device = created;
    plugin = pluginName;
    name = deviceName;
    rateSet.reset();
    if (bitrate && QtCanNames::pluginSetsBitrate(pluginName)) {
        device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant(*bitrate));
        rateSet = bitrate;
    }
    connect(device, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState state) {
                if (state == QCanBusDevice::ConnectedState)
                    onConnectedState();
                else if (state == QCanBusDevice::UnconnectedState)
                    onUnconnectedState();
            });
    connect(device, &QCanBusDevice::errorOccurred, this, [this](QCanBusDevice::CanBusError error) {
        if (error != QCanBusDevice::NoError)
            onDeviceError();
    });
    connect(device, &QCanBusDevice::framesReceived, this, &QtCanLink::announceLater);
    errorSeen = false;
    if (!device->connectDevice()) {
        const QString text = device->errorString();
        dropDevice();
        if (!errorSeen)
            emit errorOccurred(tr("连接失败: ") + text);
        return false;
    }
    if (device->state() == QCanBusDevice::ConnectedState)
        onConnectedState();
    return true;
}

bool QtCanLink::disconnectDevice() {
    if (!device)
        return false;
    const bool wasUp = channelUp;
    device->disconnect(this);
    dropDevice();
    if (wasUp)
        emit disconnected();
    emit statusChanged(tr("已断开"));
    return true;
}

void QtCanLink::dropDevice() {
    channelUp = false;
    if (!device)
        return;
    if (device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    delete device;
    device = nullptr;
}

bool QtCanLink::isConnected() const {
    return channelUp;
}

QString QtCanLink::deviceName() const {
    return device ? QtCanNames::displayName(plugin, name) : QString();
}

void QtCanLink::onConnectedState() {
    if (channelUp)
        return;
    channelUp = true;
    // No PCAN channel or bit rate code belongs to this link.
    emit connected(0, 0);
    emit statusChanged(tr("已连接"));
    announceLater(); // frames may have come with the connection
}

// The device went away under us (a virtual bus's server closed, an
// interface taken down): the same as a disconnection, said once.
void QtCanLink::onUnconnectedState() {
    if (!channelUp)
        return;
    channelUp = false;
    emit disconnected();
}

void QtCanLink::onDeviceError() {
    errorSeen = true;
    emit errorOccurred(tr("CAN 设备错误: ") + device->errorString());
}

bool QtCanLink::sendFrame(uint canId, bool extended, const QByteArray &data) {
    if (!channelUp)
        return false;
    const QCanBusFrame frame = QtCanFrames::qtFrameOf(canId, extended, data);
    errorSeen = false;
    if (!frame.isValid() || !device->writeFrame(frame)) {
        if (!errorSeen)
            emit errorOccurred(tr("发送失败: ") +
                               (frame.isValid() ? device->errorString() : tr("无效的帧")));
        return false;
    }
    emit frameWritten(canId, extended, frame.payload());
    return true;
}

bool QtCanLink::readFrame(CanFrame &frame) {
    if (!channelUp || device->framesAvailable() == 0)
        return false;
    const QCanBusFrame read = device->readFrame();
    frame = QtCanFrames::canFrameOf(read);
    emit frameRead(frame);
    if (frame.isStandardData())
        emit frameReceived(frame.canId, frame.data);
    else if (const std::optional<BusState> state = QtCanStates::stateOfFrame(read))
        emit busStateReported(*state);
    return true;
}

std::optional<BusState> QtCanLink::channelState() const {
    if (!channelUp || !device->hasBusStatus())
        return std::nullopt;
    return QtCanStates::stateOfStatus(device->busStatus());
}

bool QtCanLink::resetController() {
    if (!channelUp)
        return false;
    errorSeen = false;
    device->resetController();
    return !errorSeen;
}

// The device's own BitRateKey is no witness: Qt's SocketCAN plugin presets
// 500000 whatever rate the interface runs at.
std::optional<int> QtCanLink::bitrate() const {
    return device ? rateSet : std::nullopt;
}

void QtCanLink::setReceiveEventEnabled(bool enabled) {
    eventEnabled = enabled;
    if (enabled)
        announceLater();
}

// From the event loop, never inside the device's own signal or a drain: a
// drain that stopped at its budget gets the rest at the loop's next turn.
void QtCanLink::announceLater() {
    if (announcePosted || !eventEnabled || !channelUp || device->framesAvailable() == 0)
        return;
    announcePosted = true;
    QMetaObject::invokeMethod(this, &QtCanLink::announce, Qt::QueuedConnection);
}

void QtCanLink::announce() {
    announcePosted = false;
    if (!eventEnabled || !channelUp || device->framesAvailable() == 0)
        return;
    emit framesWaiting();
    announceLater();
}
