/*
 * Parses the command line into a CliArgs in passes that share one error text. The first pass
 * splits the arguments into plain words and option values; the next ones take the command from the
 * words, the global options from the values, and finally the command's own options. A table of
 * commands drives the checks: which options each accepts and how many positional arguments it
 * needs. The first error stops the remaining passes and is handed back in the result.
 */
#include "cliargs.h"

#include "qtcannames.h"

#include <QHash>

namespace {

constexpr int kMaxScanTimeoutMs = 60000;
// Seven days, 604800 seconds.
constexpr double kMaxRecordSeconds = 7 * 24 * 3600.0;

struct CommandSyntax {
    CliCommand command;
    const char *name;
    QStringList options; // besides the global ones
    int files;           // positional arguments after the command
};

// Built on first use and never changed afterwards, so the pointers that syntaxOf() and
// syntaxNamed() return stay valid for the life of the program.
const QList<CommandSyntax> &commandSyntaxes() {
    static const QList<CommandSyntax> syntaxes = {
        {CliCommand::Scan, "scan", {"--timeout"}, 0},
        {CliCommand::Info, "info", {"--id"}, 0},
        {CliCommand::Flash, "flash", {"--id"}, 1},
        {CliCommand::Calibrate, "calibrate", {"--id"}, 0},
        {CliCommand::ConfigDump, "config dump", {"--id", "-o"}, 0},
        {CliCommand::ConfigRestore, "config restore", {"--id", "--dry-run"}, 1},
        {CliCommand::ConfigClone, "config clone", {"--from", "--to"}, 0},
        {CliCommand::Send, "send", {}, 1},
        {CliCommand::Record, "record", {"--seconds"}, 1},
    };
    return syntaxes;
}

// Null for CliCommand::None, which has no row; callers that can run without a command must test
// for it.
const CommandSyntax *syntaxOf(CliCommand command) {
    for (const CommandSyntax &s : commandSyntaxes())
        if (s.command == command)
            return &s;
    return nullptr;
}

const CommandSyntax *syntaxNamed(const QString &name) {
    for (const CommandSyntax &s : commandSyntaxes())
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// These commands accept several motors in --id; the others with that option accept exactly one.
bool takesList(CliCommand command) {
    return command == CliCommand::Flash || command == CliCommand::Calibrate;
}

// Good for one read(): args and positional fill up as the passes run. The argument list is held by
// reference and must outlive the object.
class Reader {
public:
    explicit Reader(const QStringList &arguments)
        : arguments(arguments) {}

    CliArgs read() {
        QStringList words; // the command's words and positional arguments
        QHash<QString, QString> values;
        for (int i = 0; i < arguments.size() && args.error.isEmpty(); ++i) {
            QString word = arguments.at(i);
            QString value;
            bool hasValue = false;
            // Only the first '=' splits, so a value may contain more of them: --adapter=a:b=c
            // gives the value a:b=c. Short options are not split, and an empty value after '='
            // still counts as given.
            if (word.startsWith(QLatin1String("--")) && word.contains(QLatin1Char('='))) {
                value = word.section(QLatin1Char('='), 1);
                word = word.section(QLatin1Char('='), 0, 0);
                hasValue = true;
            }
            if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
                // The scan goes on after help, so that a command named later still selects its own
                // help text.
                args.help = true;
            } else if (word == QLatin1String("--json") || word == QLatin1String("--verbose") ||
                       word == QLatin1String("--dry-run")) {
                if (hasValue)
                    args.error = QStringLiteral("选项 %1 不带值").arg(word);
                // Flags are stored with an empty value, their presence being what counts;
                // repeating one is harmless, unlike the options with a value below.
                values.insert(word, QString());
            } else if (word.startsWith(QLatin1Char('-')) && word.size() > 1) {
                if (!hasValue) {
                    if (i + 1 >= arguments.size()) {
                        args.error = QStringLiteral("选项 %1 缺少值").arg(word);
                        break;
                    }
                    // The increment makes the loop skip the value, which is taken as it stands
                    // even if it begins with a dash.
                    value = arguments.at(++i);
                }
                if (values.contains(word))
                    args.error = QStringLiteral("选项 %1 重复").arg(word);
                values.insert(word, value);
            } else {
                words.append(word);
            }
        }
        // The order matters: readGlobals() checks leftover options against the command found here,
        // and readOptions() relies on the globals being gone. With help, missing arguments and
        // option values are not examined, but an unknown option is still an error.
        if (args.error.isEmpty())
            readCommand(words);
        if (args.error.isEmpty())
            readGlobals(values);
        if (args.error.isEmpty() && !args.help)
            readOptions(values);
        return args;
    }

private:
    void readCommand(QStringList words) {
        if (words.isEmpty()) {
            if (!args.help)
                args.error = QStringLiteral("缺少命令");
            return;
        }
        QString name = words.takeFirst();
        if (name == QLatin1String("config")) {
            if (words.isEmpty()) {
                if (!args.help)
                    args.error = QStringLiteral("config 后应为 dump、restore 或 clone");
                return;
            }
            // The two words are joined to match the table's name: config and dump become "config
            // dump". What is left in the list is positional.
            name += QLatin1Char(' ') + words.takeFirst();
        }
        const CommandSyntax *syntax = syntaxNamed(name);
        if (!syntax) {
            args.error = QStringLiteral("未知命令：%1").arg(name);
            return;
        }
        args.command = syntax->command;
        positional = words;
    }

    // Takes each global option out of `values` as it is read, so that whatever remains must belong
    // to the command.
    void readGlobals(QHash<QString, QString> &values) {
        args.json = values.remove(QStringLiteral("--json")) > 0;
        args.verbose = values.remove(QStringLiteral("--verbose")) > 0;
        // Noted now because take() removes the entry before readAdapter() needs to know whether it
        // was there.
        const bool bitrateGiven = values.contains(QStringLiteral("--bitrate"));
        const bool channelGiven = values.contains(QStringLiteral("--channel"));
        if (channelGiven) {
            const auto c = CliParse::channel(values.take(QStringLiteral("--channel")));
            // Both branches are cast to void because the two assignments have different types. On
            // failure the default stays in place and the error is set.
            c.value ? void(args.channel = *c.value) : void(args.error = c.error);
        }
        if (args.error.isEmpty() && values.contains(QStringLiteral("--bitrate"))) {
            const auto b = CliParse::bitrate(values.take(QStringLiteral("--bitrate")));
            b.value ? void(args.bitrate = *b.value) : void(args.error = b.error);
        }
        if (args.error.isEmpty() && channelGiven && values.contains(QStringLiteral("--adapter")))
            args.error = QStringLiteral("--channel 选择 PCAN 通道，不能与 --adapter 同时使用");
        if (args.error.isEmpty() && values.contains(QStringLiteral("--adapter")))
            readAdapter(values.take(QStringLiteral("--adapter")), bitrateGiven);
        const CommandSyntax *syntax = syntaxOf(args.command);
        // A hash has no fixed order, so with several unknown options any one of them may be the
        // one named.
        for (auto it = values.cbegin(); it != values.cend() && args.error.isEmpty(); ++it) {
            const bool known = syntax && syntax->options.contains(it.key());
            if (!known)
                args.error = syntax ? QStringLiteral("%1 没有选项 %2")
                                          .arg(QLatin1String(syntax->name), it.key())
                                    : QStringLiteral("未知选项：%1").arg(it.key());
        }
    }

    // Split at the first ':', as the simulator reads it (a virtualcan device
    // is itself a URL).
    void readAdapter(const QString &value, bool bitrateGiven) {
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        // Refuses a missing colon (-1), an empty plugin (0) and an empty device (colon last).
        if (colon <= 0 || colon + 1 == value.size()) {
            args.error =
                QStringLiteral("--adapter 应为 插件:设备（如 socketcan:can0）：%1").arg(value);
            return;
        }
        args.adapterPlugin = value.left(colon);
        args.adapterDevice = value.mid(colon + 1);
        // Runs after both halves are stored, since the message names the device as well.
        if (bitrateGiven && !QtCanNames::pluginSetsBitrate(args.adapterPlugin))
            args.error = QStringLiteral("%1 的波特率由系统设置（ip link set %2 up type can bitrate "
                                        "…），不能用 --bitrate")
                             .arg(args.adapterPlugin, args.adapterDevice);
    }

    void readOptions(const QHash<QString, QString> &values) {
        // Not null here: without help, a missing or unknown command has already set an error, and
        // read() does not call this.
        const CommandSyntax *syntax = syntaxOf(args.command);
        if (positional.size() != syntax->files) {
            // The index of the first surplus word equals the allowed count: "send a b" allows one,
            // so position 1 names b.
            args.error = positional.size() > syntax->files
                             ? QStringLiteral("多余的参数：%1").arg(positional.at(syntax->files))
                             : QStringLiteral("%1 缺少参数").arg(QLatin1String(syntax->name));
            return;
        }
        if (syntax->files == 1)
            args.file = positional.first();
        // Lists the exceptions, so a command added to the table requires --id unless it is named
        // here too.
        const bool needsId =
            syntax->command != CliCommand::Scan && syntax->command != CliCommand::Send &&
            syntax->command != CliCommand::Record && syntax->command != CliCommand::ConfigClone;
        if (needsId && !values.contains(QStringLiteral("--id"))) {
            args.error = QStringLiteral("%1 需要 --id").arg(QLatin1String(syntax->name));
            return;
        }
        for (auto it = values.cbegin(); it != values.cend() && args.error.isEmpty(); ++it)
            readOption(it.key(), it.value());
        // Waits until every option is read: the hash may deliver --from and --to in either order,
        // and the check compares both.
        if (args.error.isEmpty() && args.command == CliCommand::ConfigClone)
            checkClone(values);
        if (args.error.isEmpty() && args.command == CliCommand::Send) {
            // For send, the positional argument is the frame's text and not a path.
            const auto f = CliParse::frame(args.file);
            f.value ? void(args.frame = *f.value) : void(args.error = f.error);
        }
    }

    // Names arriving here have passed the command's option list in readGlobals(), so the chain
    // needs no final else.
    void readOption(const QString &name, const QString &value) {
        if (name == QLatin1String("--id")) {
            if (takesList(args.command))
                take(CliParse::deviceIds(value), args.ids);
            else
                takeOne(CliParse::deviceId(value), args.ids);
        } else if (name == QLatin1String("--to")) {
            // Shares args.ids with --id; no command accepts both, so neither can overwrite the
            // other.
            take(CliParse::deviceIds(value), args.ids);
        } else if (name == QLatin1String("--from")) {
            const auto id = CliParse::deviceId(value);
            id.value ? void(args.from = *id.value) : void(args.error = id.error);
        } else if (name == QLatin1String("--timeout")) {
            const auto ms =
                CliParse::integer(value, 1, kMaxScanTimeoutMs, QStringLiteral("扫描时间（毫秒）"));
            ms.value ? void(args.timeoutMs = *ms.value) : void(args.error = ms.error);
        } else if (name == QLatin1String("--seconds")) {
            const auto s = CliParse::seconds(value, kMaxRecordSeconds);
            s.value ? void(args.seconds = *s.value) : void(args.error = s.error);
        } else if (name == QLatin1String("-o")) {
            args.output = value;
        } else if (name == QLatin1String("--dry-run")) {
            args.dryRun = true;
        }
    }

    void checkClone(const QHash<QString, QString> &values) {
        // Presence is tested first, as otherwise the second test would compare against a source
        // nobody gave.
        if (!values.contains(QStringLiteral("--from")) || !values.contains(QStringLiteral("--to")))
            args.error = QStringLiteral("config clone 需要 --from 和 --to");
        else if (args.ids.contains(args.from))
            args.error = QStringLiteral("--to 不能包含源电机 %1").arg(CliParse::idText(args.from));
    }

    // On failure `into` keeps its old content and the error stops the loop in readOptions().
    void take(const CliParse::Parsed<QList<uint8_t>> &parsed, QList<uint8_t> &into) {
        parsed.value ? void(into = *parsed.value) : void(args.error = parsed.error);
    }
    // Wraps the single id in a list of one, so that args.ids has the same form for every command.
    void takeOne(const CliParse::Parsed<uint8_t> &parsed, QList<uint8_t> &into) {
        parsed.value ? void(into = {*parsed.value}) : void(args.error = parsed.error);
    }

    const QStringList &arguments;
    CliArgs args;
    QStringList positional;
};

} // namespace

CliArgs CliArgs::parse(const QStringList &arguments) {
    return Reader(arguments).read();
}

// Empty for None, as when the command line failed before a command was recognised.
QString commandName(CliCommand command) {
    const CommandSyntax *syntax = syntaxOf(command);
    return syntax ? QLatin1String(syntax->name) : QString();
}
