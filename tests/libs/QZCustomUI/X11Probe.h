#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

// The tests' own view of the X server, through a connection of their own: the stacking order
// as the window manager keeps it, window states, and windows of "another application" (made on
// this connection, so the server and the window manager see a second client).
class X11Probe
{
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe &) = delete;
    X11Probe &operator=(const X11Probe &) = delete;

    // Empty when connected; otherwise why not (names the variable to set).
    QString failure() const { return m_failure; }

    // _NET_CLIENT_LIST_STACKING, bottom to top.
    QList<quint32> stacking() const;
    // The windows of interest in stacking order, bottom to top (those not listed are left out).
    QList<quint32> stackingOf(const QList<quint32> &windows) const;
    bool hasAboveState(quint32 window) const;
    // The window the window manager made active (_NET_ACTIVE_WINDOW).
    quint32 activeWindow() const;

    // A mapped top-level window of another client, with a title.
    quint32 createForeignWindow(const QRect &geometry, const QString &title);
    void destroyWindow(quint32 window);
    // Asks the window manager to activate the window, as a pager or task bar does.
    void activate(quint32 window);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QString m_failure;
};
