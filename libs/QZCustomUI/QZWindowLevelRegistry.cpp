#include "libs/QZCustomUI/QZWindowLevelRegistry.h"

#include "platform/X11WindowStack.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

// Requests whose reports are awaited, per window: a 250 ms geometry animation asks about 16
// times; a report that never comes (a move of a hidden window) ages out instead of mistaking a
// later move to that place for an echo for ever.
constexpr qsizetype kMaxPendingPositions = 32;

// Guards the walk up a chain of parents; addChildWindow refuses cycles, this only bounds it.
constexpr int kMaxParentDepth = 32;

// The X window a top-level widget is shown in now. QWidget::internalWinId can name a window
// that Qt has since replaced (the platform window is made anew when its flags change while it
// is being shown), and a request about a destroyed window can bring a window manager down.
quintptr xWindowOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && handle->handle() ? quintptr(handle->winId()) : 0;
}

} // namespace

QZWindowLevelRegistry &QZWindowLevelRegistry::shared()
{
    // never destroyed: windows may report their destruction while the process exits
    static auto *registry = new QZWindowLevelRegistry;
    return *registry;
}

QZWindowLevelRegistry::QZWindowLevelRegistry() = default;

QZWindowLevelRegistry::Entry *QZWindowLevelRegistry::entry(const QWidget *window)
{
    const auto found = m_entries.find(window);
    return found == m_entries.end() ? nullptr : &found.value();
}

const QZWindowLevelRegistry::Entry *QZWindowLevelRegistry::entry(const QWidget *window) const
{
    const auto found = m_entries.constFind(window);
    return found == m_entries.constEnd() ? nullptr : &found.value();
}

QZWindowLevelRegistry::Entry *QZWindowLevelRegistry::ensure(QWidget *window)
{
    if (!window || !window->isWindow())
        return nullptr;
    if (Entry *existing = entry(window))
        return existing;
    Entry &added = m_entries[window];
    added.window = window;
    added.order = m_nextOrder++;
    added.lastPosition = window->pos();
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window] { forget(window); });
    watchHandle(added);
    return &added;
}

void QZWindowLevelRegistry::forget(QObject *window)
{
    m_entries.remove(static_cast<const QWidget *>(window));
    scheduleRestack();
}

void QZWindowLevelRegistry::watchHandle(Entry &entry)
{
    QWindow *handle = entry.window ? entry.window->windowHandle() : nullptr;
    if (!handle || entry.handle == handle)
        return;
    // a window manager takes a new window under its control only after mapping it; requests
    // about it before then are dropped, so the order is applied again once it is exposed
    entry.handle = handle;
    handle->installEventFilter(this);
}

void QZWindowLevelRegistry::setLevel(QWidget *window, qint64 level)
{
    Entry *e = ensure(window);
    if (!e || e->level == level)
        return;
    e->level = level;
    // a changed level moves the window to the top of its new level, as on the desktop the
    // levels come from
    bringToFront(window);
    applyStaysOnTopToTree(window);
    scheduleRestack();
}

qint64 QZWindowLevelRegistry::level(const QWidget *window) const
{
    const Entry *e = entry(window);
    return e ? e->level : kNormalWindowLevel;
}

qint64 QZWindowLevelRegistry::effectiveLevel(const QWidget *window) const
{
    qint64 result = kNormalWindowLevel;
    bool first = true;
    const Entry *e = entry(window);
    for (int depth = 0; e && depth < kMaxParentDepth; ++depth) {
        result = first ? e->level : std::max(result, e->level);
        first = false;
        e = e->parent ? entry(e->parent.data()) : nullptr;
    }
    return result;
}

void QZWindowLevelRegistry::subtree(const QWidget *window, QList<QWidget *> *out) const
{
    const Entry *e = entry(window);
    if (!e || !e->window || out->contains(e->window.data()))
        return;
    out->append(e->window.data());
    QList<QWidget *> children = childWindows(window);
    for (QWidget *child : children)
        subtree(child, out);
}

void QZWindowLevelRegistry::bringToFront(QWidget *window)
{
    QList<QWidget *> moving;
    subtree(window, &moving);
    for (QWidget *w : moving)
        entry(w)->order = m_nextOrder++;
}

void QZWindowLevelRegistry::orderFront(QWidget *window)
{
    if (!ensure(window))
        return;
    bringToFront(window);
    scheduleRestack();
}

void QZWindowLevelRegistry::orderWindowAbove(QWidget *window, QWidget *other)
{
    if (!ensure(window) || !ensure(other) || window == other)
        return;
    if (effectiveLevel(window) != effectiveLevel(other)) {
        scheduleRestack();
        return;
    }
    // renumber every entry: the window's subtree goes right after the last of other's subtree
    QList<QWidget *> moving;
    subtree(window, &moving);
    QList<QWidget *> below;
    subtree(other, &below);
    below.removeIf([&](QWidget *w) { return moving.contains(w); });
    const quint64 anchor = below.isEmpty() ? 0 : entry(below.last())->order;

    QList<Entry *> all;
    for (Entry &e : m_entries)
        all.append(&e);
    std::sort(
        all.begin(), all.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    QList<Entry *> result;
    for (Entry *e : all) {
        if (moving.contains(e->window.data()))
            continue;
        result.append(e);
        if (e->order == anchor) {
            for (QWidget *w : moving)
                result.append(entry(w));
        }
    }
    quint64 next = 1;
    for (Entry *e : result)
        e->order = next++;
    m_nextOrder = next;

    scheduleRestack();
}

void QZWindowLevelRegistry::addChildWindow(QWidget *parent, QWidget *child)
{
    if (!ensure(parent) || !ensure(child) || parent == child)
        return;
    // refuse a cycle: the parent must not lie in the child's subtree
    QList<QWidget *> childTree;
    subtree(child, &childTree);
    if (childTree.contains(parent))
        return;
    Entry *c = entry(child);
    c->parent = parent;
    if (Entry *p = entry(parent); p->pendingPositions.isEmpty())
        p->lastPosition = parent->pos();
    bringToFront(child);
    applyStaysOnTopToTree(child);
    scheduleRestack();
}

void QZWindowLevelRegistry::removeChildWindow(QWidget *parent, QWidget *child)
{
    Entry *c = entry(child);
    if (!c || c->parent != parent)
        return;
    c->parent = nullptr;
    applyStaysOnTopToTree(child);
    scheduleRestack();
}

QWidget *QZWindowLevelRegistry::parentWindow(const QWidget *child) const
{
    const Entry *c = entry(child);
    return c ? c->parent.data() : nullptr;
}

QList<QWidget *> QZWindowLevelRegistry::childWindows(const QWidget *parent) const
{
    QList<const Entry *> children;
    for (const Entry &e : m_entries) {
        if (e.window && e.parent == parent)
            children.append(&e);
    }
    std::sort(children.begin(), children.end(),
        [](const Entry *a, const Entry *b) { return a->order < b->order; });
    QList<QWidget *> result;
    for (const Entry *e : children)
        result.append(e->window.data());
    return result;
}

QList<QWidget *> QZWindowLevelRegistry::orderedWindows() const
{
    const auto shown = [](const QWidget *w) { return w && w->isVisible() && !w->isMinimized(); };
    // a child at its parent's level is glued to the parent; any other window is an anchor that
    // the levels sort among all the others
    const auto glued = [&](const Entry &e) {
        return e.parent && shown(e.parent.data())
            && effectiveLevel(e.window.data()) == effectiveLevel(e.parent.data());
    };
    QList<const Entry *> anchors;
    for (const Entry &e : m_entries) {
        if (shown(e.window.data()) && !glued(e))
            anchors.append(&e);
    }
    std::sort(anchors.begin(), anchors.end(), [&](const Entry *a, const Entry *b) {
        const qint64 la = effectiveLevel(a->window.data());
        const qint64 lb = effectiveLevel(b->window.data());
        return la != lb ? la < lb : a->order < b->order;
    });
    QList<QWidget *> result;
    std::function<void(QWidget *)> appendGroup = [&](QWidget *w) {
        if (result.contains(w))
            return;
        result.append(w);
        for (QWidget *child : childWindows(w)) {
            const Entry *c = entry(child);
            if (shown(child) && glued(*c))
                appendGroup(child);
        }
    };
    for (const Entry *anchor : anchors)
        appendGroup(anchor->window.data());
    return result;
}

void QZWindowLevelRegistry::applyStaysOnTop(QWidget *window)
{
    const bool above = effectiveLevel(window) > kNormalWindowLevel;
    const Qt::WindowFlags flags = window->windowFlags();
    if (bool(flags & Qt::WindowStaysOnTopHint) == above)
        return;
    const Qt::WindowFlags wanted
        = above ? (flags | Qt::WindowStaysOnTopHint) : (flags & ~Qt::WindowStaysOnTopHint);
    if (!window->isVisible()) {
        // a hidden window takes the hint when it is next shown
        window->setWindowFlags(wanted);
        return;
    }
    // QWidget::setWindowFlags would hide a shown window; the platform window takes the hint as
    // it is (on X a _NET_WM_STATE change), and the widget is told without a round trip
    window->overrideWindowFlags(wanted);
    if (QWindow *handle = window->windowHandle())
        handle->setFlags(wanted);
}

void QZWindowLevelRegistry::applyStaysOnTopToTree(QWidget *window)
{
    QList<QWidget *> tree;
    subtree(window, &tree);
    for (QWidget *w : tree)
        applyStaysOnTop(w);
}

void QZWindowLevelRegistry::scheduleRestack()
{
    if (m_restackQueued)
        return;
    m_restackQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_restackQueued = false;
        restack();
    });
}

void QZWindowLevelRegistry::restack()
{
    const QList<QWidget *> ordered = orderedWindows();
    for (QWidget *w : ordered)
        applyStaysOnTop(w);
    if (!X11WindowStack::available()) {
        // the offscreen platform keeps no order (and says so on every raise)
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            for (QWidget *w : ordered)
                w->raise();
        }
        return;
    }
    // The window manager only raises and lowers (to the top or bottom of a layer), so an order
    // is made by moving windows one after the other. The above layer is ours: every window is
    // raised in order, the lowest first.
    QList<QList<QWidget *>> groups; // the normal layer's windows with their glued children
    for (QWidget *w : ordered) {
        if (!xWindowOf(w))
            continue;
        if (effectiveLevel(w) > kNormalWindowLevel) {
            X11WindowStack::raise(xWindowOf(w));
        } else if (!QZWindowLevelRegistry::parentWindow(w) || groups.isEmpty()
            || !groups.last().contains(QZWindowLevelRegistry::parentWindow(w))) {
            groups.append({ w });
        } else {
            groups.last().append(w);
        }
    }
    // In the normal layer other applications' windows stack with ours as the user arranges
    // them; only a window with children is put in order with them. While the application is
    // active the group of the active window comes to the top in order; while another
    // application is, each group goes to the bottom in order, beneath that application's windows.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const QWidget *activeWindow = QApplication::activeWindow();
    for (const QList<QWidget *> &group : groups) {
        if (group.size() < 2)
            continue;
        if (!active) {
            for (auto it = group.crbegin(); it != group.crend(); ++it)
                X11WindowStack::lower(xWindowOf(*it));
        } else if (group.contains(activeWindow)) {
            for (QWidget *w : group)
                X11WindowStack::raise(xWindowOf(w));
        }
    }
}

bool QZWindowLevelRegistry::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *handle = qobject_cast<QWindow *>(watched)) {
        if (event->type() == QEvent::Expose && handle->isExposed())
            scheduleRestack();
        return false;
    }
    auto *window = static_cast<QWidget *>(watched);
    Entry *e = entry(window);
    if (!e)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // the hint is not changed here: a platform window whose flags change while it is being
        // shown is made anew
        bringToFront(window);
        watchHandle(*e);
        scheduleRestack();
        break;
    case QEvent::Hide:
        scheduleRestack();
        break;
    case QEvent::WindowActivate:
        bringToFront(window);
        scheduleRestack();
        break;
    case QEvent::WinIdChange:
        watchHandle(*e);
        break;
    case QEvent::Move: {
        const QPoint now = window->pos();
        if (!event->spontaneous()) {
            // asked for here (a move, a geometry animation): the server reports it later
            e->pendingPositions.append(now);
            if (e->pendingPositions.size() > kMaxPendingPositions)
                e->pendingPositions.removeFirst();
        } else if (const qsizetype i = e->pendingPositions.indexOf(now); i >= 0) {
            // the server caught up with a request: the reports come in the order asked
            e->pendingPositions.remove(0, i + 1);
            break;
        } else {
            e->pendingPositions.clear(); // moved by the window manager or the user
        }
        const QPoint delta = now - e->lastPosition;
        e->lastPosition = now;
        if (!delta.isNull()) {
            for (QWidget *child : childWindows(window)) {
                // from where the child is headed: while reports of its own moves are awaited,
                // its pos() may be a stale one
                const Entry *c = entry(child);
                const QPoint from = c->pendingPositions.isEmpty() ? child->pos() : c->lastPosition;
                child->move(from + delta);
            }
        }
        break;
    }
    default:
        break;
    }
    return false;
}
