/*
 * Draws a round window button and runs a replaceable action when it is clicked. The pointer's
 * hover and the look forced by an owner are stored apart and merged when the look is asked for.
 * Clicks come through the base class's signal and reach the action only after a check that its
 * target still lives.
 */
#include "libs/QZCustomUI/QZWinButton.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kButtonSize = 14;

} // namespace

QZWinButton *QZWinButton::winCloseButton()
{
    return new QZWinButton(Kind::Close);
}

QZWinButton *QZWinButton::winMinButton()
{
    return new QZWinButton(Kind::Minimize);
}

QZWinButton::QZWinButton(Kind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setFixedSize(kButtonSize, kButtonSize);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { runAction(); });
}

void QZWinButton::setAction(QObject *target, std::function<void()> action)
{
    // A cleared QPointer reads the same as one never set, so this flag tells a target that has
    // died, which blocks the action, from no target at all, which lets it run.
    m_hasTarget = target != nullptr;
    m_target = target;
    m_action = std::move(action);
}

bool QZWinButton::hasAction() const
{
    return bool(m_action);
}

void QZWinButton::runAction()
{
    if (!m_action || (m_hasTarget && !m_target))
        return;
    // the action may replace itself (a view retargeting the button); run a copy
    const auto action = m_action;
    action();
}

void QZWinButton::needDisplayNormal()
{
    m_forcedLook = Look::Normal;
    update();
}

void QZWinButton::needDisplayHover()
{
    m_forcedLook = Look::Hover;
    update();
}

void QZWinButton::needDisplayDown()
{
    m_forcedLook = Look::Down;
    update();
}

QZWinButton::Look QZWinButton::look() const
{
    // The stronger look wins: a real press shows Down whatever is forced, and a forced Normal does
    // not hide a real hover.
    if (isDown() || m_forcedLook == Look::Down)
        return Look::Down;
    if (m_hovered || m_forcedLook == Look::Hover)
        return Look::Hover;
    return Look::Normal;
}

QSize QZWinButton::sizeHint() const
{
    return QSize(kButtonSize, kButtonSize);
}

void QZWinButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QZWinButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QZWinButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the outline inside the widget: a width of 14 gives a circle 13
    // across, centred at 7.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_kind == Kind::Close ? QColor(255, 95, 87) : QColor(254, 188, 46);
    const Look current = look();
    if (current == Look::Down)
        fill = fill.darker(125);
    painter.setPen(QPen(fill.darker(115), 0.5));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (current == Look::Normal)
        return;
    // the sign, in the dark red or brown of the button's own colour
    painter.setPen(QPen(m_kind == Kind::Close ? QColor(77, 0, 0) : QColor(100, 60, 0), 1.2,
        Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    // Half the extent of the sign: 14 * 0.22 = 3.08, so the cross spans about 6.2 and the bar, 1.2
    // times as long, about 7.4.
    const qreal d = width() * 0.22;
    if (m_kind == Kind::Close) {
        painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        painter.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
    } else {
        painter.drawLine(QPointF(c.x() - d * 1.2, c.y()), QPointF(c.x() + d * 1.2, c.y()));
    }
}
