#include "helper/HelperService.h"
#include "helper/TaskStore.h"
#include "platform/LocalLink.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void log(const QString &text)
{
    SystemLog::write(QStringLiteral("[CorvellHelper] ") + text);
}

// One helper per user: the lock lives beside the sockets and goes with the process.
int lockInstance(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/CorvellHelper.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "CorvellHelper " << HelperService::kVersionString << " ("
                                << HelperService::kVersionCode << ")\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            QTextStream(stdout) << "Usage: CorvellHelper [--version] [--help]\n"
                                   "Keeps Stillcast's scheduled recordings and its launch at "
                                   "log-in; started by Stillcast.\n";
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "service.launch.launchType=", 26) == 0)
            log(QStringLiteral("launched with %1").arg(QString::fromLocal8Bit(argv[i])));
    }

    const QString folder = LocalLink::socketFolder();
    if (folder.isEmpty())
        return 1;
    int lockFd = lockInstance(folder);
    if (lockFd < 0) {
        log(QStringLiteral("another helper of this user runs; this one stops"));
        return 0;
    }

    TaskStore store(TaskStore::defaultFilePath());
    store.load();
    // the instance lock is let go before the socket closes, so that the helper that replaces
    // this one, started as soon as the socket is gone, finds it free
    HelperService service(store, HelperService::announceAheadFromEnvironment(), [&lockFd] {
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
    });
    if (!service.start())
        return 1;
    return app.exec();
}
