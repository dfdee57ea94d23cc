/*
 * Text, errors and events all pass through write(), which takes the progress block off the
 * terminal, prints, and puts the block back. Off a terminal `lines` is null and the progress calls
 * do nothing.
 */
#include "clioutput.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

CliOutput::CliOutput(bool json)
    : CliOutput(json, isatty(STDERR_FILENO) == 1) {}

CliOutput::CliOutput(bool json, bool terminal)
    : json(json)
    , lines(terminal ? std::make_unique<ProgressLines>(stderr) : nullptr) {}

CliOutput::~CliOutput() {
    endProgress();
}

void CliOutput::text(const QString &line) {
    if (!json)
        write(stdout, line.toUtf8() + '\n');
}

void CliOutput::error(const QString &line) {
    write(stderr, line.toUtf8() + '\n');
    if (json)
        event(QStringLiteral("error"), {{QStringLiteral("message"), line}});
}

void CliOutput::diagnostic(const QString &line) {
    write(stderr, line.toUtf8() + '\n');
}

void CliOutput::event(const QString &name, QJsonObject fields) {
    if (!json)
        return;
    // insert() replaces an existing key, so `name` wins over a field that is itself called
    // "event".
    fields.insert(QStringLiteral("event"), name);
    write(stdout, QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
}

void CliOutput::progress(int slot, const QString &line, bool now) {
    if (lines)
        lines->set(slot, line, now);
}

void CliOutput::endProgress() {
    if (lines)
        lines->finish();
}

// Whatever is printed goes above the progress block, which is then drawn again.
void CliOutput::write(FILE *stream, const QByteArray &bytes) {
    if (lines)
        lines->clear();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed on each call: a pipe would otherwise hold events back from their reader, and the
    // text must be out before the block is redrawn.
    std::fflush(stream);
    if (lines)
        lines->redraw();
}
