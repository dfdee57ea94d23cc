#include "tracedelegate.h"

#include <QColor>
#include <QPainter>

namespace {

constexpr int kPadding = 6;

} // namespace

void TraceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const {
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(option.font);
    const QRect cell = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    painter->save();
    painter->setClipRect(cell);
    painter->setFont(option.font);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const int baseline = cell.top() + (cell.height() - metrics.height()) / 2 + metrics.ascent();
    // The other columns fit their widest text; the last one takes what is left.
    const bool last = index.column() == index.model()->columnCount(index.parent()) - 1;
    if (glyphs.font() != option.font)
        glyphs = GlyphCache(option.font);
    // Without shaping, every text on the one baseline; the style draws what
    // the cache cannot.
    if (!glyphs.draw(*painter, QPoint(cell.left(), baseline), text, last ? cell.width() : -1))
        painter->drawText(QPoint(cell.left(), baseline),
                          last ? metrics.elidedText(text, Qt::ElideRight, cell.width()) : text);
    painter->restore();
}
