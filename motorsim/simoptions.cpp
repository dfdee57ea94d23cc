#include "simoptions.h"

#include "vbusnode.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace motorsim {

namespace {
constexpr int kMaxId = 127;
constexpr double kMaxStatusHz = 1000;
constexpr int kMaxReplyDelayMs = 60000;

const QCommandLineOption optIds({QStringLiteral("ids")},
                                QStringLiteral("Device identifiers of the motors to play, 1..127, "
                                               "comma separated; ranges like 4-6 allowed."),
                                QStringLiteral("list"));
const QCommandLineOption optBus({QStringLiteral("bus")},
                                QStringLiteral("Virtual bus to join (default usb1)."),
                                QStringLiteral("name"), QStringLiteral("usb1"));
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

bool parseId(const QString &text, int &id) {
    bool ok = false;
    id = text.trimmed().toInt(&ok, 10);
    return ok && id >= 1 && id <= kMaxId;
}

bool parseIdItem(const QString &item, QList<quint8> &ids, QString &error) {
    const QStringList bounds = item.split(QLatin1Char('-'));
    int first = 0;
    int last = 0;
    if (bounds.size() > 2 || !parseId(bounds.first(), first) || !parseId(bounds.last(), last) ||
        last < first) {
        error = QStringLiteral("invalid identifier '%1' in --ids (expected 1..127)").arg(item);
        return false;
    }
    for (int id = first; id <= last; ++id) {
        if (ids.contains(quint8(id))) {
            error = QStringLiteral("identifier %1 given twice in --ids").arg(id);
            return false;
        }
        ids.append(quint8(id));
    }
    return true;
}

bool parseIds(const QString &text, QList<quint8> &ids, QString &error) {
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

bool parseNumber(const QString &text, double lo, double hi, double &value) {
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && value >= lo && value <= hi;
}

bool parseScalars(const QCommandLineParser &p, SimOptions &out, QString &error) {
    const QString bus = p.value(optBus);
    if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{1,32}$")).match(bus).hasMatch()) {
        error = QStringLiteral("--bus '%1' is not a bus name (letters, digits, _ and -)").arg(bus);
        return false;
    }
    out.bus = bus;
    uint32_t bitrate = 0;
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
} // namespace

ParseOutcome parseSimOptions(const QStringList &args, SimOptions &out, QString &message) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Plays servo motors on a virtual CAN bus: answers the command protocol, "
                       "the identifier scan and sends periodic status frames. Prints a line "
                       "starting with \"ready\" once joined; SIGINT or SIGTERM ends it."));
    const QCommandLineOption help = p.addHelpOption();
    p.addOptions(
        {optIds, optBus, optBitrate, optLog, optStatusHz, optSilent, optDelay, optDrop, optFail});
    p.addOption(optNoFeedback);
    out = SimOptions();
    if (!p.parse(args)) {
        message = p.errorText();
        return ParseOutcome::Error;
    }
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
    const bool ok = parseIds(p.values(optIds).join(QLatin1Char(',')), out.ids, message) &&
                    parseScalars(p, out, message) &&
                    parseSilent(p.values(optSilent), out, message) &&
                    parseFail(p.values(optFail), out, message);
    return ok ? ParseOutcome::Run : ParseOutcome::Error;
}

} // namespace motorsim
