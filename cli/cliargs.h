// The command line, read into what the program is asked to do. Pure: no
// file is opened and nothing goes on the bus, so every mistake in the
// arguments is found before the adapter is touched.
#pragma once

#include "cliparse.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

enum class CliCommand {
    None,
    Scan,
    Info,
    Flash,
    Calibrate,
    ConfigDump,
    ConfigRestore,
    ConfigClone,
    Send,
    Record,
};

struct CliArgs {
    // Global options.
    uint16_t channel = 0x51;   // PCAN_USBBUS1
    uint16_t bitrate = 0x0014; // PCAN_BAUD_1M
    // --adapter PLUGIN:DEVICE: a device of Qt's CAN bus module instead of
    // the PCAN channel; empty plugin for the PCAN channel.
    QString adapterPlugin;
    QString adapterDevice;
    bool json = false;
    bool verbose = false;

    CliCommand command = CliCommand::None;
    bool help = false; // --help: for `command`, or the program's when None

    QList<uint8_t> ids;  // --id (flash, calibrate: a list; others: one), --to
    uint8_t from = 0;    // --from
    QString file;        // the FILE argument
    QString output;      // -o
    int timeoutMs = 300; // scan --timeout
    double seconds = 0;  // record --seconds; 0: until interrupted
    bool dryRun = false; // config restore --dry-run
    CliParse::Frame frame;

    QString error; // set when the line is not understood

    static CliArgs parse(const QStringList &arguments); // without the program name
};

// The command's name as typed ("config restore"), for messages and help.
QString commandName(CliCommand command);
