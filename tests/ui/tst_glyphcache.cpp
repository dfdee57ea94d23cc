// Text drawn from cached glyphs must look as the text engine draws it, so the
// frame logs and the trace table show every character where shaping would.
#include "glyphcache.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Draws the same text twice on equal black canvases, once with QPainter::drawText and once with
// GlyphCache::draw, and compares the two images pixel by pixel. Both ways share the canvas size,
// the baseline and the white pen, so what is compared is the glyphs and their places. A maxWidth
// of -1 asks for no eliding, and a negative width() marks a text that the cache leaves to the text
// engine.
constexpr QSize kCanvas(420, 40);
const QPointF kBaseline(4, 28);

QImage canvas() {
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

QImage drawnByEngine(const QFont &font, const QString &text) {
    QImage image = canvas();
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(kBaseline, text);
    return image;
}

// Sets no font on the painter: the glyphs come from the font the cache was built with, so a caller
// must compare with an engine image in that same font.
QImage drawnFromCache(const GlyphCache &glyphs, const QString &text, qreal maxWidth, bool &drawn) {
    QImage image = canvas();
    QPainter painter(&image);
    painter.setPen(Qt::white);
    drawn = glyphs.draw(painter, kBaseline, text, maxWidth);
    return image;
}

} // namespace

class TestGlyphCache : public QObject {
    Q_OBJECT

private slots:
    void drawsAsTheTextEngine_data();
    void drawsAsTheTextEngine();
    void elidesToTheWidthGiven();
    void leavesToTheEngineWhatItCannotDrawAlone();
};

void TestGlyphCache::drawsAsTheTextEngine_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("time") << QStringLiteral("02:25:56.279587");
    QTest::newRow("bytes") << QStringLiteral("00 5E 00 00 03 5E 00 00");
    QTest::newRow("Chinese and Latin")
        << QStringLiteral("状态帧 电流 0.094 A · 速度 0 rad/s · 位置 8.62 rad");
    QTest::newRow("arrow and type") << QStringLiteral("↓ RX 标准");
}

void TestGlyphCache::drawsAsTheTextEngine() {
    QFETCH(QString, text);
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    const GlyphCache glyphs(font);
    bool drawn = false;
    const QImage cached = drawnFromCache(glyphs, text, -1, drawn);
    QVERIFY(drawn);
    QCOMPARE(cached, drawnByEngine(font, text));
    // Widths are fractional, so they are compared to within half a pixel and not for equality.
    QVERIFY(qAbs(glyphs.width(text) - QFontMetricsF(font).horizontalAdvance(text)) < 0.5);
}

void TestGlyphCache::elidesToTheWidthGiven() {
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    const GlyphCache glyphs(font);
    const QString text = QStringLiteral("实时反馈 位置 4.61436 rad · 速度 0.216298 rad/s");
    // Half of the measured width forces a cut whatever the metrics of the font are.
    const qreal maxWidth = glyphs.width(text) / 2;
    bool drawn = false;
    const QImage cut = drawnFromCache(glyphs, text, maxWidth, drawn);
    QVERIFY(drawn);
    // What was drawn is a prefix and "…", the widest such that fits.
    QString shown;
    // Goes from the longest prefix down and stops at the first that fits, so the expected text is
    // the widest one.
    for (qsizetype kept = text.size(); kept > 0 && shown.isEmpty(); --kept) {
        const QString candidate = text.left(kept) + QStringLiteral("…");
        if (glyphs.width(candidate) <= maxWidth)
            shown = candidate;
    }
    QVERIFY(!shown.isEmpty());
    QCOMPARE(cut, drawnByEngine(font, shown));
    // A text that fits is drawn whole.
    QCOMPARE(drawnFromCache(glyphs, text, glyphs.width(text), drawn), drawnByEngine(font, text));
}

void TestGlyphCache::leavesToTheEngineWhatItCannotDrawAlone() {
    const GlyphCache glyphs(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    // An "e" with a combining accent, and an emoji that takes two UTF-16 units: in neither does
    // one QChar stand for one glyph.
    for (const QString &text : {QStringLiteral("e\u0301"), QStringLiteral("😀 ok")}) {
        QVERIFY2(glyphs.width(text) < 0, qPrintable(text));
        bool drawn = true;
        const QImage image = drawnFromCache(glyphs, text, -1, drawn);
        QVERIFY(!drawn);
        QCOMPARE(image, canvas()); // nothing drawn
    }
}

QTEST_MAIN(TestGlyphCache)
#include "tst_glyphcache.moc"
