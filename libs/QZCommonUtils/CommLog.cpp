#include "libs/QZCommonUtils/CommLog.h"

#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace {

// A few days of ordinary use; the log is read by people, and the previous file is kept, so at
// most twice this much of the cache folder is ever taken.
constexpr qint64 kMaxLogFileBytes = 2 * 1024 * 1024;

std::mutex g_fileMutex;
qint64 g_fileSizeLimit = kMaxLogFileBytes; // under g_fileMutex

QString logFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache + QStringLiteral("/Stillcast");
}

void appendToFile(const QByteArray &line)
{
    std::lock_guard<std::mutex> lock(g_fileMutex);
    const QString path = CommLog::logFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (QFileInfo(path).size() + line.size() > g_fileSizeLimit) {
        const QString previous = path + QStringLiteral(".1");
        QFile::remove(previous);
        QFile::rename(path, previous);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(line);
}

void writeEntry(const char *kind, const QString &text)
{
    // One entry is one line, so that a multi-line text cannot pass for several entries.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    flat.remove(QLatin1Char('\r'));
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QString line
        = stamp + QStringLiteral(" [") + QLatin1String(kind) + QStringLiteral("] ") + flat;
    SystemLog::write(line);
    appendToFile(line.toUtf8() + '\n');
}

} // namespace

void CommLog::I(const QString &text)
{
    writeEntry("I", text);
}

void CommLog::E(const QString &text)
{
    writeEntry("E", text);
}

void CommLog::Ex(const QString &text)
{
    writeEntry("Ex", text);
}

QString CommLog::logFilePath()
{
    return logFolder() + QStringLiteral("/Stillcast.log");
}

void CommLog::setFileSizeLimitForTesting(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(g_fileMutex);
    g_fileSizeLimit = bytes > 0 ? bytes : kMaxLogFileBytes;
}
