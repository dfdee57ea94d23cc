/*
 * Keeps the latest text of each line and rewrites the whole block with cursor escapes. Each
 * drawing leaves the cursor just below the block, so moving up by the drawn count reaches its
 * first line.
 */
#include "progresslines.h"

namespace {
constexpr qint64 kRedrawMs = 100;
} // namespace

ProgressLines::ProgressLines(FILE *terminal)
    : terminal(terminal) {}

void ProgressLines::set(int slot, const QString &text, bool now) {
    while (lines.size() <= slot)
        lines.append(QString());
    // Stored even when the rate limit skips the drawing, so the next draw() shows it.
    lines[slot] = text;
    if (now || !sinceDraw.isValid() || sinceDraw.elapsed() >= kRedrawMs)
        draw();
}

void ProgressLines::clear() {
    if (drawn == 0)
        return;
    std::fprintf(terminal, "\x1b[%dA\x1b[J", drawn); // up to the block's first line, erase below
    drawn = 0;
    std::fflush(terminal);
}

void ProgressLines::redraw() {
    if (!lines.isEmpty())
        draw();
}

void ProgressLines::finish() {
    // Brings out any text the rate limit held back.
    if (!lines.isEmpty())
        draw();
    lines.clear();
    drawn = 0;
}

void ProgressLines::draw() {
    QByteArray out;
    if (drawn > 0)
        out += "\x1b[" + QByteArray::number(drawn) + "A";
    for (const QString &line : std::as_const(lines))
        out += "\r\x1b[2K" + line.toUtf8() + "\n";
    std::fwrite(out.constData(), 1, size_t(out.size()), terminal);
    std::fflush(terminal);
    drawn = int(lines.size());
    sinceDraw.start();
}
