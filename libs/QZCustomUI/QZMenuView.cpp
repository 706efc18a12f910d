/*
 * Draws a menu's rows and turns pointer and key events into a highlighted row, an open sub-menu or
 * a choice. Pointer moves and the up and down keys go through setHighlighted, which repaints and
 * opens or closes sub-menus; releases and Return go through chooseRow. Views of nested menus point
 * at each other, parent to child and back, so closing can start at the top and a move over the
 * parent can be handed up. Painting and hit testing both take row positions from the menu.
 */
#include "libs/QZCustomUI/QZMenuView.h"

#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZMenuWindow.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Space left of the icons and right of the marks. Separators use half of it, so their line starts
// at 6.
constexpr int kHorizontalPadding = 12;
constexpr int kMarkGap = 10;
// A pointer that travels this far with the button held is choosing, not finishing a click.
constexpr int kDragDistance = 4;

} // namespace

QZMenuView::QZMenuView(std::shared_ptr<QZMenu> menu, QWidget *parent)
    : QWidget(parent)
    , m_menu(std::move(menu))
    , m_openedAt(QCursor::pos())
{
    // Without tracking, moves would arrive only while a button is held and rows would not light up
    // on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

QZMenuView::~QZMenuView()
{
    // A sub-menu sits in its own top-level window, not a child of this one, so it has to be closed
    // explicitly.
    closeSubMenu();
}

QSize QZMenuView::sizeHint() const
{
    return m_menu ? m_menu->menuSize() : QSize();
}

// Steps over separators and disabled rows. At either end it returns from unchanged, so the
// highlight stops there and does not wrap; from -1 with step 1 the search begins at row 0.
int QZMenuView::nextChoosable(int from, int step) const
{
    const auto items = m_menu->items();
    for (int i = from + step; i >= 0 && i < items.size(); i += step) {
        const auto &item = items.at(i);
        if (item->kind() != QZMenuItem::Kind::Separator && item->isEnabled())
            return i;
    }
    return from;
}

void QZMenuView::setHighlighted(int index)
{
    // Moves within one row end here and do not repaint or reopen anything.
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    update();
    // Only a sub-menu belonging to another row closes; this must come before openSubMenu, which
    // does nothing while one is open.
    if (index != m_subMenuRow)
        closeSubMenu();
    const auto items = m_menu->items();
    if (index >= 0 && index < items.size() && items.at(index)->subMenu()
        && items.at(index)->isEnabled())
        openSubMenu(index);
}

void QZMenuView::openSubMenu(int index)
{
    const auto items = m_menu->items();
    const std::shared_ptr<QZMenu> sub = items.at(index)->subMenu();
    if (!sub || m_subView)
        return;
    const QRect row = m_menu->rowRect(index);
    // The global point at this view's right edge, level with the top of the row.
    sub->popMenuAtPoint(mapToGlobal(QPoint(width(), row.top())));
    auto *subWindow = static_cast<QZMenuWindow *>(sub->menuWindow());
    if (!subWindow)
        return;
    m_subView = subWindow->view();
    m_subView->m_parentView = this;
    m_subMenuRow = index;
}

// Closes the deepest level first: the sub-view shuts its own sub-menu before its window is closed.
void QZMenuView::closeSubMenu()
{
    if (m_subView) {
        m_subView->closeSubMenu();
        if (QWidget *w = m_subView->window())
            w->close();
    }
    m_subView = nullptr;
    m_subMenuRow = -1;
}

// Climbs to the first menu and closes everything below it, then its window. A top view that is its
// own window is left open.
void QZMenuView::closeChain()
{
    QZMenuView *top = this;
    while (top->m_parentView)
        top = top->m_parentView.data();
    top->closeSubMenu();
    if (QWidget *w = top->window(); w && w != top)
        w->close();
}

void QZMenuView::chooseRow(int index)
{
    const auto items = m_menu->items();
    if (m_chosen || index < 0 || index >= items.size() || !items.at(index)->isChoosable())
        return;
    // Set before closing starts, so a further release or Return cannot run an action a second
    // time.
    m_chosen = true;
    // the menu goes first, then the action runs, as on the desktop the system was made for
    const std::shared_ptr<QZMenuItem> item = items.at(index);
    // These two pointers hold the item and its menu until the action has returned, even if closing
    // the windows releases the views' hold on them.
    const std::shared_ptr<QZMenu> keep = m_menu;
    closeChain();
    item->performAction();
}

// Takes a global point so that the parent view can map the same point into its own coordinates.
void QZMenuView::pointerMovedTo(const QPoint &globalPoint)
{
    const QPoint local = mapFromGlobal(globalPoint);
    if (rect().contains(local)) {
        const int index = m_menu->indexAt(local);
        const auto items = m_menu->items();
        const bool usable = index >= 0 && items.at(index)->kind() != QZMenuItem::Kind::Separator
            && items.at(index)->isEnabled();
        // Over a separator, a disabled row or no row the highlight is cleared, which also closes
        // an open sub-menu.
        setHighlighted(usable ? index : -1);
        return;
    }
    // pointer events go to the newest pop-up; a pointer back over the menu that opened this
    // one belongs to that menu
    if (m_parentView) {
        const QPoint parentLocal = m_parentView->mapFromGlobal(globalPoint);
        if (m_parentView->rect().contains(parentLocal))
            m_parentView->pointerMovedTo(globalPoint);
    }
}

void QZMenuView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    // The distance is horizontal plus vertical travel: from (100, 100) to (103, 102) is 3 + 2 = 5,
    // more than 4, so it counts as a drag.
    if ((global - m_openedAt).manhattanLength() > kDragDistance
        && (event->buttons() & Qt::LeftButton))
        m_dragged = true;
    pointerMovedTo(global);
}

void QZMenuView::mousePressEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint())) {
        // The base class ignores the press, which lets it travel on to the pop-up window.
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
}

void QZMenuView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint local = event->position().toPoint();
    if (!rect().contains(local)) {
        // A drag can end over the menu that opened this one. The parent got no press or drag of
        // its own, so this view's flags decide and the parent chooses the row.
        if (m_parentView) {
            const QPoint global = event->globalPosition().toPoint();
            const QPoint parentLocal = m_parentView->mapFromGlobal(global);
            if (m_parentView->rect().contains(parentLocal) && (m_pressed || m_dragged))
                m_parentView->chooseRow(m_parentView->m_menu->indexAt(parentLocal));
        }
        return;
    }
    if (!m_pressed && !m_dragged)
        return;
    m_pressed = false;
    chooseRow(m_menu->indexAt(local));
}

void QZMenuView::leaveEvent(QEvent *event)
{
    // With a sub-menu open its row stays lit, since the pointer leaves this view on its way there.
    if (!m_subView)
        setHighlighted(-1);
    QWidget::leaveEvent(event);
}

void QZMenuView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        setHighlighted(nextChoosable(m_highlighted, 1));
        break;
    case Qt::Key_Up:
        // With nothing highlighted, Up starts one past the end: in a menu of 5 rows the first one
        // tried is row 4.
        setHighlighted(
            nextChoosable(m_highlighted < 0 ? m_menu->items().size() : m_highlighted, -1));
        break;
    case Qt::Key_Right:
        // The highlight may have opened the sub-menu already; then this call does nothing and only
        // the focus moves.
        if (m_highlighted >= 0)
            openSubMenu(m_highlighted);
        if (m_subView)
            m_subView->setFocus();
        break;
    case Qt::Key_Left:
        if (m_parentView) {
            // Copied first, because closing the sub-menu closes this view's own window and the
            // member should not be relied on afterwards.
            QPointer<QZMenuView> parent = m_parentView;
            parent->closeSubMenu();
            if (parent)
                parent->setFocus();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        chooseRow(m_highlighted);
        break;
    case Qt::Key_Escape:
        if (QWidget *w = window(); w && w != this)
            w->close();
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

void QZMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), m_menu->radius(), m_menu->radius());
    painter.fillPath(panel, m_menu->backgroundColor());
    painter.setFont(m_menu->itemFont());

    const auto items = m_menu->items();
    for (int i = 0; i < items.size(); ++i) {
        const QZMenuItem &item = *items.at(i);
        const QRect row = m_menu->rowRect(i);
        if (item.kind() == QZMenuItem::Kind::Separator) {
            // The cast relies on the kind: an item marked Separator must be a QZMenuSeparatorItem.
            const auto &separator = static_cast<const QZMenuSeparatorItem &>(item);
            painter.setPen(QPen(separator.color(), separator.lineWidth()));
            // The half pixel puts a line of width 1 on one pixel row; on a whole coordinate
            // antialiasing would spread it over two.
            const qreal y = row.center().y() + 0.5;
            painter.drawLine(QPointF(kHorizontalPadding / 2.0, y),
                QPointF(width() - kHorizontalPadding / 2.0, y));
            continue;
        }
        const bool hovered = i == m_highlighted && item.isEnabled();
        if (!item.isEnabled())
            painter.setOpacity(0.4);
        if (item.kind() == QZMenuItem::Kind::Normal) {
            const QPixmap icon
                = hovered && !item.hoverIcon().isNull() ? item.hoverIcon() : item.icon();
            if (!icon.isNull()) {
                // Sizes are in logical units: a 32 pixel icon with a device ratio of 2 is drawn 16
                // wide, while the source rectangle stays in pixels.
                const QSizeF size = icon.deviceIndependentSize();
                painter.drawPixmap(QRectF(QPointF(kHorizontalPadding,
                                              row.top() + (row.height() - size.height()) / 2),
                                       size),
                    icon, QRectF(icon.rect()));
            }
        }
        painter.setPen(hovered ? item.titleHoverColor() : item.titleColor());
        const qreal x = m_menu->titleX(item);
        painter.drawText(QRectF(x, row.top(), width() - x, row.height()),
            Qt::AlignVCenter | Qt::AlignLeft, item.title());

        // marks at the right: the indicator (or a sub-menu's arrow), then the selection image
        qreal right = width() - kHorizontalPadding;
        const QPixmap indicator = hovered && !item.indicatorHoverImage().isNull()
            ? item.indicatorHoverImage()
            : item.indicatorImage();
        if (!indicator.isNull()) {
            const QSizeF size = indicator.deviceIndependentSize();
            // The variable right moves leftwards as marks are placed. In a view 200 wide it starts
            // at 188; an indicator 16 wide covers 172 to 188, and the selection image then ends at
            // 162.
            right -= size.width();
            painter.drawPixmap(
                QRectF(QPointF(right, row.top() + (row.height() - size.height()) / 2), size),
                indicator, QRectF(indicator.rect()));
            right -= kMarkGap;
        } else if (item.subMenu()) {
            const qreal cy = row.center().y() + 0.5;
            painter.setPen(QPen(hovered ? item.titleHoverColor() : item.titleColor(), 1.5));
            painter.drawLine(QPointF(right - 6, cy - 4), QPointF(right - 2, cy));
            painter.drawLine(QPointF(right - 2, cy), QPointF(right - 6, cy + 4));
            // Reserves 8 for the arrow plus the gap, so the selection image does not touch it.
            right -= 8 + kMarkGap;
        }
        const QPixmap mark = m_menu->selectImage();
        if (item.selectionEnable() && item.isSelected() && !mark.isNull()) {
            const QSizeF size = mark.deviceIndependentSize();
            painter.drawPixmap(QRectF(QPointF(right - size.width(),
                                          row.top() + (row.height() - size.height()) / 2),
                                   size),
                mark, QRectF(mark.rect()));
        }
        // Undoes the dimming of a disabled row, which would otherwise carry over to the rows after
        // it.
        painter.setOpacity(1.0);
    }
}
