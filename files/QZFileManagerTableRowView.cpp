/*
 * Holds the state one row is painted with and fills its background. setSelected changes the flag
 * and the text colour together, so that textColor and drawSelectionInRect agree on whether the row
 * is selected.
 */
#include "files/QZFileManagerTableRowView.h"

#include "files/QZFileManagerTableView.h"

#include <QPainter>

QZFileManagerTableRowView::QZFileManagerTableRowView(const QRect &frame)
    : m_frame(frame)
    , m_textColor(QZFileManagerTableView::cellTextColor())
{ }

void QZFileManagerTableRowView::setSelected(bool selected)
{
    m_selected = selected;
    m_textColor = selected ? QZFileManagerTableView::accentColor()
                           : QZFileManagerTableView::cellTextColor();
}

void QZFileManagerTableRowView::drawSelectionInRect(QPainter *painter, const QRect &rect) const
{
    painter->fillRect(rect, m_selected ? QColor(52, 67, 70) : QColor(51, 51, 51));
}
