// The glyphs and advances of a font's characters, looked up once, for
// drawing the frame logs' texts without shaping them. Shaping a line costs
// more than drawing it, and at a full bus thousands of lines a second are
// new. These texts (times, identifiers, bytes, Chinese and Latin meanings)
// neither kern nor combine, so adding up the advances of their characters
// places them as shaping would. A character another font draws (the
// Chinese ones, as a rule) is drawn from that font, as the text engine would.
#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QStringView>

#include <array>

class QPainter;
class QPointF;

class GlyphCache {
public:
    GlyphCache() = default;
    explicit GlyphCache(const QFont &font);

    const QFont &font() const { return source; }
    // `c` < 128.
    qreal advance(char16_t c) const { return ascii[c].advance; }
    // The width of `text`; negative when a character cannot be drawn alone
    // (outside the basic plane, a combining mark, in no font).
    qreal width(QStringView text) const;
    // Draws `text` from `baseline`, cut to `maxWidth` with "…" when it is
    // wider (a negative `maxWidth`: never); false, drawing nothing, where
    // width() is negative.
    bool draw(QPainter &painter, const QPointF &baseline, QStringView text,
              qreal maxWidth = -1) const;

private:
    struct Glyph {
        quint32 index = 0; // 0: not drawn alone
        quint16 font = 0;  // into `fonts`
        qreal advance = 0;
    };

    const Glyph &glyph(char16_t c) const;
    Glyph lookUp(char16_t c) const;
    void drawRun(QPainter &painter, const QPointF &origin, int font, const QList<quint32> &indexes,
                 const QList<QPointF> &positions) const;

    QFont source;
    std::array<Glyph, 128> ascii{};
    mutable QHash<char16_t, Glyph> others;
    mutable QList<QRawFont> fonts; // [0]: the font's own
};
