#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The look of one row of the task table: its fill (lighter blue-grey while selected), the
// colour its cells' texts take, and the thin line along its bottom edge. Main thread.
class QZScheduleTaskTableRowView
{
public:
    explicit QZScheduleTaskTableRowView(const QRect &frame);

    static QColor selectedColor() { return QColor(52, 63, 72); }
    static QColor unselectedColor() { return QColor(51, 51, 51); }
    static QColor separatorColor();

    QRect frame() const { return m_frame; }
    bool isSelected() const { return m_selected; }
    // The cells' texts turn to the accent colour while selected, back to grey when not.
    void setSelected(bool selected);
    QColor textColor() const { return m_textColor; }

    // Fills the row's bounds (rect) with the colour of its selection state.
    void drawSelectionInRect(QPainter *painter, const QRect &rect) const;
    // The line one point high across the row's whole width at its bottom (rect: the row).
    void drawRect(QPainter *painter, const QRect &rect) const;

private:
    QRect m_frame;
    bool m_selected = false;
    QColor m_textColor;
};
