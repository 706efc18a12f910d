/*
 * Paints a bare scroll-bar knob in place of the style's own drawing, while QScrollBar keeps the
 * range, dragging and events. The enter and leave handlers and setKnobColor change state and ask
 * for a repaint, and paintEvent reads that state to choose the colour.
 */
#include "libs/QZCustomUI/QZScroller.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

constexpr int kThickness = 8;

} // namespace

QZScroller::QZScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{ }

QSize QZScroller::sizeHint() const
{
    const QSize base = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(kThickness, base.height())
                                         : QSize(base.width(), kThickness);
}

void QZScroller::setKnobColor(const QColor &color)
{
    m_knobColor = color;
    update();
}

void QZScroller::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void QZScroller::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}

void QZScroller::paintEvent(QPaintEvent *)
{
    // With an empty range there is nothing to scroll, so no knob is drawn.
    if (maximum() <= minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect knob
        = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // Two pixels come off each long side: a knob 8 wide is drawn 4 wide, and its radius of 2 makes
    // the ends half circles.
    knob = orientation() == Qt::Vertical ? knob.adjusted(2, 0, -2, 0) : knob.adjusted(0, 2, 0, -2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_hovered || isSliderDown() ? m_knobColor.lighter(125) : m_knobColor);
    const qreal radius = (orientation() == Qt::Vertical ? knob.width() : knob.height()) / 2.0;
    painter.drawRoundedRect(QRectF(knob), radius, radius);
}
