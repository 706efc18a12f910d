/*
 * Answers an Inhibit call by noting its arguments as one joined text and handing out a pipe's
 * write end, and tells from the read end it kept whether that lock is still held.
 */
#include "tests/platform/MockLogin1.h"

#include <poll.h>
#include <unistd.h>

MockLogin1::~MockLogin1()
{
    for (const int fd : readEnds)
        ::close(fd);
}

QStringList MockLogin1::callsWithoutWhy() const
{
    QStringList result;
    for (const QString &call : calls) {
        QStringList fields = call.split(QLatin1Char('|'));
        if (fields.size() == 4)
            fields.removeAt(2);
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

bool MockLogin1::released(size_t lock) const
{
    pollfd p { readEnds.at(lock), POLLIN, 0 };
    // A timeout of 0 makes this a look, not a wait.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

QDBusUnixFileDescriptor MockLogin1::Inhibit(
    const QString &what, const QString &who, const QString &why, const QString &mode)
{
    calls << QStringList { what, who, why, mode }.join(QLatin1Char('|'));
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    readEnds.push_back(fds[0]);
    QDBusUnixFileDescriptor lock(fds[1]); // a copy
    ::close(fds[1]);
    return lock;
}
