#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Stillcast " << STILLCAST_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            QTextStream(stdout) << "Usage: stillcast [--version] [--help]\n"
                                   "Records the screen, the webcam and sound into MP4 or M4A files.\n";
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Stillcast " << STILLCAST_VERSION
                        << ": the recorder's windows are not built yet.\n";
    return 0;
}
