/*
 * Keeps the task list in memory and mirrors it to one file. load fills the list and has to run
 * before the first change, since a successful save writes the whole in-memory list over the file.
 * Adding and updating share put, which looks up the id and then saves; removal uses the same
 * lookup and save. A failed save is logged but does not undo the change in memory.
 */
#include "helper/TaskStore.h"

#include "helper/TaskSchedule.h"
#include "platform/KeyedArchive.h"
#include "platform/LocalLink.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kArchiveClass = QStringLiteral("CorvellScheduleTasks");
const QString kTasksKey = QStringLiteral("tasks");

void log(const QString &text)
{
    SystemLog::write(QStringLiteral("[TaskStore] ") + text);
}

} // namespace

QString TaskStore::defaultFilePath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QStringLiteral("/Corvell/CorvellHelper/ScheduleTasks.cbor");
}

TaskStore::TaskStore(const QString &filePath)
    : m_filePath(filePath)
{ }

void TaskStore::load()
{
    // Cleared first, so each early return below leaves an empty list. A file that cannot be opened
    // stays where it is.
    m_tasks = QCborArray();
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("%1 cannot be read: %2").arg(m_filePath, file.errorString()));
        return;
    }
    const auto fields = KeyedArchive::unarchive(file.readAll(), kArchiveClass);
    file.close();
    bool usable = fields && fields->value(kTasksKey).isArray();
    if (usable) {
        for (const QCborValue &task : fields->value(kTasksKey).toArray()) {
            // One bad entry rejects the whole file: keeping just the good ones would let the next
            // save drop the rest for good.
            if (!task.isMap() || TaskSchedule::taskId(task.toMap()).isEmpty()) {
                usable = false;
                break;
            }
        }
    }
    if (usable) {
        m_tasks = fields->value(kTasksKey).toArray();
        return;
    }
    // kept for whoever wants to look at it; never silently overwritten
    const QString aside = m_filePath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (QFile::rename(m_filePath, aside))
        log(QStringLiteral("%1 is not a task list; moved to %2, starting empty")
                .arg(m_filePath, aside));
    else
        log(QStringLiteral("%1 is not a task list and could not be moved aside; starting empty")
                .arg(m_filePath));
}

qsizetype TaskStore::indexOf(const QString &taskId) const
{
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        if (TaskSchedule::taskId(m_tasks.at(i).toMap()) == taskId)
            return i;
    }
    return -1;
}

// verb serves the log text alone. A result of true means the list took the task, not that it
// reached the disk.
bool TaskStore::put(const QCborMap &task, const char *verb)
{
    const QString id = TaskSchedule::taskId(task);
    if (id.isEmpty()) {
        log(QStringLiteral("a task without an id was not %1").arg(QLatin1String(verb)));
        return false;
    }
    const qsizetype index = indexOf(id);
    // Replacing in place keeps the task's position in the list.
    if (index >= 0)
        m_tasks[index] = task;
    else
        m_tasks.append(task);
    save();
    return true;
}

bool TaskStore::add(const QCborMap &task)
{
    return put(task, "added");
}

bool TaskStore::update(const QCborMap &task)
{
    return put(task, "updated");
}

bool TaskStore::remove(const QString &taskId)
{
    const qsizetype index = indexOf(taskId);
    if (index < 0)
        return false;
    m_tasks.removeAt(index);
    save();
    return true;
}

bool TaskStore::save() const
{
    // For /data/Corvell/CorvellHelper/ScheduleTasks.cbor, folder is /data/Corvell/CorvellHelper
    // and parent is /data/Corvell.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    const QString parent = QFileInfo(folder).absolutePath();
    QString why;
    // a missing parent ("Corvell") is made private too; an existing one is left as it is
    const bool parentReady = QFileInfo::exists(parent)
        || (QDir().mkpath(QFileInfo(parent).absolutePath())
            && LocalLink::makePrivateFolder(parent, &why));
    if (!parentReady || !LocalLink::makePrivateFolder(folder, &why)) {
        log(QStringLiteral("%1 is not usable (%2); the list lives in memory only")
                .arg(folder, why));
        return false;
    }
    QCborMap fields;
    fields.insert(kTasksKey, m_tasks);
    // Data goes to a temporary file that replaces the old one at commit, so a crash in between
    // leaves the previous list intact.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("%1 cannot be written: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    // Set before any data is written, so that other users cannot read the tasks in the meantime.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(KeyedArchive::archive(kArchiveClass, fields));
    // commit also fails after an earlier write error, which is why the result of write is not
    // tested.
    if (!file.commit()) {
        log(QStringLiteral("%1 cannot be written: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    return true;
}
