#include "logscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

LogScrollBar::LogScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent) {}

bool LogScrollBar::Look::operator==(const Look &other) const {
    return handle == other.handle && empty == other.empty && atStart == other.atStart &&
           atEnd == other.atEnd;
}

LogScrollBar::Look LogScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        minimum() == maximum(), value() == minimum(), value() == maximum()};
}

// Range and value change one after the other (a following log sets the range,
// then the value at its end): the look is compared once both have changed.
void LogScrollBar::sliderChange(SliderChange) {
    if (checkPending)
        return;
    checkPending = true;
    QMetaObject::invokeMethod(this, &LogScrollBar::repaintIfChanged, Qt::QueuedConnection);
}

void LogScrollBar::repaintIfChanged() {
    checkPending = false;
    if (!everPainted || !(look() == painted))
        update();
}

void LogScrollBar::paintEvent(QPaintEvent *event) {
    painted = look();
    everPainted = true;
    QScrollBar::paintEvent(event);
}
