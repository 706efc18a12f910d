#pragma once

#include "libs/QZCustomUI/QZMenuItem.h"

// A thin line between groups of rows; never chosen. Lives on the main thread.
class QZMenuSeparatorItem : public QZMenuItem
{
public:
    static std::shared_ptr<QZMenuSeparatorItem> SeparatorItem();

    void setLineWidth(qreal width) { m_lineWidth = width; }
    qreal lineWidth() const { return m_lineWidth; }
    void setColor(const QColor &color) { m_color = color; }
    QColor color() const { return m_color; }

private:
    QZMenuSeparatorItem();

    qreal m_lineWidth = 1;
    QColor m_color = QColor(65, 65, 65);
};
