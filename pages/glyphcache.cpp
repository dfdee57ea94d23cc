/*
 * Finds the glyph and advance of a character once and reuses them, so text can be measured and
 * drawn without shaping it again. One table is filled on construction, the other grows as new
 * characters turn up. width() and draw() add up the same stored advances, so their results agree;
 * when a character has no usable glyph they return -1 or false, and the caller has to handle the
 * text another way.
 */
#include "glyphcache.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>
#include <QTextLayout>
#include <QVarLengthArray>

namespace {

constexpr char16_t kEllipsis = u'…';

} // namespace

GlyphCache::GlyphCache(const QFont &font)
    : source(font) {
    // Glyphs name their font by its position in this list, so fonts are only ever appended.
    fonts.append(QRawFont::fromFont(font));
    const QFontMetricsF metrics(font);
    for (std::size_t c = 0; c < ascii.size(); ++c) {
        const QChar character{char16_t(c)};
        const QList<quint32> index = fonts.first().glyphIndexesForString(QString(character));
        // Index 0 is a font's missing-glyph entry; here it marks a character that width() and
        // draw() refuse.
        ascii[c].index = index.size() == 1 ? index.first() : 0;
        ascii[c].advance = metrics.horizontalAdvance(character);
    }
}

const GlyphCache::Glyph &GlyphCache::glyph(char16_t c) const {
    if (c < ascii.size())
        return ascii[c];
    auto found = others.constFind(c);
    // A failed lookup is stored too, so an undrawable character is laid out only once.
    if (found == others.constEnd())
        found = others.insert(c, lookUp(c));
    return *found;
}

// Laid out alone, as the text engine lays it out in a line: the font it
// picks, the glyph and the advance.
GlyphCache::Glyph GlyphCache::lookUp(char16_t c) const {
    // These take their shape or effect from their neighbours, so a glyph found for one alone would
    // not hold.
    if (QChar::isSurrogate(c) || QChar::isMark(c) || QChar::category(c) == QChar::Other_Format)
        return {};
    QTextLayout layout(QString(QChar(c)), source);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1)
        return {};
    const QRawFont raw = runs.first().rawFont();
    qsizetype font = fonts.indexOf(raw);
    if (font < 0) {
        font = fonts.size();
        fonts.append(raw);
    }
    Glyph found;
    found.index = runs.first().glyphIndexes().first();
    found.font = quint16(font);
    found.advance = raw.advancesForGlyphIndexes({found.index}).value(0).x();
    return found;
}

qreal GlyphCache::width(QStringView text) const {
    qreal sum = 0;
    for (const QChar c : text) {
        const Glyph &g = glyph(c.unicode());
        if (g.index == 0)
            return -1;
        sum += g.advance;
    }
    return sum;
}

// Each character is looked up once: the glyphs found, cut to `maxWidth` and
// ended with "…" where the text is wider, are drawn in runs of one font.
bool GlyphCache::draw(QPainter &painter, const QPointF &baseline, QStringView text,
                      qreal maxWidth) const {
    QVarLengthArray<Glyph, 64> line; // copies: a lookup may grow the table under a reference
    qreal full = 0;
    for (const QChar c : text) {
        const Glyph g = glyph(c.unicode());
        // Nothing is painted yet, so the caller can still draw the whole text itself.
        if (g.index == 0)
            return false;
        line.append(g);
        full += g.advance;
    }
    // A negative maxWidth means no limit.
    if (maxWidth >= 0 && full > maxWidth) {
        const Glyph dots = glyph(kEllipsis);
        if (dots.index == 0)
            return false;
        qsizetype kept = 0;
        // The ellipsis is counted first. With every advance 10 and maxWidth 35, used goes 20, 30,
        // 40: two characters stay, 30 wide with the ellipsis. If not even one fits, the ellipsis
        // stands alone.
        for (qreal used = dots.advance; kept < line.size(); ++kept) {
            used += line[kept].advance;
            if (used > maxWidth)
                break;
        }
        line.resize(kept);
        line.append(dots);
    }
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(line.size());
    positions.reserve(line.size());
    int font = -1;
    qreal x = 0;
    QPointF origin = baseline;
    for (const Glyph &g : line) {
        if (g.font != font && !indexes.isEmpty()) {
            drawRun(painter, origin, font, indexes, positions);
            // Positions count from the run's origin, so it moves on by the finished run's width
            // and x restarts at 0.
            origin.rx() += x;
            x = 0;
            indexes.clear();
            positions.clear();
        }
        font = g.font;
        indexes.append(g.index);
        positions.append(QPointF(x, 0));
        x += g.advance;
    }
    if (!indexes.isEmpty())
        drawRun(painter, origin, font, indexes, positions);
    return true;
}

void GlyphCache::drawRun(QPainter &painter, const QPointF &origin, int font,
                         const QList<quint32> &indexes, const QList<QPointF> &positions) const {
    QGlyphRun run;
    // A glyph run holds a single font, which is why draw() splits the line wherever the font
    // changes.
    run.setRawFont(fonts.at(font));
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter.drawGlyphRun(origin, run);
}
