// The program's channel: the adapter library found as the window finds it,
// or a device of Qt's CAN bus module, opened, and every received frame read
// as soon as the adapter signals it, so that each reply reaches the
// controllers without delay.
#pragma once

#include <QObject>

class CanLink;
class CanManager;
class CliOutput;
class QTimer;
class QtCanLink;
struct CliArgs;

class CliBus : public QObject {
    Q_OBJECT

public:
    CliBus(CliOutput &output, QObject *parent = nullptr);
    ~CliBus() override;

    // Opens the channel `args` name; false when it failed at once (the
    // reason has been printed). Otherwise opened() or openFailed() follows,
    // from the event loop: a Qt device may connect only later.
    bool open(const CliArgs &args);
    CanLink *link() const;

signals:
    void opened();
    void openFailed();

private:
    bool openPcan(uint16_t channel, uint16_t bitrate);
    bool openQtDevice(const CliArgs &args);
    void drain();
    void showError(const QString &message);
    void showLibraryError(const QString &message);
    void fail();

    CliOutput &output;
    CanManager *manager = nullptr;
    QtCanLink *qtLink = nullptr;
    QTimer *poll;        // where the library offers no receive event
    QTimer *connecting;  // a device that never says it is connected
    bool isOpen = false; // once opened() has gone out
};
