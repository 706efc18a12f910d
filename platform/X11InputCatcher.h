#pragma once

#include "platform/ScreenGeometry.h"
#include "platform/XcbHandles.h"

#include <QObject>
#include <QRect>
#include <QString>

class QSocketNotifier;

// Takes the pointer over a rectangle of the screen with an input-only window of its own, kept
// directly above a given top-level window. Where nothing blends, a window shaped to what it
// shows lets presses on its empty parts fall through; laid over it, this window catches them
// there. The window is override-redirect (no window manager places or decorates it) and shows
// nothing. Its events are read on a connection of its own and reported on the main thread, in
// model coordinates. Main thread.
class X11InputCatcher : public QObject
{
    Q_OBJECT

public:
    // displayName: an X display (":1"); empty for $DISPLAY.
    explicit X11InputCatcher(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11InputCatcher() override;
    X11InputCatcher(const X11InputCatcher &) = delete;
    X11InputCatcher &operator=(const X11InputCatcher &) = delete;

    // Covers rootRect (root-window pixels), stacked directly above `above` (a top-level client
    // window, or none: on top of everything); points are reported through `geometry`. False
    // with errorText() when the server cannot be reached or refuses the window.
    bool start(const QRect &rootRect, quintptr above, const ScreenGeometry &geometry);
    void stop();
    bool isCatching() const { return m_window != 0; }
    // The catching window (tests find it on the server), 0 while not catching.
    quint32 windowId() const { return m_window; }
    QString errorText() const { return m_errorText; }

signals:
    // The left button.
    void pressed(const ScreenPoint &point);
    void moved(const ScreenPoint &point);
    void released(const ScreenPoint &point);

private:
    void readEvents();
    void handleEvent(const xcb_generic_event_t *event, bool *restackNeeded);
    // Directly above the window's frame again, after the window manager or a raise moved it.
    void restack();

    QByteArray m_displayName;
    XcbConnectionPtr m_connection;
    quint32 m_window = 0;
    quint32 m_aboveTop = 0; // the top-level ancestor of the window to stay above
    quint32 m_cursor = 0;
    ScreenGeometry m_geometry { QRect() };
    bool m_buttonDown = false;
    QSocketNotifier *m_notifier = nullptr;
    QString m_errorText;
};
