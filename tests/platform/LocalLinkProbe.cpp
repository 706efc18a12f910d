// A process that serves one link socket for the tests: it takes messages of kind 1 and refuses
// the rest. Lines on its standard input: "hog" takes every free descriptor, "release" gives
// them back; each is answered on standard output once done. With --hog-first it takes them
// before it listens (keeping one for the listening socket), so that the listener has no spare.
// The link's log goes to standard error.
#include "platform/LocalLink.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::vector<int> g_hogged;

void hog()
{
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        g_hogged.push_back(fd);
    }
}

void release()
{
    for (const int fd : g_hogged)
        ::close(fd);
    g_hogged.clear();
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool hogFirst = argc > 2 && std::strcmp(argv[2], "--hog-first") == 0;
    LocalLink::Server server(QString::fromLocal8Bit(argv[1]), [](const QCborMap &message) {
        return message.value(LocalLink::kMessageTypeKey).toInteger() == 1;
    });
    if (hogFirst) {
        hog();
        if (g_hogged.empty())
            return 3;
        ::close(g_hogged.back());
        g_hogged.pop_back();
    }
    if (!server.listen())
        return 1;

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            QCoreApplication::quit(); // the test is gone
            return;
        }
        pending.append(bytes, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            if (command == "hog") {
                hog();
                say("hogged\n");
            } else if (command == "release") {
                release();
                say("released\n");
            }
        }
    });
    say("listening\n");
    return app.exec();
}
