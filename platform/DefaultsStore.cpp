/*
 * Reads the settings file into a map at the first access and answers from memory afterwards, until
 * synchronize() writes the whole map back. The public methods that touch the map take m_mutex and
 * then call the "Locked" helpers, which rely on it being held and must not take it again, as
 * std::mutex is not recursive. The first synchronize() also tries for the lock file, and the
 * outcome stays in m_lockFd for the life of the object: a descriptor when held, -1 when the lock
 * file could not be opened, -2 when another holder has it.
 */
#include "platform/DefaultsStore.h"

#include "platform/SystemLog.h"

#include <QCborParserError>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A relative value is treated like an unset one, so the place of the file never depends on the
// working directory.
QString configHome()
{
    const QByteArray env = qgetenv("XDG_CONFIG_HOME");
    if (!env.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(env)))
        return QString::fromLocal8Bit(env);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString runtimeDir()
{
    const QByteArray env = qgetenv("XDG_RUNTIME_DIR");
    if (!env.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(env)))
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take fewer bytes than offered: if it takes 4 of 10, the next round offers the 6 from
// offset 4. A call interrupted by a signal is repeated, not counted as a failure.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

DefaultsStore &DefaultsStore::standard()
{
    // Built at the first call, so both paths are fixed then; later changes to the environment have
    // no effect.
    static DefaultsStore store(configHome() + QStringLiteral("/Stillcast/defaults.cbor"),
        runtimeDir() + QStringLiteral("/Stillcast/defaults.lock"));
    return store;
}

DefaultsStore::DefaultsStore(const QString &filePath, const QString &lockPath)
    : m_filePath(filePath)
    , m_lockPath(lockPath)
{ }

DefaultsStore::~DefaultsStore()
{
    // Closing the descriptor gives up the flock; the lock file itself stays. The values -1 and -2
    // hold nothing to close.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void DefaultsStore::loadLocked()
{
    if (m_loaded)
        return;
    // Set before reading, so a failed read is logged once and not repeated at every access; only
    // reload() clears it.
    m_loaded = true;
    m_values = QCborMap();

    QFile file(m_filePath);
    // A missing file is the normal first start: an empty map and no log entry.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        SystemLog::write(QStringLiteral("[DefaultsStore::load] cannot read %1: %2")
                             .arg(m_filePath, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(bytes, &error);
    if (error.error == QCborError::NoError && root.isMap()) {
        m_values = root.toMap();
        return;
    }

    // Keep the unreadable file for the user, never overwrite it silently.
    const QString aside = m_filePath + QStringLiteral(".bad-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString reason
        = error.error != QCborError::NoError ? error.errorString() : QStringLiteral("not a map");
    if (QFile::rename(m_filePath, aside))
        SystemLog::write(QStringLiteral("[DefaultsStore::load] %1 is unreadable (%2); moved to %3, "
                                        "starting with default settings")
                             .arg(m_filePath, reason, aside));
    else
        SystemLog::write(QStringLiteral("[DefaultsStore::load] %1 is unreadable (%2) and could not "
                                        "be moved aside; starting with default settings")
                             .arg(m_filePath, reason));
}

void DefaultsStore::acquireWriteLockLocked()
{
    if (m_lockTried)
        return;
    // One try per object: an instance that found the lock taken goes on without saving even after
    // the other holder has ended.
    m_lockTried = true;
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    const QByteArray path = QFile::encodeName(m_lockPath);
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock on; O_NOFOLLOW makes the open fail when the lock file's name is a symbolic link.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Without a runtime folder there is nobody to race with but ourselves: write anyway.
        SystemLog::write(QStringLiteral("[DefaultsStore::lock] cannot open %1: %2")
                             .arg(m_lockPath, errnoText()));
        return;
    }
    // LOCK_NB answers at once instead of waiting for the holder. The lock belongs to this open
    // descriptor, so a second store with the same lock path in this process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        SystemLog::write(QStringLiteral("[DefaultsStore::lock] another instance holds %1; "
                                        "settings will not be saved by this one")
                             .arg(m_lockPath));
        ::close(fd);
        // Must differ from -1, with which synchronize() still writes.
        m_lockFd = -2; // someone else writes
        return;
    }
    m_lockFd = fd;
}

bool DefaultsStore::writeFileLocked()
{
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        SystemLog::write(
            QStringLiteral("[DefaultsStore::synchronize] cannot create %1").arg(folder));
        return false;
    }
    // The temporary file lies in the target's own folder because rename() cannot cross file
    // systems. mkstemp fills in the XXXXXX in place, so tempPath then holds the real name.
    QByteArray tempPath = QFile::encodeName(m_filePath + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0) {
        SystemLog::write(QStringLiteral("[DefaultsStore::synchronize] cannot write in %1: %2")
                             .arg(folder, errnoText()));
        return false;
    }
    ::fchmod(fd, 0600);
    const QByteArray bytes = QCborValue(m_values).toCbor();
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Taken now because close() may change errno.
    const QString writeError = errnoText();
    ::close(fd);
    if (!written
        || ::rename(tempPath.constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        SystemLog::write(QStringLiteral("[DefaultsStore::synchronize] cannot write %1: %2")
                             .arg(m_filePath, written ? errnoText() : writeError));
        ::unlink(tempPath.constData());
        return false;
    }
    // make the rename itself durable
    const int dirFd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on does not change the answer, as the new file is already in place.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

QCborValue DefaultsStore::value(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    loadLocked();
    return m_values.contains(key) ? m_values.value(key) : QCborValue(QCborValue::Undefined);
}

bool DefaultsStore::contains(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    loadLocked();
    return m_values.contains(key);
}

QStringList DefaultsStore::keys()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    loadLocked();
    QStringList list;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        list << it.key().toString();
    return list;
}

void DefaultsStore::setValue(const QString &key, const QCborValue &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    loadLocked();
    if (value.isUndefined())
        m_values.remove(key);
    else
        m_values.insert(key, value);
}

void DefaultsStore::removeValue(const QString &key)
{
    // Must not take m_mutex here: setValue() takes it, and locking twice would deadlock.
    setValue(key, QCborValue(QCborValue::Undefined));
}

bool DefaultsStore::synchronize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without this, a store that was never read would replace the file with an empty map.
    loadLocked();
    acquireWriteLockLocked();
    if (m_lockFd == -2)
        return false;
    return writeFileLocked();
}

void DefaultsStore::reload()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Changes not yet synchronized are lost here; the outcome of the write lock is kept.
    m_loaded = false;
    loadLocked();
}
