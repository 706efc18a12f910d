#pragma once

#include "platform/ScreenGeometry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QMetaType>
#include <QVariantMap>

#include <memory>
#include <mutex>

class RecordSchedulePresset;

// ScheduleTaskStatus
enum : qint64 {
    kScheduleTaskStatusEnabled = 0,
    kScheduleTaskStatusMissed = 1,
    kScheduleTaskStatusRunning = 2,
    kScheduleTaskStatusFinished = 3,
    kScheduleTaskStatusWaiting = 4,
    kScheduleTaskStatusDisabled = 5,
};

// ScheduleTaskCompletedAction: not the numbers of RecordCompletionActionType.
enum : qint64 {
    kScheduleTaskCompletedActionNone = 0,
    kScheduleTaskCompletedActionSleep = 1,
    kScheduleTaskCompletedActionShutDown = 2,
    kScheduleTaskCompletedActionQuit = 3,
};

// ScheduleTaskStopType
enum : qint64 {
    kScheduleTaskStopManually = 0,
    kScheduleTaskStopRepeatTimes = 1,
};

// One scheduled recording, and the dictionary form (ScheduleTaskDictionary) in which it travels
// to and from the helper. Shared by reference between threads: each field is read and written
// under the task's own lock, no lock spans several fields.
class QZScheduleTask
{
public:
    static inline const QString kKeyPrefix = QStringLiteral("screenRecorder.scheduleTask.");

    // A new id, status 4, a repeat total of 10, no weekdays.
    QZScheduleTask();
    static std::shared_ptr<QZScheduleTask> init() { return std::make_shared<QZScheduleTask>(); }
    // Only what the dictionary holds: no new id, a repeat total of 0 unless the dictionary has it.
    static std::shared_ptr<QZScheduleTask> initWithTaskDictInfo(const QVariantMap &info);

    // 32 lower-case hexadecimal digits.
    static QString newTaskId();

    // Replaces every dictionary field (missing keys read as empty, zero or NO); the stop type stays.
    void updateWithTaskInfo(const QVariantMap &info) { parseTaskDictInfo(info); }
    void parseTaskDictInfo(const QVariantMap &info);
    QVariantMap taskDictInfo() const;

    // The preset that runs the task. The area is kept inside its screen; a screen that is no
    // longer connected is replaced by the main one.
    std::shared_ptr<RecordSchedulePresset> recordPreset() const;

    // A task the helper can keep: an id, a start and, when it has a stop time, a stop after its
    // start. Empty when valid, else why not.
    QString invalidReason() const;

#define QZ_SCHEDULE_FIELD(Type, getter, setter)                                                    \
    Type getter() const                                                                            \
    {                                                                                              \
        std::lock_guard<std::mutex> lock(m_mutex);                                                 \
        return m_fields.getter;                                                                    \
    }                                                                                              \
    void setter(const Type &value)                                                                 \
    {                                                                                              \
        std::lock_guard<std::mutex> lock(m_mutex);                                                 \
        m_fields.getter = value;                                                                   \
    }
    QZ_SCHEDULE_FIELD(QString, taskName, setTaskName)
    QZ_SCHEDULE_FIELD(QString, taskId, setTaskId)
    QZ_SCHEDULE_FIELD(QDateTime, startTime, setStartTime)
    QZ_SCHEDULE_FIELD(QDateTime, stopTime, setStopTime)
    QZ_SCHEDULE_FIELD(qint64, duration, setDuration)
    QZ_SCHEDULE_FIELD(qint64, status, setStatus)
    QZ_SCHEDULE_FIELD(qint64, completedAction, setCompletedAction)
    QZ_SCHEDULE_FIELD(bool, isDailyTask, setIsDailyTask)
    QZ_SCHEDULE_FIELD(bool, isRepeatEnabled, setIsRepeatEnabled)
    QZ_SCHEDULE_FIELD(QList<qint32>, weeksOn, setWeeksOn)
    QZ_SCHEDULE_FIELD(qint32, repeatTotalCount, setRepeatTotalCount)
    QZ_SCHEDULE_FIELD(bool, screenEnable, setScreenEnable)
    QZ_SCHEDULE_FIELD(bool, isFullScreen, setIsFullScreen)
    QZ_SCHEDULE_FIELD(QString, screenName, setScreenName)
    QZ_SCHEDULE_FIELD(qint64, screenId, setScreenId)
    QZ_SCHEDULE_FIELD(ScreenRect, recordArea, setRecordArea)
    QZ_SCHEDULE_FIELD(bool, audioEnable, setAudioEnable)
    QZ_SCHEDULE_FIELD(qint64, audioInputType, setAudioInputType)
    QZ_SCHEDULE_FIELD(QString, micprohoneDeviceName, setMicprohoneDeviceName)
    QZ_SCHEDULE_FIELD(QString, micprohoneDeviceId, setMicprohoneDeviceId)
    QZ_SCHEDULE_FIELD(bool, cameraEnable, setCameraEnable)
    QZ_SCHEDULE_FIELD(QString, cameraName, setCameraName)
    QZ_SCHEDULE_FIELD(QString, cameraId, setCameraId)
    QZ_SCHEDULE_FIELD(qint64, stopType, setStopType)
#undef QZ_SCHEDULE_FIELD

private:
    struct Empty
    { };
    explicit QZScheduleTask(Empty);

    struct Fields
    {
        QString taskName;
        QString taskId;
        QDateTime startTime;
        QDateTime stopTime;
        qint64 duration = 0;
        qint64 status = 0;
        qint64 completedAction = 0;
        bool isDailyTask = false;
        bool isRepeatEnabled = false;
        QList<qint32> weeksOn;
        qint32 repeatTotalCount = 0;
        bool screenEnable = false;
        bool isFullScreen = false;
        QString screenName;
        qint64 screenId = 0;
        ScreenRect recordArea;
        bool audioEnable = false;
        qint64 audioInputType = 0;
        QString micprohoneDeviceName;
        QString micprohoneDeviceId;
        bool cameraEnable = false;
        QString cameraName;
        QString cameraId;
        qint64 stopType = 0;
    };
    Fields snapshot() const;

    mutable std::mutex m_mutex;
    Fields m_fields;
};

Q_DECLARE_METATYPE(std::shared_ptr<QZScheduleTask>)
