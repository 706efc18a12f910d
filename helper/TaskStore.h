#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QString>

// The helper's own list of scheduled tasks, in the order they came, kept in one CBOR file that
// every change rewrites atomically. A file that cannot be read as a task list is moved aside
// with a time stamp and logged; the list then starts empty. Lives on the helper's main thread.
class TaskStore
{
public:
    // $XDG_DATA_HOME/Corvell/CorvellHelper/ScheduleTasks.cbor
    static QString defaultFilePath();

    explicit TaskStore(const QString &filePath);

    void load();
    const QCborArray &tasks() const { return m_tasks; }

    // By task id; a task without one is refused. Adding a known id replaces that task, and
    // updating an unknown one adds it, so the list never holds an id twice.
    bool add(const QCborMap &task);
    bool update(const QCborMap &task);
    // false when no task has the id.
    bool remove(const QString &taskId);

    QString filePath() const { return m_filePath; }

private:
    bool put(const QCborMap &task, const char *verb);
    qsizetype indexOf(const QString &taskId) const;
    bool save() const;

    const QString m_filePath;
    QCborArray m_tasks;
};
