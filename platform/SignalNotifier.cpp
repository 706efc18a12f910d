/*
 * Turns Unix signals into Qt signals by way of a pipe. The handler writes the signal's number to
 * one end, and a socket notifier on the other end calls readPipe() from the event loop, where
 * logging and arbitrary slots are allowed. The pipe ends and previous handlers are globals because
 * a signal handler gets no object pointer, so only one notifier can be active. The constructor
 * sets up the pipe before the handlers, and the destructor goes in the opposite order.
 */
#include "platform/SignalNotifier.h"

#include "platform/SystemLog.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Touched by the handler: only lock-free atomics and a descriptor, as async-signal safety asks.
std::atomic<int> g_writeFd { -1 };
std::atomic<bool> g_seenOne { false };
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int g_readFd = -1;
bool g_inUse = false; // main thread
struct sigaction g_previous[NSIG];

extern "C" void onSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int savedErrno = errno;
    // A second SIGINT (2) exits with 130.
    if (g_seenOne.exchange(true))
        _exit(128 + signalNumber);
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    const int fd = g_writeFd.load();
    // non-blocking: a full pipe already holds a number for the loop to read
    if (fd >= 0 && write(fd, &number, 1) < 0) { }
    errno = savedErrno;
}

void log(const QString &what)
{
    SystemLog::write(QStringLiteral("[SignalNotifier] %1: %2")
                         .arg(what, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

SignalNotifier::SignalNotifier(QObject *parent)
    : SignalNotifier({ SIGTERM, SIGINT, SIGHUP }, parent)
{ }

SignalNotifier::SignalNotifier(const std::vector<int> &signalNumbers, QObject *parent)
    : QObject(parent)
{
    if (g_inUse) {
        SystemLog::write(QStringLiteral("[SignalNotifier] a second notifier catches nothing"));
        return;
    }
    int fds[2];
    // Non-blocking also for the reader: readPipe() loops until the pipe is empty and must not hang
    // there.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log(QStringLiteral("no pipe"));
        return;
    }
    g_inUse = true;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    g_seenOne = false;
    m_notifier = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalNotifier::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // a read or wait that the signal cuts short goes on, as code that never expects EINTR needs
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (const int number : signalNumbers) {
        // The range check comes first because the number indexes g_previous.
        if (number <= 0 || number >= NSIG || sigaction(number, &action, &g_previous[number]) != 0) {
            log(QStringLiteral("signal %1 cannot be caught").arg(number));
            m_installed = false;
            continue;
        }
        m_signalNumbers.push_back(number);
    }
}

SignalNotifier::~SignalNotifier()
{
    // Without a notifier the constructor gave up early, and the globals may belong to another
    // instance.
    if (!m_notifier)
        return;
    // Handlers go back before the pipe closes, so that no new signal is sent to a closed
    // descriptor.
    for (const int number : m_signalNumbers)
        sigaction(number, &g_previous[number], nullptr);
    m_notifier.reset();
    const int writeFd = g_writeFd.exchange(-1);
    close(writeFd);
    close(g_readFd);
    g_readFd = -1;
    g_inUse = false;
}

void SignalNotifier::readPipe()
{
    unsigned char numbers[16];
    ssize_t got = 0;
    while ((got = read(g_readFd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            SystemLog::write(QStringLiteral("[SignalNotifier] received %1 (%2)")
                                 .arg(QString::fromLocal8Bit(sigabbrev_np(numbers[i])))
                                 .arg(numbers[i]));
            emit received(numbers[i]);
        }
    }
}
