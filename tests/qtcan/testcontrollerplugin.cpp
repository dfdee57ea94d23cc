// A plugin of Qt's CAN bus module for tests: a controller that reports the
// bus status it is told to, hands up the frames it is given as received (the
// error frames a kernel's controller would) and restarts out of bus-off as
// SocketCAN does, with a "restarted" error frame; it can be told to refuse
// the restart. Qt's virtual bus has none of this: it reports no status and
// passes an error frame on as a data frame of identifier 0. Driven through
// its invokable methods, so a test needs no link to this library.
#include <QCanBusDevice>
#include <QCanBusFactory>
#include <QObject>
#include <QVariant>

class TestControllerDevice : public QCanBusDevice {
    Q_OBJECT

public:
    // As Qt's SocketCAN plugin does, whatever the bus's rate.
    TestControllerDevice() { setConfigurationParameter(BitRateKey, QVariant(500000)); }

    bool writeFrame(const QCanBusFrame &frame) override {
        if (state() != ConnectedState || !frame.isValid()) {
            setError(QStringLiteral("not written"), WriteError);
            return false;
        }
        emit framesWritten(1);
        return true;
    }
    QString interpretErrorFrame(const QCanBusFrame &) override { return QString(); }
    bool hasBusStatus() const override { return true; }
    CanBusStatus busStatus() override { return status; }
    void resetController() override {
        if (refuse) {
            setError(QStringLiteral("restart refused"), OperationError);
            return;
        }
        ++restarts;
        status = CanBusStatus::Good;
        QCanBusFrame restarted(QCanBusFrame::ErrorFrame);
        restarted.setError(QCanBusFrame::ControllerRestartError);
        restarted.setPayload(QByteArray(8, '\0'));
        enqueueReceivedFrames({restarted});
    }

    Q_INVOKABLE void receive(const QCanBusFrame &frame) { enqueueReceivedFrames({frame}); }
    Q_INVOKABLE void setBusStatus(int value) { status = CanBusStatus(value); }
    Q_INVOKABLE void refuseRestarts(bool on) { refuse = on; }
    Q_INVOKABLE int restartCount() const { return restarts; }

    static QCanBusDeviceInfo info() {
        return createDeviceInfo(QStringLiteral("axelontest"), QStringLiteral("can0"), true, false);
    }

protected:
    bool open() override {
        setState(ConnectedState);
        return true;
    }
    void close() override { setState(UnconnectedState); }

private:
    CanBusStatus status = CanBusStatus::Good;
    bool refuse = false;
    int restarts = 0;
};

class TestControllerPlugin : public QObject, public QCanBusFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "testcontroller.json")
    Q_INTERFACES(QCanBusFactory)

public:
    QList<QCanBusDeviceInfo> availableDevices(QString *) const override {
        return {TestControllerDevice::info()};
    }
    QCanBusDevice *createDevice(const QString &, QString *) const override {
        return new TestControllerDevice;
    }
};

#include "testcontrollerplugin.moc"
