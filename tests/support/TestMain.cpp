/*
 * Provides the main() of a test program and the helpers tests call while it runs. main() creates a
 * temporary folder, points the home and XDG variables into it, and only then builds the Qt
 * application and runs the tests. processFolder() hands out that folder's path, which is empty
 * until main() has set it.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#ifdef STILLCAST_TEST_GUI
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <memory>

namespace {
QString g_processFolder;
}

QString TestSupport::processFolder()
{
    return g_processFolder;
}

// The condition is called repeatedly, and once more at the deadline, so it must bear repeated
// calls; with a timeout of 0 a false condition is asked twice.
bool TestSupport::pumpUntil(
    const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString TestSupport::serviceVariable(const char *name)
{
    return qEnvironmentVariable(name);
}

int main(int argc, char **argv)
{
    // Each test process gets its own home and XDG folders: no test touches the real home, and
    // tests that run side by side do not share settings or lock files.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/stillcast-tp-XXXXXX"));
    if (!folder.isValid())
        return 2;
    // The folder is declared before the application, so it is removed only after the application
    // is destroyed.
    g_processFolder = folder.path();
    const struct
    {
        const char *variable;
        const char *subfolder;
    } kFolders[] = {
        { "HOME", "home" },
        { "XDG_CONFIG_HOME", "config" },
        { "XDG_DATA_HOME", "data" },
        { "XDG_CACHE_HOME", "cache" },
        { "XDG_RUNTIME_DIR", "run" },
    };
    for (const auto &f : kFolders) {
        const QString path = folder.path() + QLatin1Char('/') + QLatin1String(f.subfolder);
        QDir().mkpath(path);
        qputenv(f.variable, QFile::encodeName(path));
    }
    // The XDG rules require a runtime folder that only its owner can access.
    QFile::setPermissions(folder.path() + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ::testing::InitGoogleTest(&argc, argv);
#ifdef STILLCAST_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
