// The program: reads the command line, checks the command's input, opens
// the channel and runs the command to its exit code.
#pragma once

#include "cliargs.h"

#include <QObject>
#include <QStringList>

#include <memory>

class CliBus;
class CliOutput;
class CliTask;

class CliApp : public QObject {
    Q_OBJECT

public:
    explicit CliApp(QObject *parent = nullptr);
    ~CliApp() override;

    // The exit code when the program ends before the event loop (help, a
    // usage error, a refused input, a failed channel); otherwise -1 and the
    // command has started: the application quits with its code.
    int start(const QStringList &arguments);

private:
    CliTask *taskFor(const CliArgs &args);
    int ended(const CliArgs &args, int exitCode);

    std::unique_ptr<CliOutput> output;
    CliBus *bus = nullptr;
    CliTask *task = nullptr;
};
