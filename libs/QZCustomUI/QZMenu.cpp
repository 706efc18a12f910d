/*
 * Measures a menu's rows, places the panel and shows it in a pop-up window. Row heights and title
 * positions feed menuSize() and rowRect(), and indexAt() searches those same rectangles, so hit
 * testing follows the layout. The pop calls work out an origin from a view or the pointer, shift
 * it onto the screen and end in popMenuAtPoint(). Nothing is cached: each call measures the
 * current items, font and images again.
 */
#include "libs/QZCustomUI/QZMenu.h"

#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZMenuView.h"
#include "libs/QZCustomUI/QZMenuWindow.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kVerticalPadding = 6;
constexpr int kHorizontalPadding = 12;
constexpr int kMinimumWidth = 100;
constexpr int kMarkGap = 10;
constexpr int kSubMenuArrowWidth = 8;

} // namespace

std::shared_ptr<QZMenu> QZMenu::NewMenu()
{
    // The menu must be owned by a shared_ptr from the start, because shared_from_this() is used
    // whenever a view is made.
    return std::shared_ptr<QZMenu>(new QZMenu);
}

QZMenu::QZMenu()
{
    m_itemFont.setPixelSize(13);
}

// A shown menu is held by its view, so a menu only goes while its window is being destroyed.
QZMenu::~QZMenu() = default;

void QZMenu::addItem(const std::shared_ptr<QZMenuItem> &item)
{
    if (!item)
        return;
    // A weak link back: the menu owns its items, so an owning pointer here would keep both alive
    // for good.
    item->m_superMenu = this;
    m_items.append(item);
}

int QZMenu::rowHeightOf(const QZMenuItem &item) const
{
    if (item.kind() == QZMenuItem::Kind::Separator) {
        const auto &separator = static_cast<const QZMenuSeparatorItem &>(item);
        // Leaves 8 pixels around the line and is never below 9: a line of 1 gives 9, one of 2.5
        // gives 3 + 8 = 11.
        return std::max(9, int(std::ceil(separator.lineWidth())) + 8);
    }
    return std::max(1, int(std::lround(m_rowHeight)));
}

qreal QZMenu::titleX(const QZMenuItem &item) const
{
    qreal x = kHorizontalPadding;
    // Only a normal item with an icon moves its title: a 16 pixel icon with the default offset of
    // 8 gives 12 + 16 + 8 = 36.
    if (item.kind() == QZMenuItem::Kind::Normal && !item.icon().isNull())
        x += item.icon().deviceIndependentSize().width() + m_iconTitleOffset;
    // A negative offset can't pull the title into the left padding.
    return std::max<qreal>(kHorizontalPadding, x);
}

// The width is that of the widest row, at least kMinimumWidth; the height is the sum of all rows
// and both paddings. Two rows of 32 give 6 + 64 + 6 = 76.
QSize QZMenu::menuSize() const
{
    const QFontMetrics metrics(m_itemFont);
    qreal width = kMinimumWidth;
    int height = 2 * kVerticalPadding;
    for (const auto &item : m_items) {
        height += rowHeightOf(*item);
        if (item->kind() == QZMenuItem::Kind::Separator)
            continue;
        qreal row = titleX(*item) + metrics.horizontalAdvance(item->title()) + kHorizontalPadding;
        // Room for the mark is kept whether or not the item is selected now, so selecting it
        // doesn't change the menu's width.
        if (item->selectionEnable() && !m_selectImage.isNull())
            row += m_selectImage.deviceIndependentSize().width() + kMarkGap;
        // An indicator image takes the place of the sub-menu arrow, so only one of them is
        // counted.
        if (!item->indicatorImage().isNull())
            row += item->indicatorImage().deviceIndependentSize().width() + kMarkGap;
        else if (item->subMenu())
            row += kSubMenuArrowWidth + kMarkGap;
        width = std::max(width, row);
    }
    return QSize(int(std::ceil(width)), height);
}

QRect QZMenu::rowRect(int index) const
{
    if (index < 0 || index >= m_items.size())
        return QRect();
    // Rows are stacked below the top padding: with rows of 32, index 2 starts at 6 + 64 = 70. Each
    // spans the full menu width.
    int y = kVerticalPadding;
    for (int i = 0; i < index; ++i)
        y += rowHeightOf(*m_items.at(i));
    return QRect(0, y, menuSize().width(), rowHeightOf(*m_items.at(index)));
}

// Gives -1 over the top and bottom padding or outside the menu. Separators are found like other
// rows, so a caller has to check whether the item can be chosen.
int QZMenu::indexAt(const QPoint &point) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (rowRect(i).contains(point))
            return i;
    }
    return -1;
}

QWidget *QZMenu::newMenuView()
{
    return new QZMenuView(shared_from_this());
}

QPoint QZMenu::keptOnScreen(const QPoint &origin, const QSize &size, const QPoint &probe) const
{
    // The probe, not the origin, picks the screen, since the origin may already lie outside the
    // screen the view is on.
    QScreen *screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return origin;
    const QRect room = screen->availableGeometry();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow. A menu larger than the screen therefore starts at its left or top edge.
    return QPoint(
        std::clamp(origin.x(), room.left(), std::max(room.left(), room.right() - size.width())),
        std::clamp(origin.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
}

void QZMenu::popMenuToView_offset_withJoinDirection_alignment(
    QWidget *view, const QPointF &offset, int joinDirection, int alignment)
{
    if (!view)
        return;
    const QRect anchor(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QSize size = menuSize();
    const int dx = int(std::lround(offset.x()));
    const int dy = int(std::lround(offset.y()));
    // Start of the menu along the joined edge. For a view from 50 with length 100 and a menu of
    // 160: leading 50, centre 50 - 30 = 20, trailing 50 + 100 - 160 = -10. An unknown alignment
    // counts as leading.
    const auto along = [&](int start, int length, int own) {
        switch (alignment) {
        case AlignCenter:
            return start + (length - own) / 2;
        case AlignTrailing:
            return start + length - own;
        default:
            return start;
        }
    };
    QPoint origin;
    switch (joinDirection) {
    case JoinAbove:
        // The gap is subtracted here and for a left join, so that a positive offset moves the menu
        // away from the view on every side.
        origin = QPoint(along(anchor.left(), anchor.width(), size.width()) + dx,
            anchor.top() - size.height() - dy);
        break;
    case JoinLeft:
        origin = QPoint(anchor.left() - size.width() - dx,
            along(anchor.top(), anchor.height(), size.height()) + dy);
        break;
    case JoinRight:
        // QRect::right() is the last pixel inside the view, hence the 1 to start just outside it;
        // bottom() below works the same way.
        origin = QPoint(
            anchor.right() + 1 + dx, along(anchor.top(), anchor.height(), size.height()) + dy);
        break;
    // Joins below, also for a direction that is not in the enum.
    default:
        origin = QPoint(
            along(anchor.left(), anchor.width(), size.width()) + dx, anchor.bottom() + 1 + dy);
        break;
    }
    // Near a screen edge the shift may lay the menu over the view; it doesn't flip to the other
    // side.
    popMenuAtPoint(keptOnScreen(origin, size, anchor.center()));
}

void QZMenu::popMenuToView_offset_withJoinDirection(
    QWidget *view, const QPointF &offset, int joinDirection)
{
    popMenuToView_offset_withJoinDirection_alignment(view, offset, joinDirection, AlignLeading);
}

void QZMenu::popMenuToMouseLocation()
{
    const QPoint pointer = QCursor::pos();
    popMenuAtPoint(keptOnScreen(pointer, menuSize(), pointer));
}

void QZMenu::popMenuAtPoint(const QPoint &globalPoint)
{
    // One window per menu: popping a menu that is already shown moves it to the new place with a
    // fresh view.
    closeMenu();
    auto *window = new QZMenuWindow(new QZMenuView(shared_from_this()));
    m_window = window;
    window->move(globalPoint);
    window->show();
}

void QZMenu::closeMenu()
{
    if (m_window)
        m_window->close();
    // menuWindow() answers null from here on, even if the closed window object still exists for a
    // while.
    m_window = nullptr;
}
