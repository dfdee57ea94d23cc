// One command of the program. check() looks at the command's input (files,
// values) before the adapter is touched; run() starts the work on the open
// channel, and finished() gives the exit code once it is over.
#pragma once

#include "cliargs.h"

#include <QJsonObject>
#include <QObject>

class CanLink;
class CliOutput;

class CliTask : public QObject {
    Q_OBJECT

public:
    CliTask(const CliArgs &args, CliOutput &output, QObject *parent = nullptr)
        : QObject(parent)
        , args(args)
        , out(output) {}

    // False, with the reason printed, when the input cannot be used.
    virtual bool check() { return true; }
    virtual void run(CanLink *link) = 0;

signals:
    void finished(int exitCode);

protected:
    // Ends the command: the "result" event (its command, exit code and
    // `fields`), then finished().
    void done(int exitCode, QJsonObject fields = {});

    const CliArgs args;
    CliOutput &out;
};
