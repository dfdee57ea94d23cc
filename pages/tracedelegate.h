// Draws the cells of the CAN log's tables: one line of coloured text, clipped
// to its cell, the last column's elided. The style's item drawing lays each
// cell out twice (to elide, then to draw) and asks the model for a dozen
// roles; at a full bus that is most of the page's cost. Here each text is
// drawn from glyphs looked up once.
#pragma once

#include "glyphcache.h"

#include <QStyledItemDelegate>

class TraceDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    mutable GlyphCache glyphs; // of the font last drawn with
};
