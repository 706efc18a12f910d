/*
 * Paints one rounded rectangle in a single colour, with an outline on request. Each setter stores
 * its value and schedules a repaint, and paintEvent() builds one path that serves both the fill
 * and the border.
 */
#include "libs/QZCustomUI/QZColorView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QZColorView::QZColorView(QWidget *parent)
    : QWidget(parent)
{ }

void QZColorView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void QZColorView::setRadius(qreal radius)
{
    m_radius = std::max<qreal>(0, radius);
    update();
}

void QZColorView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void QZColorView::setBorderLineWidth(qreal width)
{
    m_borderWidth = std::max<qreal>(0, width);
    update();
}

void QZColorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, m_radius > 0);
    // A pen straddles its path, so the path moves in by half the border: a width of 2 insets by 1,
    // and the outline stays whole inside the widget.
    const qreal inset = m_borderWidth / 2;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(area, m_radius, m_radius);
    painter.fillPath(path, m_backgroundColor);
    if (m_borderWidth > 0) {
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        painter.drawPath(path);
    }
}
