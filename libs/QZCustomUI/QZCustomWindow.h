#pragma once

#include "libs/QZCustomUI/QZWinButton.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

// The base of the application's frameless windows: window buttons that owners retarget, a
// window level kept by QZWindowLevelRegistry, child windows that stay above it and move with
// it, rounded corners and dragging by the background.
//
// Rounded corners: where a compositor runs the window is ARGB and paints its own corners; on X
// without one (alpha is not blended there) the window is shaped to its rounded rectangle
// instead, so that what lies beneath the corners shows.
//
// Lives on the main thread.
class QZCustomWindow : public QWidget
{
public:
    explicit QZCustomWindow(QWidget *parent = nullptr);
    ~QZCustomWindow() override;

    // The window buttons; the window does not own a button before it is added to a view.
    QZWinButton *closeButton() const { return m_closeButton.data(); }
    void setCloseButton(QZWinButton *button);
    QZWinButton *minButton() const { return m_minButton.data(); }
    void setMinButton(QZWinButton *button);
    // While YES both buttons show their hover look.
    void setIsWinBtnHover(bool hover);
    bool isWinBtnHover() const { return m_winButtonHover; }

    virtual void setLevel(qint64 level);
    qint64 level() const;

    // 0: square corners.
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }

    void setMovableByWindowBackground(bool movable) { m_movable = movable; }
    bool isMovableByWindowBackground() const { return m_movable; }

    // The child stays directly above this window and moves with it.
    void addChildWindow(QWidget *child);
    void removeChildWindow(QWidget *child);

    // Shows the window on top of its level.
    void orderFront();
    // orderFront, then the window takes the keyboard.
    void makeKeyAndOrderFront();
    void orderOut();
    // Directly above other, when both share a level.
    void orderWindowAbove(QWidget *other);

    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return true; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // Whether the window is shaped (X without a compositor) rather than translucent.
    bool isShapedWindow() const;
    void updateShape();

private:
    QPointer<QZWinButton> m_closeButton;
    QPointer<QZWinButton> m_minButton;
    bool m_winButtonHover = false;
    qreal m_cornerRadius = 0;
    bool m_movable = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    std::optional<QPoint> m_pressedAt; // global; a move starts only once the press is dragged
};
