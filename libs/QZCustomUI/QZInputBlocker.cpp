/*
 * Filters the events of the whole application while the object lives. An event is swallowed when
 * it is user input or a close from outside, is aimed at a widget, and the predicate names that
 * widget's top-level window.
 */
#include "libs/QZCustomUI/QZInputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

QZInputBlocker::QZInputBlocker(BlockedWindow blocked)
    : m_blocked(std::move(blocked))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

QZInputBlocker::~QZInputBlocker()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool QZInputBlocker::isUserInput(int eventType)
{
    switch (eventType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool QZInputBlocker::eventFilter(QObject *watched, QEvent *event)
{
    // A close() called by the program is not spontaneous and passes, so code can still close a
    // blocked window.
    const bool fromWindowManager = event->type() == QEvent::Close && event->spontaneous();
    if (!fromWindowManager && !isUserInput(event->type()))
        return false;
    // Qt hands input to the native QWindow first and then to the widget; only the second delivery
    // is judged here.
    if (!watched->isWidgetType())
        return false;
    const QWidget *window = static_cast<QWidget *>(watched)->window();
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return false;
    if (!m_blocked(window))
        return false;
    // Returning true ends the delivery; ignoring the event as well marks it as not handled, which
    // for a close means the window stays open.
    event->ignore();
    return true;
}
