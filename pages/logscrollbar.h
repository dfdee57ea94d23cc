// The frame log's scroll bar. A following log changes its range with every
// refresh, and a QScrollBar repaints on each change; being transparent under
// the style sheet, each repaint also repaints the cards behind it. Thousands
// of lines give a handle of its minimum length at the bottom that does not
// move when lines come and go, so this bar repaints only when what it draws
// changes: the handle's place and length, or whether it can scroll at all.
#pragma once

#include <QRect>
#include <QScrollBar>

class LogScrollBar : public QScrollBar {
    Q_OBJECT

public:
    LogScrollBar(Qt::Orientation orientation, QWidget *parent);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look {
        QRect handle;
        bool empty = false;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look &other) const;
    };
    Look look() const;
    void repaintIfChanged();

    Look painted;
    bool everPainted = false;
    bool checkPending = false;
};
