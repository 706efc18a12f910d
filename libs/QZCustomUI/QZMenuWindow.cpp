/*
 * Fits a frameless pop-up around a menu view, then masks it and gives the view the keyboard
 * whenever it is shown.
 */
#include "libs/QZCustomUI/QZMenuWindow.h"

#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuView.h"

#include <QPainterPath>
#include <QRegion>

QZMenuWindow::QZMenuWindow(QZMenuView *view)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_view(view)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // As a child, the view is destroyed together with the window.
    view->setParent(this);
    view->move(0, 0);
    resize(view->sizeHint());
    view->resize(size());
}

void QZMenuWindow::showEvent(QShowEvent *event)
{
    // pop-ups are not composited on every desktop; the shape keeps the corners clear
    if (QZMenu *menu = m_view->menu(); menu && menu->radius() > 0) {
        // A menu with radius 0 skips the mask and stays rectangular.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), menu->radius(), menu->radius());
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    m_view->setFocus();
    QWidget::showEvent(event);
}
