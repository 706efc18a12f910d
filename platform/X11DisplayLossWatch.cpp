/*
 * Hooks Qt's message handler to notice a broken xcb connection and runs one callback for it.
 * install() records the callback and connection before it hooks onMessage(), and g_connection
 * doubles as the installed flag that makes a second install() or remove() do nothing.
 */
#include "platform/X11DisplayLossWatch.h"

#include "platform/SystemLog.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>

namespace {

QtMessageHandler g_previous = nullptr;
std::function<void()> g_onDisplayLost; // main thread
std::atomic<xcb_connection_t *> g_connection { nullptr };
std::atomic<bool> g_handled { false };

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previous)
        g_previous(type, context, message);
    // The exchange stands last in the condition, so a message from another thread or on a working
    // connection does not use up the single call. It also comes before the logging and the
    // callback, so messages they cause cannot start the handler again.
    xcb_connection_t *connection = g_connection.load();
    // Qt warns from the main thread just before it leaves; later messages only pass on
    if (connection && xcb_connection_has_error(connection) && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()
        && !g_handled.exchange(true)) {
        SystemLog::write(
            QStringLiteral("[X11DisplayLossWatch] the display went away (%1)").arg(message));
        if (g_onDisplayLost)
            g_onDisplayLost();
    }
}

} // namespace

void X11DisplayLossWatch::install(std::function<void()> onDisplayLost)
{
    if (g_connection.load())
        return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    g_onDisplayLost = std::move(onDisplayLost);
    g_handled = false;
    g_connection = x11->connection();
    g_previous = qInstallMessageHandler(onMessage);
}

void X11DisplayLossWatch::remove()
{
    if (!g_connection.exchange(nullptr))
        return;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_onDisplayLost = nullptr;
}

bool X11DisplayLossWatch::isDisplayLost()
{
    xcb_connection_t *connection = g_connection.load();
    return connection && xcb_connection_has_error(connection);
}
