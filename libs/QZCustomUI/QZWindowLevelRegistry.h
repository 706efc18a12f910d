#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <QWindow>

// The one registry that stacks the application's top-level windows by their window level, as
// the desktop the system was made for does: a higher level lies above a lower one; among equal
// levels the window ordered front last lies on top; a child window lies directly above its
// parent (and above the parent's earlier children), at least at its parent's level, and moves
// with it. A level above kNormalWindowLevel also keeps the window above other applications
// (the window manager's "above" layer); kNormalWindowLevel and below stack with them.
//
// On X the order is applied to the server after every change (a show, a hide, an activation, a
// level or child change), coalesced into one pass per turn of the event loop. Window managers
// only raise and lower reliably, so the pass raises the windows of the above layer one after
// the other, lowest first; in the normal layer, where other applications' windows lie among
// ours as the user arranges them, only a window with children is put in order with them: raised
// together while it holds the active window, lowered together beneath the other applications'
// windows while the application is not active. The window manager's own moves (a click raising
// a window) are corrected at the next activation.
// Elsewhere (offscreen) the same order is kept and only applied through QWidget::raise.
//
// Lives on the main thread.
class QZWindowLevelRegistry : public QObject
{
public:
    // The level of ordinary windows (the main window while idle).
    static constexpr qint64 kNormalWindowLevel = 0;

    static QZWindowLevelRegistry &shared();

    // Registers the window on first use. Only top-level widgets are taken.
    void setLevel(QWidget *window, qint64 level);
    // kNormalWindowLevel for a window never given one.
    qint64 level(const QWidget *window) const;
    // The level the window is stacked at: its own, or its parent's when that is higher.
    qint64 effectiveLevel(const QWidget *window) const;

    // The window goes on top of the windows of its level (its children above it).
    void orderFront(QWidget *window);
    // The window goes directly above other and other's child windows in the registry's order,
    // when both have the same effective level; otherwise only the level decides.
    void orderWindowAbove(QWidget *window, QWidget *other);

    // The child is kept directly above the parent and moves with it; a child has one parent.
    void addChildWindow(QWidget *parent, QWidget *child);
    void removeChildWindow(QWidget *parent, QWidget *child);
    QWidget *parentWindow(const QWidget *child) const;
    QList<QWidget *> childWindows(const QWidget *parent) const;

    // The shown registered windows from bottom to top, as the registry stacks them.
    QList<QWidget *> orderedWindows() const;

    // Applies the order now (it is otherwise applied on the next turn of the event loop).
    void restack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> window;
        QPointer<QWindow> handle; // watched for its first exposure
        qint64 level = kNormalWindowLevel;
        quint64 order = 0;
        QPointer<QWidget> parent;
        // Where the window is, or is headed: the newest position asked for or reported anew.
        QPoint lastPosition;
        // Positions asked for whose report from the X server has not come yet. A report of one
        // of them is an echo of an older request, not a move: followed, it sent the children
        // back and forth, and a child moved from its own stale position drifted off its parent.
        QList<QPoint> pendingPositions;
    };

    QZWindowLevelRegistry();

    Entry *entry(const QWidget *window);
    const Entry *entry(const QWidget *window) const;
    Entry *ensure(QWidget *window);
    void forget(QObject *window);
    void watchHandle(Entry &entry);
    // Gives the window and its children, in their present order, new orders above all others.
    void bringToFront(QWidget *window);
    void subtree(const QWidget *window, QList<QWidget *> *out) const;
    void applyStaysOnTop(QWidget *window);
    void applyStaysOnTopToTree(QWidget *window);
    void scheduleRestack();

    QHash<const QWidget *, Entry> m_entries;
    quint64 m_nextOrder = 1;
    bool m_restackQueued = false;
};
