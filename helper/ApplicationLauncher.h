#pragma once

#include <QString>

// Starts the application when one of its tasks comes due while it is not running. The
// application names its own executable in every launch-at-log-in message; the helper keeps the
// last one in a file beside its task list, so that a helper started again still knows it.
// Lives on the helper's main thread.
class ApplicationLauncher
{
public:
    // The one argument the application is started with: "app.launch.launchType=3&".
    static QString launchArgument();

    // $XDG_DATA_HOME/Corvell/CorvellHelper/Application.path
    static QString defaultFilePath();

    explicit ApplicationLauncher(const QString &filePath);

    void load();
    // An absolute path to an executable file; anything else is refused and logged.
    bool setApplicationPath(const QString &path);
    QString applicationPath() const { return m_path; }

    // Whether the application listens for the helper now.
    static bool isApplicationRunning();
    // Starts the application detached; false (logged) when there is none to start.
    bool launch(const QString &why);

private:
    const QString m_filePath;
    QString m_path;
};
