// The program's channel: the adapter library found as the window finds it,
// one channel opened, and every received frame read as soon as the adapter
// signals it, so that each reply reaches the controllers without delay.
#pragma once

#include <QObject>

class CanManager;
class CliOutput;
class QTimer;

class CliBus : public QObject {
    Q_OBJECT

public:
    CliBus(CliOutput &output, QObject *parent = nullptr);
    ~CliBus() override;

    // Opens the channel; false when the library or the channel failed (the
    // reason has been printed).
    bool open(uint16_t channel, uint16_t bitrate);
    CanManager *link() const { return manager; }

private:
    void drain();
    void showError(const QString &message);

    CliOutput &output;
    CanManager *manager;
    QTimer *poll; // where the library offers no receive event
};
