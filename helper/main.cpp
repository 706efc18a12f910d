#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "CorvellHelper " << STILLCAST_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            QTextStream(stdout) << "Usage: CorvellHelper [--version] [--help]\n"
                                   "Keeps Stillcast's scheduled recordings and its launch at log-in.\n";
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    return 0;
}
