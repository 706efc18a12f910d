#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>

// A round title-bar button of a custom window: close (red) or minimise (amber), showing its
// sign while hovered. Owners replace its action, as the system's callers retarget a window
// button; the hover look may also be forced by the window (QZCustomWindow::setIsWinBtnHover).
// Lives on the main thread.
class QZWinButton : public QAbstractButton
{
public:
    enum class Kind { Close, Minimize };
    enum class Look { Normal, Hover, Down };

    // A new button of 14 x 14 points, without a parent and without an action.
    static QZWinButton *winCloseButton();
    static QZWinButton *winMinButton();

    explicit QZWinButton(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }

    // Replaces the action; it runs on a click while the target (when one is given) lives.
    void setAction(QObject *target, std::function<void()> action);
    bool hasAction() const;

    // Looks forced by an owner that tracks the pointer itself; the button's own hover and
    // press still show.
    void needDisplayNormal();
    void needDisplayHover();
    void needDisplayDown();
    Look look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void runAction();

    Kind m_kind;
    Look m_forcedLook = Look::Normal;
    bool m_hovered = false;
    bool m_hasTarget = false;
    QPointer<QObject> m_target;
    std::function<void()> m_action;
};
