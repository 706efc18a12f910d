#include "settings/MouseClickColorDrawView.h"

#include <QPainter>
#include <QPainterPath>

MouseClickColorDrawView::MouseClickColorDrawView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MouseClickColorDrawView::setColor(const QColor &color)
{
    _color = color;
    update();
}

void MouseClickColorDrawView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!_color.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // half the line width in from the bounds, so that the ring's outer edge touches them
    const QRectF ring(1.5, 1.5, width() - 3.0, height() - 3.0);
    QPen pen(_color, 3.0);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
}
