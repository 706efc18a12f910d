#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QZMenu;

// The drawn panel of a QZMenu: rows that light up under the pointer, a sub-menu that opens
// beside its row, and the choice: a release over an enabled row (or Return) closes every
// window of the menu and then runs the row's action once. Keys: up and down move, right opens
// a sub-menu, left and Escape close. Holds its menu while it lives. Lives on the main thread.
class QZMenuView : public QWidget
{
public:
    explicit QZMenuView(std::shared_ptr<QZMenu> menu, QWidget *parent = nullptr);
    ~QZMenuView() override;

    QZMenu *menu() const { return m_menu.get(); }
    int highlightedIndex() const { return m_highlighted; }
    // The view of the sub-menu open beside this one, if any.
    QZMenuView *openSubMenuView() const { return m_subView.data(); }
    QZMenuView *parentMenuView() const { return m_parentView.data(); }

    // What a click on the row does.
    void chooseRow(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void pointerMovedTo(const QPoint &globalPoint);
    void setHighlighted(int index);
    void openSubMenu(int index);
    void closeSubMenu();
    // Closes this view's window and those of the menus it was opened from.
    void closeChain();
    int nextChoosable(int from, int step) const;

    std::shared_ptr<QZMenu> m_menu;
    int m_highlighted = -1;
    int m_subMenuRow = -1;
    QPointer<QZMenuView> m_subView;
    QPointer<QZMenuView> m_parentView;
    // a release ends a choice only after a press in the menu or a drag across it, so the
    // release of the click that opened the menu chooses nothing
    bool m_pressed = false;
    bool m_dragged = false;
    QPoint m_openedAt;
    bool m_chosen = false;
};
