// The curves as a picture for a report: the chart drawn afresh at a size of
// its own (not the widget's on screen), under a title line.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QWidget;

class CurvesImage {
public:
    static constexpr QSize kDefaultSize{1600, 900};

    // Lays `chart` out at the image's size for the moment of drawing, so its
    // axes and the whole legend are drawn for that size; on screen it keeps its own.
    static QImage render(QWidget *chart, const QString &title, QSize size = kDefaultSize);
};
