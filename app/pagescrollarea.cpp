#include "pagescrollarea.h"

#include <QEvent>
#include <QScrollBar>

PageScrollArea::PageScrollArea(QWidget *page, QWidget *parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("pageScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    for (QScrollArea *inner : page->findChildren<QScrollArea *>()) {
        if (!inner->widget())
            continue;
        inner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        inner->widget()->installEventFilter(this);
        innerAreas << inner;
    }
    setWidget(page);
}

// A page whose hints change (style sheet, texts) lays itself out again; the
// area alone knows the size the page should get for them. The same holds
// for the content of a scroll area inside the page.
bool PageScrollArea::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::LayoutRequest) {
        for (QScrollArea *inner : std::as_const(innerAreas)) {
            if (watched == inner->widget())
                fitInner(inner);
        }
        if (watched == widget())
            refit();
    }
    return QScrollArea::eventFilter(watched, event);
}

// Hints that changed while the area was hidden posted no request.
void PageScrollArea::showEvent(QShowEvent *event) {
    QScrollArea::showEvent(event);
    for (QScrollArea *inner : std::as_const(innerAreas))
        fitInner(inner);
    refit();
}

void PageScrollArea::refit() {
    setWidgetResizable(true); // sizes the page again from its current hints
}

void PageScrollArea::fitInner(QScrollArea *inner) {
    inner->setMinimumWidth(inner->widget()->minimumSizeHint().width() +
                           inner->verticalScrollBar()->sizeHint().width() +
                           2 * inner->frameWidth());
}
