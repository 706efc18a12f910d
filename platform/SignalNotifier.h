#pragma once

#include <QObject>

#include <memory>
#include <vector>

class QSocketNotifier;

// Brings SIGTERM, SIGINT and SIGHUP (or the signals given) to the main thread's event loop:
// the handler only writes the signal's number into a pipe, and received() is emitted when the
// loop reads it. Once one has arrived, any later one ends the process at once (_exit with 128
// plus its number), so that a second Ctrl-C or kill still works when the first one's clean-up
// hangs. One for the process; the previous handlers come back when it goes.
// Lives on the main thread.
class SignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SignalNotifier(QObject *parent = nullptr);
    explicit SignalNotifier(const std::vector<int> &signalNumbers, QObject *parent = nullptr);
    ~SignalNotifier() override;
    SignalNotifier(const SignalNotifier &) = delete;
    SignalNotifier &operator=(const SignalNotifier &) = delete;

    // False when the pipe or a handler could not be set up (logged); nothing is caught then.
    bool isInstalled() const { return m_installed; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    std::vector<int> m_signalNumbers;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};
