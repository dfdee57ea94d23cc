// SIGINT and SIGTERM as a Qt signal, through a self-pipe: a recording ends
// with its file whole instead of the process dying in the middle of a write.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class StopSignal : public QObject {
    Q_OBJECT

public:
    explicit StopSignal(QObject *parent = nullptr);
    ~StopSignal() override;

    // Installs the handlers; false when the pipe cannot be made.
    bool install();

signals:
    void received();

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier;
};
