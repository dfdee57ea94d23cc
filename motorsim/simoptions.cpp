/*
 * Turns the command line into a SimOptions, or into a message for the user. parseSimOptions()
 * registers the options, deals with help and syntax errors, and then runs one helper per group of
 * options in a fixed order. Each of those helpers writes into the shared result and, when it
 * refuses a value, sets the error text and returns false, which stops the chain. The identifiers
 * have to be parsed first because the silent motors are checked against them. After an error the
 * result may be partly filled and should not be used.
 */
#include "simoptions.h"

#include "vbusnode.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace motorsim {

namespace {
// Matches MotorSim::kMaxId: a motor's identifier occupies the low seven bits of the frame
// identifiers.
constexpr int kMaxId = 127;
constexpr double kMaxStatusHz = 1000;
// Bounds both --reply-delay and --jitter, each on its own.
constexpr int kMaxReplyDelayMs = 60000;

// The option objects sit at namespace scope so that registration and the parse helpers refer to
// the same definitions. Defaults are given as text and pass through the same checks as what the
// user types, so a changed default must itself be valid.
const QCommandLineOption optIds({QStringLiteral("ids")},
                                QStringLiteral("Device identifiers of the motors to play, 1..127, "
                                               "comma separated; ranges like 4-6 allowed."),
                                QStringLiteral("list"));
const QCommandLineOption optBus({QStringLiteral("bus")},
                                QStringLiteral("Virtual bus to join (default usb1)."),
                                QStringLiteral("name"), QStringLiteral("usb1"));
const QCommandLineOption optAdapter({QStringLiteral("adapter")},
                                    QStringLiteral("Join this device of a Qt CAN bus plugin "
                                                   "instead of the virtual bus, as PLUGIN:DEVICE "
                                                   "(virtualcan:can0, socketcan:can0)."),
                                    QStringLiteral("plugin:device"));
const QCommandLineOption optBitrate({QStringLiteral("bitrate")},
                                    QStringLiteral("Bit rate: 1M, 500k, 250k, 125k or bit/s "
                                                   "(default 1M)."),
                                    QStringLiteral("rate"), QStringLiteral("1M"));
const QCommandLineOption optLog({QStringLiteral("log")},
                                QStringLiteral("Print every frame received or sent on standard "
                                               "output in candump -L format."));
const QCommandLineOption optStatusHz({QStringLiteral("status-hz")},
                                     QStringLiteral("Rate of each motor's status frame on "
                                                    "0x180+id, 0..1000 Hz; 0 turns it off "
                                                    "(default 50)."),
                                     QStringLiteral("hz"), QStringLiteral("50"));
const QCommandLineOption optSilent({QStringLiteral("silent")},
                                   QStringLiteral("This motor sends nothing at all: no replies, "
                                                  "no scan answer, no status frames. Repeatable."),
                                   QStringLiteral("id"));
const QCommandLineOption optDelay({QStringLiteral("reply-delay")},
                                  QStringLiteral("Send every reply this many milliseconds after "
                                                 "its request, in order (0..60000, default 0)."),
                                  QStringLiteral("ms"), QStringLiteral("0"));
const QCommandLineOption optDrop({QStringLiteral("drop")},
                                 QStringLiteral("Share of frames lost at random, received and "
                                                "sent alike (0..1, default 0)."),
                                 QStringLiteral("rate"), QStringLiteral("0"));
const QCommandLineOption optFail({QStringLiteral("fail")},
                                 QStringLiteral("Answer requests with this function code (hex, "
                                                "like 0x48 or 48) with failure status 0x03 and "
                                                "leave the motor unchanged. Repeatable."),
                                 QStringLiteral("code"));
const QCommandLineOption optNoFeedback({QStringLiteral("no-feedback")},
                                       QStringLiteral("Real-time commands still drive the motors "
                                                      "but get no feedback frame and no "
                                                      "mode-mismatch report."));

const QCommandLineOption optDup({QStringLiteral("dup")},
                                QStringLiteral("Share of received frames that reach the motors "
                                               "twice, as a bus may deliver them (0..1, "
                                               "default 0)."),
                                QStringLiteral("rate"), QStringLiteral("0"));
const QCommandLineOption optJitter({QStringLiteral("jitter")},
                                   QStringLiteral("Delay every reply by a further random 0..ms "
                                                  "milliseconds, keeping their order (0..60000, "
                                                  "default 0)."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
const QCommandLineOption optResyncAt({QStringLiteral("resync-at")},
                                     QStringLiteral("Bootloader: at data group N answer once "
                                                    "that it expects group M."),
                                     QStringLiteral("N:M"));
const QCommandLineOption optStayInLoader({QStringLiteral("stay-in-loader")},
                                         QStringLiteral("Bootloader: come back in the loader "
                                                        "after the jump to the application."));
const QCommandLineOption optDieAt({QStringLiteral("die-at")},
                                  QStringLiteral("Bootloader: from data group N on, answer no "
                                                 "data frame until the next connection query "
                                                 "(once)."),
                                  QStringLiteral("N"));
const QCommandLineOption optGuardWord({QStringLiteral("guard-word")},
                                      QStringLiteral("The word (eight hex digits) the "
                                                     "application demands before it jumps to "
                                                     "the bootloader (default A55AC33C)."),
                                      QStringLiteral("hex"));
const QCommandLineOption optImageOut({QStringLiteral("image-out")},
                                     QStringLiteral("Write the image the bootloader received to "
                                                    "this file when the application starts."),
                                     QStringLiteral("file"));
const QCommandLineOption optCalibFail({QStringLiteral("calib-fail")},
                                      QStringLiteral("Production calibration: parameter "
                                                     "identification ends in failure (state 5)."));
const QCommandLineOption optCalibFaults({QStringLiteral("calib-faults")},
                                        QStringLiteral("Production calibration: the hardware "
                                                       "check reports these two fault bytes "
                                                       "(hex, like 05,02) and fails."),
                                        QStringLiteral("B3,B4"));
const QCommandLineOption optReplay({QStringLiteral("replay")},
                                   QStringLiteral("Play the frames of this candump -L log onto "
                                                  "the bus once, with their recorded spacing."),
                                   QStringLiteral("file"));
// Has no default value, so parseReplay() has to ask isSet() to tell an absent rate from a given
// one.
const QCommandLineOption optReplayRate({QStringLiteral("replay-rate")},
                                       QStringLiteral("Play the --replay log at this many "
                                                      "frames per second instead."),
                                       QStringLiteral("n"));

// Surrounding blanks are accepted, so "4 - 6" works as a range. Identifier 0 is refused, as are
// empty text and anything above 127. The output is overwritten even when the result is false.
bool parseId(const QString &text, int &id) {
    bool ok = false;
    id = text.trimmed().toInt(&ok, 10);
    return ok && id >= 1 && id <= kMaxId;
}

bool parseIdItem(const QString &item, QList<quint8> &ids, QString &error) {
    // A single number gives a list of one, whose first and last entry are the same, so "5" is
    // handled as the range 5-5. "-3" splits into an empty text and "3" and is refused, and so is
    // the reversed range "6-4".
    const QStringList bounds = item.split(QLatin1Char('-'));
    int first = 0;
    int last = 0;
    if (bounds.size() > 2 || !parseId(bounds.first(), first) || !parseId(bounds.last(), last) ||
        last < first) {
        error = QStringLiteral("invalid identifier '%1' in --ids (expected 1..127)").arg(item);
        return false;
    }
    for (int id = first; id <= last; ++id) {
        // The list collects the identifiers of all items parsed so far, so overlaps between items
        // are found too: "4-6,5" fails at the second 5. The cast to quint8 loses nothing because
        // parseId() has capped both bounds at 127.
        if (ids.contains(quint8(id))) {
            error = QStringLiteral("identifier %1 given twice in --ids").arg(id);
            return false;
        }
        ids.append(quint8(id));
    }
    return true;
}

bool parseIds(const QString &text, QList<quint8> &ids, QString &error) {
    // Catches an empty argument early to give a clearer message than the one for a bad item. An
    // empty item between commas, as in "1,,2", is left to parseIdItem(), which refuses it.
    if (text.trimmed().isEmpty()) {
        error = QStringLiteral("--ids needs at least one identifier");
        return false;
    }
    for (const QString &item : text.split(QLatin1Char(','))) {
        if (!parseIdItem(item, ids, error))
            return false;
    }
    return true;
}

// Needs out.ids to be complete, so it must run after parseIds(). Naming the same motor twice is no
// error.
bool parseSilent(const QStringList &values, SimOptions &out, QString &error) {
    for (const QString &v : values) {
        int id = 0;
        if (!parseId(v, id) || !out.ids.contains(quint8(id))) {
            error = QStringLiteral("--silent %1 is not one of the --ids").arg(v);
            return false;
        }
        out.silent.insert(quint8(id));
    }
    return true;
}

bool parseFail(const QStringList &values, SimOptions &out, QString &error) {
    for (const QString &v : values) {
        bool ok = false;
        QString digits = v.trimmed();
        // The digits are read as hexadecimal with or without the prefix: both "0x48" and "48" mean
        // 72. A bare "0x" leaves no digits and fails the conversion.
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        const uint code = digits.toUInt(&ok, 16);
        if (!ok || code > 0xFF) {
            error = QStringLiteral("--fail %1 is not a function code (hex 00..FF)").arg(v);
            return false;
        }
        out.failCodes.insert(quint8(code));
    }
    return true;
}

// Both bounds are included. "nan" converts without error but fails the comparisons, so it is
// refused like any value out of range. The output is written even on failure, so callers must test
// the result before using it.
bool parseNumber(const QString &text, double lo, double hi, double &value) {
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && value >= lo && value <= hi;
}

bool parseScalars(const QCommandLineParser &p, SimOptions &out, QString &error) {
    const QString bus = p.value(optBus);
    // The anchored pattern has to cover the whole name; an unanchored one would accept any text
    // that merely contains a valid character. The name is checked even when --adapter is given.
    static const QRegularExpression busName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,32}")));
    if (!busName.match(bus).hasMatch()) {
        error = QStringLiteral("--bus '%1' is not a bus name (letters, digits, _ and -)").arg(bus);
        return false;
    }
    out.bus = bus;
    if (p.isSet(optAdapter)) {
        const QString adapter = p.value(optAdapter);
        // The split is at the first colon, so a device name may contain further ones.
        // "virtualcan:can0" has its colon at index 10 and gives "virtualcan" and "can0"; ":can0"
        // and "virtualcan:" are refused because one side is empty.
        const qsizetype colon = adapter.indexOf(QLatin1Char(':'));
        if (colon <= 0 || colon + 1 == adapter.size()) {
            error = QStringLiteral("--adapter '%1' is not PLUGIN:DEVICE").arg(adapter);
            return false;
        }
        out.adapterPlugin = adapter.left(colon);
        out.adapterDevice = adapter.mid(colon + 1);
    }
    uint32_t bitrate = 0;
    // Zero is refused separately, so a rate that parses but is 0 ends in the same message.
    if (!vbus::parseBitrate(p.value(optBitrate).toStdString(), bitrate) || bitrate == 0) {
        error = QStringLiteral("--bitrate '%1' is not a bit rate").arg(p.value(optBitrate));
        return false;
    }
    out.bitrate = bitrate;
    out.log = p.isSet(optLog);
    out.noFeedback = p.isSet(optNoFeedback);
    double delay = 0;
    if (!parseNumber(p.value(optStatusHz), 0, kMaxStatusHz, out.statusHz)) {
        error = QStringLiteral("--status-hz must be a number from 0 to 1000");
        return false;
    }
    // The range check comes first, so the cast to int is reached only by values that fit. The
    // comparison then refuses fractions: 2.5 differs from 2, while "1e3" passes as 1000.
    if (!parseNumber(p.value(optDelay), 0, kMaxReplyDelayMs, delay) || delay != int(delay)) {
        error = QStringLiteral("--reply-delay must be whole milliseconds from 0 to 60000");
        return false;
    }
    out.replyDelayMs = int(delay);
    if (!parseNumber(p.value(optDrop), 0, 1, out.dropRate)) {
        error = QStringLiteral("--drop must be a share from 0 to 1");
        return false;
    }
    return true;
}

// Group numbers travel in three bytes of a data frame, which makes 16777215 the largest. The value
// is parsed as 64 bits so that the limit is tested before narrowing could hide an overflow; the
// narrowed output counts only when the result is true.
bool parseGroup(const QString &text, quint32 &group) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    group = quint32(value);
    return ok && value < (1u << 24);
}

bool parseLoaderOptions(const QCommandLineParser &p, SimOptions &out, QString &error) {
    double jitter = 0;
    if (!parseNumber(p.value(optDup), 0, 1, out.dupRate)) {
        error = QStringLiteral("--dup must be a share from 0 to 1");
        return false;
    }
    if (!parseNumber(p.value(optJitter), 0, kMaxReplyDelayMs, jitter) || jitter != int(jitter)) {
        error = QStringLiteral("--jitter must be whole milliseconds from 0 to 60000");
        return false;
    }
    out.jitterMs = int(jitter);
    if (p.isSet(optResyncAt)) {
        const QStringList parts = p.value(optResyncAt).split(QLatin1Char(':'));
        quint32 at = 0;
        // "10:4" makes the loader answer at group 10 that it expects group 4. The second number
        // goes straight into the result, which has no effect alone: the fault is armed by
        // resyncAt, set only once both numbers are good.
        if (parts.size() != 2 || !parseGroup(parts[0], at) ||
            !parseGroup(parts[1], out.loaderFaults.resyncTo)) {
            error = QStringLiteral("--resync-at needs N:M, two group numbers");
            return false;
        }
        out.loaderFaults.resyncAt = at;
    }
    // Group 0 is a valid place to fail, so the fault is switched off by an empty optional and not
    // by a zero.
    if (p.isSet(optDieAt)) {
        quint32 at = 0;
        if (!parseGroup(p.value(optDieAt), at)) {
            error = QStringLiteral("--die-at needs a group number");
            return false;
        }
        out.loaderFaults.dieAt = at;
    }
    out.loaderFaults.stayInLoader = p.isSet(optStayInLoader);
    // Without the option this is an empty string, since the option has no default.
    out.imageOut = p.value(optImageOut);
    if (p.isSet(optGuardWord)) {
        const QString word = p.value(optGuardWord);
        // Exactly eight digits are demanded, without a 0x prefix. They always fit 32 bits, which
        // is why the conversion below does without a success flag. When the option is absent, the
        // word set by SimOptions() stays.
        static const QRegularExpression hex8(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{8}")));
        if (!hex8.match(word).hasMatch()) {
            error = QStringLiteral("--guard-word needs eight hex digits, like A55AC33C");
            return false;
        }
        out.guardWord = word.toUInt(nullptr, 16);
    }
    return true;
}

bool parseCalibrationOptions(const QCommandLineParser &p, SimOptions &out, QString &error) {
    // The two calibration faults are independent: this one is recorded before the early return, so
    // it works without --calib-faults.
    out.calibrationFaults.failAtEnd = p.isSet(optCalibFail);
    if (!p.isSet(optCalibFaults))
        return true;
    const QStringList parts = p.value(optCalibFaults).split(QLatin1Char(','));
    bool ok3 = false;
    bool ok4 = false;
    // value() yields an empty string for a missing part, so "05" alone can be read here without an
    // index error; its second conversion fails and the check below refuses it. "05,02" gives b3 =
    // 5 and b4 = 2.
    const uint b3 = parts.value(0).trimmed().toUInt(&ok3, 16);
    const uint b4 = parts.value(1).trimmed().toUInt(&ok4, 16);
    if (parts.size() != 2 || !ok3 || !ok4 || b3 > 0xFF || b4 > 0xFF) {
        error = QStringLiteral("--calib-faults needs two hex bytes, like 05,02");
        return false;
    }
    out.calibrationFaults.b3 = quint8(b3);
    out.calibrationFaults.b4 = quint8(b4);
    return true;
}

bool parseReplay(const QCommandLineParser &p, SimOptions &out, QString &error) {
    out.replay = p.value(optReplay);
    if (!p.isSet(optReplayRate))
        return true;
    // Catches a missing --replay and one given an empty file name alike.
    if (out.replay.isEmpty()) {
        error = QStringLiteral("--replay-rate needs --replay");
        return false;
    }
    // parseNumber() includes its lower bound, so zero needs the extra test; a rate of 0 frames per
    // second would have no spacing between frames.
    if (!parseNumber(p.value(optReplayRate), 0, 1e6, out.replayRate) || out.replayRate <= 0) {
        error = QStringLiteral("--replay-rate must be frames per second above 0, up to 1000000");
        return false;
    }
    return true;
}
} // namespace

// Returns Run only when every check has passed. For Help the message is the help text, for Error
// the reason.
ParseOutcome parseSimOptions(const QStringList &args, SimOptions &out, QString &message) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Plays servo motors on a virtual CAN bus: answers the command protocol, "
                       "the identifier scan and sends periodic status frames. Prints a line "
                       "starting with \"ready\" once joined; SIGINT or SIGTERM ends it."));
    const QCommandLineOption help = p.addHelpOption();
    p.addOptions({optIds, optBus, optAdapter, optBitrate, optLog, optStatusHz, optSilent, optDelay,
                  optDrop, optFail});
    p.addOption(optNoFeedback);
    p.addOptions(
        {optDup, optJitter, optResyncAt, optStayInLoader, optDieAt, optGuardWord, optImageOut});
    p.addOptions({optCalibFail, optCalibFaults});
    p.addOptions({optReplay, optReplayRate});
    // Starts from the defaults on every call. Identifiers left from an earlier call would
    // otherwise be reported as given twice, because parseIds() appends.
    out = SimOptions();
    // parse() reports errors to the caller, where process() would print them and end the program
    // itself.
    if (!p.parse(args)) {
        message = p.errorText();
        return ParseOutcome::Error;
    }
    // Comes before the check for --ids so that help can be asked for on its own.
    if (p.isSet(help) || p.isSet(QStringLiteral("help-all"))) {
        message = p.helpText();
        return ParseOutcome::Help;
    }
    if (!p.positionalArguments().isEmpty()) {
        message = QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first());
        return ParseOutcome::Error;
    }
    if (!p.isSet(optIds)) {
        message = QStringLiteral("--ids is required");
        return ParseOutcome::Error;
    }
    // The && chain stops at the first failure, so its message is the one kept. Repeated --ids are
    // joined with commas first: "--ids 1,2 --ids 4-6" is parsed as "1,2,4-6" and gives the five
    // motors 1, 2, 4, 5 and 6, in that order.
    const bool ok =
        parseIds(p.values(optIds).join(QLatin1Char(',')), out.ids, message) &&
        parseScalars(p, out, message) && parseSilent(p.values(optSilent), out, message) &&
        parseFail(p.values(optFail), out, message) && parseLoaderOptions(p, out, message) &&
        parseCalibrationOptions(p, out, message) && parseReplay(p, out, message);
    return ok ? ParseOutcome::Run : ParseOutcome::Error;
}

} // namespace motorsim
