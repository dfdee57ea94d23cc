// One page of the page stack: below the page's minimum it scrolls instead of
// squeezing the page's widgets.
#pragma once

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
};
