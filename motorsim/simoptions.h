// Command line of axelon-motor-sim.
#pragma once

#include "simbootloader.h"
#include "simservices.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace motorsim {

struct SimOptions {
    QList<quint8> ids;
    QString bus = QStringLiteral("usb1");
    // Qt CAN bus plugin and device to join instead of the virtual bus.
    QString adapterPlugin;
    QString adapterDevice;
    quint32 bitrate = 1000000;
    bool log = false;
    double statusHz = 50;
    QSet<quint8> silent;
    int replyDelayMs = 0;
    double dropRate = 0;
    QSet<quint8> failCodes;
    bool noFeedback = false;
    double dupRate = 0; // share of received frames seen twice
    int jitterMs = 0;   // extra reply delay, random up to this
    LoaderFaults loaderFaults;
    quint32 guardWord = SimBootloader::kDefaultGuardWord;
    CalibrationFaults calibrationFaults;
    QString imageOut;      // where the received image goes when the application starts
    QString replay;        // a candump -L log to play onto the bus
    double replayRate = 0; // frames/s; 0: the recorded spacing
};

enum class ParseOutcome { Run, Help, Error };

// `args` includes the program name. On Help `message` is the help text, on
// Error the reason.
ParseOutcome parseSimOptions(const QStringList &args, SimOptions &out, QString &message);

} // namespace motorsim
