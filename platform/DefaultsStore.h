#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringList>

#include <mutex>

// The user defaults: one CBOR map in one file, kept in memory under a lock and rewritten
// atomically (temporary file, fsync, rename) by every synchronize(). A file that cannot be read
// as a map is moved aside with a time stamp and logged; the store then starts empty. Only the
// instance holding the lock file writes; another instance of the same user reads, and its
// synchronize() answers false. Thread-safe.
class DefaultsStore
{
public:
    // $XDG_CONFIG_HOME/Stillcast/defaults.cbor, locked through $XDG_RUNTIME_DIR/Stillcast.
    static DefaultsStore &standard();

    DefaultsStore(const QString &filePath, const QString &lockPath);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore &) = delete;
    DefaultsStore &operator=(const DefaultsStore &) = delete;

    // Undefined when the key holds nothing.
    QCborValue value(const QString &key);
    bool contains(const QString &key);
    QStringList keys();
    // An undefined value removes the key. Changes live in memory until synchronize().
    void setValue(const QString &key, const QCborValue &value);
    void removeValue(const QString &key);

    // Writes the whole map to disk; false when it could not (the values stay readable).
    bool synchronize();

    QString filePath() const { return m_filePath; }

    // Forgets what is in memory and reads the file again (tests change it underneath).
    void reload();

private:
    void loadLocked();
    void acquireWriteLockLocked();
    bool writeFileLocked();

    const QString m_filePath;
    const QString m_lockPath;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_lockTried = false;
    int m_lockFd = -1;
    QCborMap m_values;
};
