#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Holds back the user's input (mouse, keys, wheel, a close from the window manager) from the
// top-level windows a predicate names, while it lives: the modal run blocks every window but
// its own, a sheet the window it is attached to. Pop-ups and tool tips are never blocked, so
// that a menu opened from a dialog works. Lives on the main thread.
class QZInputBlocker : public QObject
{
public:
    using BlockedWindow = std::function<bool(const QWidget *window)>;

    explicit QZInputBlocker(BlockedWindow blocked);
    ~QZInputBlocker() override;
    QZInputBlocker(const QZInputBlocker &) = delete;
    QZInputBlocker &operator=(const QZInputBlocker &) = delete;

    // Whether an event of this type is input the blocker holds back.
    static bool isUserInput(int eventType);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BlockedWindow m_blocked;
};
