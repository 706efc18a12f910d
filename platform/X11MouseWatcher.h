#pragma once

#include "platform/XcbHandles.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

// Watches button presses anywhere on an X display, in this and every other application,
// through XInput2 raw events on a connection of its own (raw events reach every client that
// asks, whoever holds a grab). Lives on the main thread; presses are reported there.
class X11MouseWatcher : public QObject
{
    Q_OBJECT

public:
    // displayName: an X display (":1"); empty for $DISPLAY.
    explicit X11MouseWatcher(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11MouseWatcher() override;
    X11MouseWatcher(const X11MouseWatcher &) = delete;
    X11MouseWatcher &operator=(const X11MouseWatcher &) = delete;

    // False with errorText() when the server cannot be reached or has no XInput 2.
    bool start();
    void stop();
    bool isWatching() const { return m_notifier != nullptr; }
    QString errorText() const { return m_errorText; }

signals:
    // button: 1 left, 2 middle, 3 right.
    void buttonPressed(int button);

private:
    void readEvents();

    QByteArray m_displayName;
    XcbConnectionPtr m_connection;
    quint8 m_xinputOpcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    QString m_errorText;
};
