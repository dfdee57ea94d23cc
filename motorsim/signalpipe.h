// Turns SIGINT and SIGTERM into a Qt signal through a self-pipe, so the event
// loop can end cleanly instead of the process dying inside a handler.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace motorsim {

class SignalPipe : public QObject {
    Q_OBJECT

public:
    explicit SignalPipe(QObject *parent = nullptr);
    ~SignalPipe() override;

    // Installs the handlers; false when the pipe cannot be created.
    bool install();

signals:
    void received(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace motorsim
