#include "libs/QZCustomUI/QZCustomWindow.h"

#include "libs/QZCustomUI/QZWinButton.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/X11WindowStack.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <algorithm>

QZCustomWindow::QZCustomWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // Qt::Window rather than a dialog or tool type: those get a transient-for hint, and window
    // managers then keep them above every window of the application whatever their level
    setAttribute(Qt::WA_TranslucentBackground);
    QZWindowLevelRegistry::shared().setLevel(this, QZWindowLevelRegistry::kNormalWindowLevel);
}

QZCustomWindow::~QZCustomWindow() = default;

void QZCustomWindow::setCloseButton(QZWinButton *button)
{
    m_closeButton = button;
}

void QZCustomWindow::setMinButton(QZWinButton *button)
{
    m_minButton = button;
}

void QZCustomWindow::setIsWinBtnHover(bool hover)
{
    m_winButtonHover = hover;
    for (QZWinButton *button : { m_closeButton.data(), m_minButton.data() }) {
        if (!button)
            continue;
        if (hover)
            button->needDisplayHover();
        else
            button->needDisplayNormal();
    }
}

void QZCustomWindow::setLevel(qint64 level)
{
    QZWindowLevelRegistry::shared().setLevel(this, level);
}

qint64 QZCustomWindow::level() const
{
    return QZWindowLevelRegistry::shared().level(this);
}

void QZCustomWindow::setCornerRadius(qreal radius)
{
    m_cornerRadius = std::max<qreal>(0, radius);
    updateShape();
    update();
}

void QZCustomWindow::addChildWindow(QWidget *child)
{
    QZWindowLevelRegistry::shared().addChildWindow(this, child);
}

void QZCustomWindow::removeChildWindow(QWidget *child)
{
    QZWindowLevelRegistry::shared().removeChildWindow(this, child);
}

void QZCustomWindow::orderFront()
{
    show();
    QZWindowLevelRegistry::shared().orderFront(this);
}

void QZCustomWindow::makeKeyAndOrderFront()
{
    orderFront();
    if (canBecomeKeyWindow())
        activateWindow();
}

void QZCustomWindow::orderOut()
{
    hide();
}

void QZCustomWindow::orderWindowAbove(QWidget *other)
{
    QZWindowLevelRegistry::shared().orderWindowAbove(this, other);
}

bool QZCustomWindow::isShapedWindow() const
{
    return X11WindowStack::available() && !X11WindowStack::compositorRunning();
}

void QZCustomWindow::updateShape()
{
    if (!isShapedWindow() || m_cornerRadius <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void QZCustomWindow::showEvent(QShowEvent *event)
{
    if (!canBecomeKeyWindow())
        setAttribute(Qt::WA_ShowWithoutActivating);
    updateShape();
    QWidget::showEvent(event);
}

void QZCustomWindow::resizeEvent(QResizeEvent *event)
{
    updateShape();
    QWidget::resizeEvent(event);
}

void QZCustomWindow::mousePressEvent(QMouseEvent *event)
{
    if (!m_movable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A click is not a move: asked for at the press, the window manager's move could begin
    // after a quick click had already been released, and then it held the pointer and the
    // keyboard (the window followed the pointer, and no hot key came through) until the next
    // click. The move starts once the pressed pointer has been dragged.
    m_pressedAt = event->globalPosition().toPoint();
}

void QZCustomWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedAt && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = event->globalPosition().toPoint();
        if ((at - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        const QPoint pressedAt = *m_pressedAt;
        m_pressedAt.reset();
        // the window manager moves the frame where one runs; by hand elsewhere
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        m_dragging = true;
        m_dragOffset = pressedAt - pos();
    }
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void QZCustomWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressedAt.reset();
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void QZCustomWindow::closeEvent(QCloseEvent *event)
{
    // a close asked for by the window manager goes the way of the close button, so that the
    // window's owner (a modal run, a countdown) hears of it
    if (event->spontaneous() && m_closeButton && m_closeButton->hasAction()) {
        event->ignore();
        m_closeButton->click();
        return;
    }
    QWidget::closeEvent(event);
}
