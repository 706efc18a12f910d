#pragma once
// What the schedule tests share: the languages, a task's keys, and the helper's end of the link.
#include "foundation/AppServiceMessage.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "platform/NotificationCenter.h"
#include "schedule/QZScheduleTask.h"
#include "schedule/QZScheduleTaskManager.h"

#include <QList>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

inline const QString kEnglish = QStringLiteral("English");
inline const QString kChinese = QStringLiteral("ChineseSimplified");

inline QString lang(const char *id)
{
    return CommLang::GetAppLang(QString::fromLatin1(id));
}

inline QString key(const char *name)
{
    return QZScheduleTask::kKeyPrefix + QLatin1String(name);
}

// The helper's end of the link: answers a list request with its tasks, keeps what it is sent.
class Helper
{
public:
    explicit Helper(const QList<std::shared_ptr<QZScheduleTask>> &tasks)
    {
        for (const auto &task : tasks)
            m_tasks.append(task->taskDictInfo());
        AppServiceMessage::setSender(
            { [] { return true; }, [this](const QVariantMap &m) { take(m); } });
    }
    ~Helper()
    {
        AppServiceMessage::setSender({});
        // a job on the global queue that took the sender before may still be sending to us
        QThreadPool::globalInstance()->waitForDone();
    }

    // The messages of that type, in the order sent.
    std::vector<QVariantMap> sentOfType(int type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<QVariantMap> found;
        for (const QVariantMap &m : m_sent)
            if (m.value(AppServiceMessage::kTypeKey).toInt() == type)
                found.push_back(m);
        return found;
    }
    // The task of a sent message.
    static QVariantMap taskOf(const QVariantMap &message)
    {
        return message.value(AppServiceMessage::kAppendInfoKey).toMap();
    }
    // The tasks of the messages of that type, in the order sent.
    std::vector<QVariantMap> tasksSent(int type)
    {
        std::vector<QVariantMap> found;
        for (const QVariantMap &m : sentOfType(type))
            found.push_back(taskOf(m));
        return found;
    }
    size_t changesSent()
    {
        return tasksSent(AppServiceMessageTypeAddScheduleTask).size()
            + tasksSent(AppServiceMessageTypeUpdateScheduleTask).size();
    }

private:
    void take(const QVariantMap &message)
    {
        QVariantList tasks;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back(message);
            if (message.value(AppServiceMessage::kTypeKey).toInt()
                != AppServiceMessageTypeScheduleTaskList)
                return;
            tasks = m_tasks;
        }
        QVariantMap reply = message;
        reply.insert(AppServiceMessage::kAppendInfoKey, tasks);
        NotificationCenter::defaultCenter().post(
            QZScheduleTaskManager::kTaskDataNotification, QVariant(), reply);
    }

    std::mutex m_mutex;
    QVariantList m_tasks;
    std::vector<QVariantMap> m_sent;
};
