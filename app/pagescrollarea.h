// One page of the page stack: below the page's minimum it scrolls instead of
// squeezing the page's widgets. Scroll areas inside the page scroll only
// down: they are kept as wide as their content, so that a column never hides
// part of itself beside the rest of the page; the page scrolls sideways.
#pragma once

#include <QList>
#include <QScrollArea>

class PageScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit PageScrollArea(QWidget *page, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refit();
    static void fitInner(QScrollArea *inner);

    QList<QScrollArea *> innerAreas;
};
