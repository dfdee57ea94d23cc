#include "pagescrollarea.h"

#include <QEvent>

PageScrollArea::PageScrollArea(QWidget *page, QWidget *parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("pageScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(page);
}

// A page whose hints change (style sheet, texts) lays itself out again; the
// area alone knows the size the page should get for them.
bool PageScrollArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        refit();
    return QScrollArea::eventFilter(watched, event);
}

// Hints that changed while the area was hidden posted no request.
void PageScrollArea::showEvent(QShowEvent *event) {
    QScrollArea::showEvent(event);
    refit();
}

void PageScrollArea::refit() {
    setWidgetResizable(true); // sizes the page again from its current hints
}
