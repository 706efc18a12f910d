/*
 * Remembers where the application's executable is and starts it on request. The path comes from
 * load at start-up or from setApplicationPath later, which also writes it to the file for the next
 * run. Whether the file can still be executed is checked when a path is set and again at each
 * launch, but not while loading.
 */
#include "helper/ApplicationLauncher.h"

#include "platform/LocalLink.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A launch type of our own: 1 is the launch at log-in.
constexpr int kScheduledLaunchType = 3;

void log(const QString &text)
{
    SystemLog::write(QStringLiteral("[CorvellHelper] ") + text);
}

// A directory usually passes the X_OK test as well, so the regular-file test is needed; stat
// follows links, so a link to an executable is accepted.
bool isExecutableFile(const QString &path)
{
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    return ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(name.constData(), X_OK) == 0;
}

} // namespace

QString ApplicationLauncher::launchArgument()
{
    return QStringLiteral("app.launch.launchType=%1&").arg(kScheduledLaunchType);
}

QString ApplicationLauncher::defaultFilePath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QStringLiteral("/Corvell/CorvellHelper/Application.path");
}

ApplicationLauncher::ApplicationLauncher(const QString &filePath)
    : m_filePath(filePath)
{ }

void ApplicationLauncher::load()
{
    QFile file(m_filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // At most 4096 bytes are read, and a trailing newline is trimmed. An empty or relative path
    // leaves m_path as it was.
    const QString path = QString::fromUtf8(file.read(4096)).trimmed();
    if (QFileInfo(path).isAbsolute())
        m_path = path;
}

bool ApplicationLauncher::setApplicationPath(const QString &path)
{
    if (!QFileInfo(path).isAbsolute() || !isExecutableFile(path)) {
        log(QStringLiteral("\"%1\" is no application to start").arg(path));
        return false;
    }
    // The application repeats its path in each auto-start message, so an unchanged one costs no
    // write.
    if (path == m_path)
        return true;
    m_path = path;
    QString why;
    if (!LocalLink::makePrivateFolder(QFileInfo(m_filePath).absolutePath(), &why)) {
        log(QStringLiteral("the application's path cannot be kept: %1").arg(why));
        return true; // known for this run all the same
    }
    // QSaveFile replaces the old file only at commit, so an interrupted write leaves the former
    // path readable.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(path.toUtf8()) < 0 || !file.commit())
        log(QStringLiteral("the application's path cannot be kept: %1").arg(file.errorString()));
    return true;
}

bool ApplicationLauncher::isApplicationRunning()
{
    // Judged by the socket, not by the process: an application still starting up counts as not
    // running until it listens.
    return LocalLink::isListening(LocalLink::socketPath(LocalLink::helperGetName()));
}

bool ApplicationLauncher::launch(const QString &why)
{
    // Checked again because the file may have been moved or removed since the path was set.
    if (m_path.isEmpty() || !isExecutableFile(m_path)) {
        log(QStringLiteral("%1, but there is no application to start").arg(why));
        return false;
    }
    QProcess process;
    process.setProgram(m_path);
    process.setArguments({ launchArgument() });
    process.setWorkingDirectory(QFileInfo(m_path).absolutePath());
    qint64 pid = 0;
    // The started process is detached and lives on after the QProcess object and the helper are
    // gone.
    if (!process.startDetached(&pid)) {
        log(QStringLiteral("%1; starting %2 failed: %3").arg(why, m_path, process.errorString()));
        return false;
    }
    log(QStringLiteral("%1; the application was started (process %2)").arg(why).arg(pid));
    return true;
}
