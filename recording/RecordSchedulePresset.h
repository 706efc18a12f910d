#pragma once

#include "recording/RecordPresset.h"

// The preset of a scheduled task's run: the task's identity, duration and repeat bookkeeping
// on top of the base description. Thread-safe like its base.
class RecordSchedulePresset : public RecordPresset
{
public:
    // The base defaults, task type 0, an empty task name, 10 repeats in total and 0 done.
    RecordSchedulePresset();
    ~RecordSchedulePresset() override;

    static std::shared_ptr<RecordSchedulePresset> init()
    {
        return std::make_shared<RecordSchedulePresset>();
    }

    QString taskId() const; // a null text for none
    void setTaskId(const QString &taskId);
    QString taskName() const;
    void setTaskName(const QString &taskName);
    double duration() const; // seconds of each recording of the task
    void setDuration(double seconds);
    bool isRepeatEnable() const;
    void setIsRepeatEnable(bool enable);
    bool isDailyTask() const;
    void setIsDailyTask(bool daily);
    qint32 repeatTotalCount() const;
    void setRepeatTotalCount(qint32 count);
    qint32 repeatLoopCount() const; // recordings of this run already finished
    void setRepeatLoopCount(qint32 count);
    bool stopByManual() const;
    void setStopByManual(bool manual);

    // The base's coding alone; the scheduled fields decode empty.
    static QString archiveClassName() { return QStringLiteral("RecordSchedulePresset"); }
    static std::shared_ptr<RecordSchedulePresset> initWithCoder(const QCborMap &fields);

private:
    explicit RecordSchedulePresset(Empty);

    struct ScheduleFields
    {
        QString taskId;
        QString taskName;
        double duration = 0;
        bool isRepeatEnable = false;
        bool isDailyTask = false;
        qint32 repeatTotalCount = 0;
        qint32 repeatLoopCount = 0;
        bool stopByManual = false;
    };
    mutable Guarded<ScheduleFields> m_schedule;
};

Q_DECLARE_METATYPE(std::shared_ptr<RecordSchedulePresset>)
