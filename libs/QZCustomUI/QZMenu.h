#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

class QZMenuItem;

// A pop-up menu of the dark look: a rounded panel of rows (QZMenuItem and its kinds) shown
// in a pop-up window next to a view or at the pointer, or as a view inside a pop-over
// (newMenuView). A menu stays alive while it is shown, whoever else holds it. Lives on the
// main thread.
class QZMenu : public QObject, public std::enable_shared_from_this<QZMenu>
{
public:
    // Where the menu joins the view: 0 above it (its bottom edge at the view's top), 1 below,
    // 2 to its left, 3 to its right.
    enum JoinDirection { JoinAbove = 0, JoinBelow = 1, JoinLeft = 2, JoinRight = 3 };
    // How the menu lines up along the joined edge: 0 the leading edges (left, or top), 1 the
    // centres, 2 the trailing edges (right, or bottom).
    enum Alignment { AlignLeading = 0, AlignCenter = 1, AlignTrailing = 2 };

    static std::shared_ptr<QZMenu> NewMenu();
    ~QZMenu() override;

    void setRadius(qreal radius) { m_radius = radius; }
    qreal radius() const { return m_radius; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setXOffsetBetweenIconTitle(qreal offset) { m_iconTitleOffset = offset; }
    qreal xOffsetBetweenIconTitle() const { return m_iconTitleOffset; }
    void setItemFont(const QFont &font) { m_itemFont = font; }
    QFont itemFont() const { return m_itemFont; }
    void setRowHeight(qreal height) { m_rowHeight = height; }
    qreal rowHeight() const { return m_rowHeight; }
    // Drawn at the right of a selected item that allows selection.
    void setSelectImage(const QPixmap &image) { m_selectImage = image; }
    QPixmap selectImage() const { return m_selectImage; }

    void addItem(const std::shared_ptr<QZMenuItem> &item);
    QList<std::shared_ptr<QZMenuItem>> items() const { return m_items; }

    // The layout, in the menu's own coordinates.
    QSize menuSize() const;
    QRect rowRect(int index) const;
    int indexAt(const QPoint &point) const;
    // The x where a row's title starts.
    qreal titleX(const QZMenuItem &item) const;

    // The pop-up window while the menu is shown by one of the pop calls; nullptr otherwise.
    QWidget *menuWindow() const { return m_window.data(); }
    // A new view of the menu, without a parent, for a pop-over to hold.
    QWidget *newMenuView();

    // Offsets: for a join above or below, y is the gap between menu and view and x moves the
    // menu to the right; for a join left or right, x is the gap and y moves it down.
    void popMenuToView_offset_withJoinDirection_alignment(
        QWidget *view, const QPointF &offset, int joinDirection, int alignment);
    void popMenuToView_offset_withJoinDirection(
        QWidget *view, const QPointF &offset, int joinDirection);
    void popMenuToMouseLocation();
    // The menu's top-left corner at a global point (kept on the screen).
    void popMenuAtPoint(const QPoint &globalPoint);
    void closeMenu();

private:
    QZMenu();
    int rowHeightOf(const QZMenuItem &item) const;
    QPoint keptOnScreen(const QPoint &origin, const QSize &size, const QPoint &probe) const;

    qreal m_radius = 4;
    QColor m_backgroundColor = QColor(41, 41, 41);
    qreal m_iconTitleOffset = 8;
    QFont m_itemFont;
    qreal m_rowHeight = 32;
    QPixmap m_selectImage;
    QList<std::shared_ptr<QZMenuItem>> m_items;
    QPointer<QWidget> m_window;
};
