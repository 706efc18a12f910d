/*
 * Draws a link-like button whose title and underline colours follow the pointer. The hover flag
 * and the base class's pressed state give currentState, which picks the title colour in
 * paintEvent. The setters only store values and ask for a repaint or a new layout.
 */
#include "libs/QZCustomUI/QZUnderlinedButton.h"

#include <QPainter>

#include <algorithm>

QZUnderlinedButton::QZUnderlinedButton(QWidget *parent)
    : QAbstractButton(parent)
{
    m_titleColors[Normal] = QColor(61, 208, 238);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    setFont(titleFont);
}

void QZUnderlinedButton::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
}

void QZUnderlinedButton::setTitleColor(const QColor &color, int state)
{
    // States outside 0 to 2 are clamped, so 5 sets the colour of state 2.
    m_titleColors[std::clamp(state, 0, 2)] = color;
    update();
}

QColor QZUnderlinedButton::titleColor(int state) const
{
    const QColor &own = m_titleColors[std::clamp(state, 0, 2)];
    // A colour that was never set is invalid and falls back to Normal, which the constructor
    // fills.
    return own.isValid() ? own : m_titleColors[Normal];
}

void QZUnderlinedButton::setUnderlineColor(const QColor &color)
{
    m_underlineColor = color;
    update();
}

int QZUnderlinedButton::currentState() const
{
    // Pressed wins over hovered, since the pointer is normally over the button during a press.
    return isDown() ? Down : m_hovered ? Hover : Normal;
}

QSize QZUnderlinedButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 2);
}

void QZUnderlinedButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QZUnderlinedButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QZUnderlinedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QColor title = titleColor(currentState());
    const QFontMetrics metrics(font());
    const QRect textRect = metrics.boundingRect(rect(), Qt::AlignCenter, text());
    painter.setPen(title);
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The baseline is the text's top plus the ascent, and the underline sits below it: top 10,
    // ascent 12 and offset 1 give y = 23.
    const int y = textRect.top() + metrics.ascent() + metrics.underlinePos();
    // Without its own colour the line follows the title through its states.
    painter.setPen(QPen(m_underlineColor.isValid() ? m_underlineColor : title, 1));
    painter.drawLine(textRect.left(), y, textRect.right(), y);
}
