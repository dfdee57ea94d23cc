// axelon-motor-sim: plays servo motors on a virtual CAN bus.
#include "signalpipe.h"
#include "simoptions.h"
#include "simrunner.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
constexpr int kExitBadArguments = 2;
constexpr int kExitFailure = 1;

// With an adapter plugin the bus field reads "plugin:device" instead of the bus name. Two motors
// give, for example, "ready bus=usb1 bitrate=1000000 ids=1,2".
QByteArray readyLine(const motorsim::SimOptions &o) {
    QStringList ids;
    for (quint8 id : o.ids)
        ids << QString::number(id);
    return QStringLiteral("ready bus=%1 bitrate=%2 ids=%3\n")
        .arg(o.adapterPlugin.isEmpty() ? o.bus
                                       : o.adapterPlugin + QLatin1Char(':') + o.adapterDevice)
        .arg(o.bitrate)
        .arg(ids.join(QLatin1Char(',')))
        .toUtf8();
}

// Flushes at once: stdout into a pipe is normally buffered in blocks, and the ready line would
// otherwise sit there while the event loop runs.
void print(std::FILE *stream, const QByteArray &text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("axelon-motor-sim"));

    motorsim::SimOptions options;
    QString message;
    // `message` carries the help text or the error, depending on the outcome.
    switch (motorsim::parseSimOptions(app.arguments(), options, message)) {
    case motorsim::ParseOutcome::Help:
        print(stdout, message.toUtf8());
        return 0;
    case motorsim::ParseOutcome::Error:
        print(stderr, ("axelon-motor-sim: " + message + "\nTry --help.\n").toUtf8());
        return kExitBadArguments;
    case motorsim::ParseOutcome::Run:
        break;
    }

    motorsim::SignalPipe stopSignals;
    if (!stopSignals.install()) {
        print(stderr, "axelon-motor-sim: cannot install signal handlers\n");
        return kExitFailure;
    }
    // A stop signal makes app.exec() return, so main() ends normally and the runner is destroyed
    // before the signal pipe.
    QObject::connect(&stopSignals, &motorsim::SignalPipe::received, &app, &QCoreApplication::quit);

    motorsim::SimRunner runner(options);
    if (!runner.start(message)) {
        print(stderr, ("axelon-motor-sim: " + message + '\n').toUtf8());
        return kExitFailure;
    }
    // Printed only after start() has succeeded, so a parent process can wait for this line.
    print(stdout, readyLine(options));
    return app.exec();
}
