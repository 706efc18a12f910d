/*
 * Keeps a scheduled task's fields beside those of the base preset, in one guarded struct. Each
 * getter and setter takes the lock for its single field, so reading a count and writing it back is
 * two separate steps that another thread can come between.
 */
#include "recording/RecordSchedulePresset.h"

RecordSchedulePresset::RecordSchedulePresset()
{
    setTaskType(kRecordTaskTypeNormal);
    auto f = m_schedule.lock();
    f->taskName = QLatin1String("");
    // The struct itself starts this count at 0; 10 applies to newly made presets, not to decoded
    // ones.
    f->repeatTotalCount = 10;
}

// Leaves the scheduled fields at the struct's initial values and sets no task type, so decoding
// starts from a blank preset.
RecordSchedulePresset::RecordSchedulePresset(Empty)
    : RecordPresset(Empty {})
{ }

RecordSchedulePresset::~RecordSchedulePresset() = default;

std::shared_ptr<RecordSchedulePresset> RecordSchedulePresset::initWithCoder(const QCborMap &fields)
{
    // This constructor is private, out of reach of make_shared, hence the plain new.
    std::shared_ptr<RecordSchedulePresset> presset(new RecordSchedulePresset(Empty {}));
    presset->decodeFields(fields);
    return presset;
}

QString RecordSchedulePresset::taskId() const
{
    // The temporary lock lasts until the end of the statement, so the text is copied while it is
    // still held.
    return m_schedule.lock()->taskId;
}

void RecordSchedulePresset::setTaskId(const QString &value)
{
    m_schedule.lock()->taskId = value;
}

QString RecordSchedulePresset::taskName() const
{
    return m_schedule.lock()->taskName;
}

void RecordSchedulePresset::setTaskName(const QString &value)
{
    m_schedule.lock()->taskName = value;
}

double RecordSchedulePresset::duration() const
{
    return m_schedule.lock()->duration;
}

void RecordSchedulePresset::setDuration(double value)
{
    m_schedule.lock()->duration = value;
}

bool RecordSchedulePresset::isRepeatEnable() const
{
    return m_schedule.lock()->isRepeatEnable;
}

void RecordSchedulePresset::setIsRepeatEnable(bool value)
{
    m_schedule.lock()->isRepeatEnable = value;
}

bool RecordSchedulePresset::isDailyTask() const
{
    return m_schedule.lock()->isDailyTask;
}

void RecordSchedulePresset::setIsDailyTask(bool value)
{
    m_schedule.lock()->isDailyTask = value;
}

qint32 RecordSchedulePresset::repeatTotalCount() const
{
    return m_schedule.lock()->repeatTotalCount;
}

void RecordSchedulePresset::setRepeatTotalCount(qint32 value)
{
    m_schedule.lock()->repeatTotalCount = value;
}

qint32 RecordSchedulePresset::repeatLoopCount() const
{
    return m_schedule.lock()->repeatLoopCount;
}

void RecordSchedulePresset::setRepeatLoopCount(qint32 value)
{
    m_schedule.lock()->repeatLoopCount = value;
}

bool RecordSchedulePresset::stopByManual() const
{
    return m_schedule.lock()->stopByManual;
}

void RecordSchedulePresset::setStopByManual(bool value)
{
    m_schedule.lock()->stopByManual = value;
}
