/*
 * Keeps a row's selection flag and text colour in step, and paints into the rect the caller
 * passes; the stored frame takes no part in the drawing.
 */
#include "schedule/QZScheduleTaskTableRowView.h"

#include "libs/QZCustomUI/QZDarkStyle.h"

#include <QPainter>

QZScheduleTaskTableRowView::QZScheduleTaskTableRowView(const QRect &frame)
    : m_frame(frame)
    , m_textColor(170, 170, 170)
{ }

QColor QZScheduleTaskTableRowView::separatorColor()
{
    QColor colour(85, 85, 85);
    colour.setAlphaF(0.7f);
    return colour;
}

void QZScheduleTaskTableRowView::setSelected(bool selected)
{
    m_selected = selected;
    m_textColor = selected ? QZDarkStyle::accent() : QColor(170, 170, 170);
}

void QZScheduleTaskTableRowView::drawSelectionInRect(QPainter *painter, const QRect &rect) const
{
    painter->fillRect(rect, m_selected ? selectedColor() : unselectedColor());
}

void QZScheduleTaskTableRowView::drawRect(QPainter *painter, const QRect &rect) const
{
    // bottom() is top + height - 1, so the line stays inside the row: top 80 and height 40 put it
    // at y 119.
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), separatorColor());
}
