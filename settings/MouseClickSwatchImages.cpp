/*
 * Paints the swatch images on transparent pixmaps of one logical size, so that they can be stacked
 * as layers with their middles aligned. Each function starts from blank(), and the shapes are
 * placed with centred().
 */
#include "settings/MouseClickSwatchImages.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>

namespace {

// A swatch is as big as a check-box row is high, so that the four sit in one row of the page.
constexpr int kSwatchSide = 26;
constexpr int kDotSide = 16;

QPixmap blank()
{
    // Without an application the ratio is 1. At a ratio of 2 the pixmap has 52 by 52 pixels, but
    // once the ratio is set on it, painters still work in 26 by 26 units.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap image(QSize(kSwatchSide, kSwatchSide) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The square of the given side in the middle of the swatch: a side of 16 starts at (26 - 16) / 2 =
// 5 and ends at 21.
QRectF centred(qreal side)
{
    const qreal at = (kSwatchSide - side) / 2.0;
    return QRectF(at, at, side, side);
}

} // namespace

namespace MouseClickSwatchImages {

QPixmap colorDot(const QColor &color)
{
    QPixmap image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centred(kDotSide));
    return image;
}

QPixmap selectionMark()
{
    QPixmap image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(238, 238, 238), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The square runs from 1 to 25, and half the pen's width, 0.75, falls outside it, so the line
    // is not cut off at the edge.
    painter.drawRoundedRect(centred(kSwatchSide - 2), 4, 4);
    return image;
}

QPixmap customIcon(const QColor &tint)
{
    QPixmap image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tint, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centred(kDotSide));
    // a plus: a colour still to be chosen
    const qreal middle = kSwatchSide / 2.0;
    // A quarter of the ring's width: 4, so each line runs from 9 to 17, well inside the ring from
    // 5 to 21.
    const qreal arm = kDotSide / 4.0;
    painter.drawLine(QPointF(middle - arm, middle), QPointF(middle + arm, middle));
    painter.drawLine(QPointF(middle, middle - arm), QPointF(middle, middle + arm));
    return image;
}

QPixmap emptyLayer()
{
    return blank();
}

} // namespace MouseClickSwatchImages
