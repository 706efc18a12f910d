#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The look of one row of the file table: its selection fill and the colour its cells' texts
// take. Lives on the main thread.
class QZFileManagerTableRowView
{
public:
    explicit QZFileManagerTableRowView(const QRect &frame);

    QRect frame() const { return m_frame; }
    bool isSelected() const { return m_selected; }
    // The cells' texts turn to the accent colour while selected, back to grey when not.
    void setSelected(bool selected);
    QColor textColor() const { return m_textColor; }
    // The row's opacity: below 1 while a deleted row fades out.
    qreal alphaValue() const { return m_alphaValue; }
    void setAlphaValue(qreal alpha) { m_alphaValue = alpha; }

    // Fills the row's bounds: (52, 67, 70) while selected, (51, 51, 51) otherwise.
    void drawSelectionInRect(QPainter *painter, const QRect &rect) const;

private:
    QRect m_frame;
    bool m_selected = false;
    qreal m_alphaValue = 1;
    QColor m_textColor;
};
