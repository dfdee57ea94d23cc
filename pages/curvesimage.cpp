#include "curvesimage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QWidget>

#include "uicolors.h"

namespace {

constexpr int kTitleHeight = 48;

} // namespace

QImage CurvesImage::render(QWidget *chart, const QString &title, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(UiColors::kPageBackground));
    QPainter painter(&image);

    QFont font = chart->font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(UiColors::kTitleText));
    painter.drawText(QRect(24, 0, size.width() - 48, kTitleHeight),
                     Qt::AlignVCenter | Qt::AlignLeft, title);

    // Resized and laid out synchronously, drawn, and given its size back
    // before the event loop could show it at the other size.
    const QSize onScreen = chart->size();
    chart->resize(size.width(), size.height() - kTitleHeight);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    chart->render(&painter, QPoint(0, kTitleHeight), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    chart->resize(onScreen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return image;
}
