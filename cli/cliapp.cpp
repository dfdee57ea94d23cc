/*
 * Turns a command line into one task and its exit code. start() parses, lets the task check its
 * input, then opens the bus; the opened signal makes the task run, inside the event loop. Failures
 * found before that loop come back as start()'s return value, later ones and the task's own code
 * go through QCoreApplication::exit(). Results and diagnostics share one CliOutput, which the
 * message handler reaches through a file-wide pointer.
 */
#include "cliapp.h"

#include "calibratetask.h"
#include "clibus.h"
#include "clioutput.h"
#include "configtask.h"
#include "exitcode.h"
#include "flashtask.h"
#include "helptext.h"
#include "infotask.h"
#include "logcategories.h"
#include "recordtask.h"
#include "scantask.h"
#include "sendtask.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

namespace {
// A Qt message handler is a plain function without an object, hence this pointer; while it is
// null, messages are dropped.
CliOutput *diagnostics = nullptr;

// Debug lines and warnings keep clear of the progress lines.
void writeDiagnostic(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (diagnostics)
        diagnostics->diagnostic(message);
}
} // namespace

CliApp::CliApp(QObject *parent)
    : QObject(parent) {}

CliApp::~CliApp() {
    // The handler must go before the output it writes to, which is destroyed after this body. If
    // another output has been registered since, the handler is left in place for it.
    if (diagnostics == output.get()) {
        qInstallMessageHandler(nullptr);
        diagnostics = nullptr;
    }
}

int CliApp::start(const QStringList &arguments) {
    const CliArgs args = CliArgs::parse(arguments);
    output = std::make_unique<CliOutput>(args.json);
    diagnostics = output.get();
    qInstallMessageHandler(writeDiagnostic);
    if (!args.error.isEmpty()) {
        output->error(QStringLiteral("axelon-cli: ") + args.error);
        output->error(QStringLiteral("用法见 axelon-cli --help"));
        return ended(args, ExitUsage);
    }
    if (args.help) {
        std::fputs(HelpText::command(args.command).toUtf8().constData(), stdout);
        return ExitDone;
    }
    // The CAN plugins talk of their sockets and servers; their failures
    // reach the user as the device's errors. QT_LOGGING_RULES still has the
    // last word.
    if (args.verbose)
        enableDebugLines();
    else
        QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.*.info=false\n"
                                                        "qt.canbus.*.warning=false"));
    task = taskFor(args); // a command is given unless help was asked for
    // Input is refused before the adapter is touched.
    if (!task->check())
        return ended(args, ExitUsage);
    bus = new CliBus(*output, this);
    // Queued, so that a signal emitted inside open() waits for the event loop: by then finished is
    // connected, and an exit() called before the loop runs would have no effect.
    connect(
        bus, &CliBus::opened, task, [this] { task->run(bus->link()); }, Qt::QueuedConnection);
    connect(
        bus, &CliBus::openFailed, this,
        [this, args] { QCoreApplication::exit(ended(args, ExitAdapter)); }, Qt::QueuedConnection);
    if (!bus->open(args))
        return ended(args, ExitAdapter);
    connect(
        task, &CliTask::finished, this, [](int code) { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
    return -1;
}

// A JSON stream always ends in its result, however early the program stops.
int CliApp::ended(const CliArgs &args, int exitCode) {
    output->event(QStringLiteral("result"), {{QStringLiteral("command"), commandName(args.command)},
                                             {QStringLiteral("exit"), exitCode}});
    return exitCode;
}

CliTask *CliApp::taskFor(const CliArgs &args) {
    switch (args.command) {
    case CliCommand::Send:
        return new SendTask(args, *output, this);
    case CliCommand::Record:
        return new RecordTask(args, *output, this);
    case CliCommand::Info:
        return new InfoTask(args, *output, this);
    case CliCommand::Flash:
        return new FlashTask(args, *output, this);
    case CliCommand::Scan:
        return new ScanTask(args, *output, this);
    case CliCommand::Calibrate:
        return new CalibrateTask(args, *output, this);
    case CliCommand::ConfigDump:
    case CliCommand::ConfigRestore:
    case CliCommand::ConfigClone:
        return new ConfigTask(args, *output, this);
    // start() does not get here: the parser leaves None only with help or an error, and both
    // return earlier. It uses the returned pointer unchecked.
    case CliCommand::None:
        break;
    }
    return nullptr;
}
