// Everything the program prints. Results go to standard output as text, or
// with --json as one JSON object per line (events and the result); messages
// the window would show in a box go to standard error, word for word; on a
// terminal, long work keeps a progress line on standard error.
#pragma once

#include "progresslines.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class CliOutput {
public:
    // Progress lines are drawn only when standard error is a terminal.
    explicit CliOutput(bool json);
    CliOutput(bool json, bool terminal); // tests choose
    ~CliOutput();

    bool isJson() const { return json; }

    // A result line of the text output; nothing with --json.
    void text(const QString &line);
    // A line on standard error; with --json also an "error" event.
    void error(const QString &line);
    // A debug or warning line of a component, above the progress lines.
    void diagnostic(const QString &line);
    // An event: with --json a line {"event": name, ...fields}.
    void event(const QString &name, QJsonObject fields);
    // The progress line of `slot`, on a terminal only.
    void progress(int slot, const QString &line, bool now = false);
    void endProgress();

private:
    void write(FILE *stream, const QByteArray &bytes);

    bool json;
    std::unique_ptr<ProgressLines> lines; // null off a terminal
};
