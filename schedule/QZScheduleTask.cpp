/*
 * Carries a scheduled recording between three forms: a mutex-guarded set of fields, a variant map
 * with prefixed keys, and the preset that a recording is started from. Reading a map is tolerant,
 * since a missing or wrongly typed entry becomes zero, null or empty instead of failing the task.
 * The methods that read fields copy them all under the lock through snapshot() and then work on
 * that copy. What tolerant parsing lets through is judged separately by invalidReason().
 */
#include "schedule/QZScheduleTask.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "recording/RecordDefines.h"
#include "recording/RecordSchedulePresset.h"

#include <QRectF>
#include <QUuid>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Reading and writing both build their keys here, so the prefix can't differ between the two
// directions.
QString key(const char *name)
{
    return QZScheduleTask::kKeyPrefix + QLatin1String(name);
}

// The smallest area worth recording; anything thinner becomes the whole screen.
constexpr double kSmallestSide = 2;

// A number of any numeric kind; text, dates and the like are no number (the helper hands every
// value back as it was written, so another kind means a damaged task).
std::optional<qint64> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Flags count as numbers, so boolOf accepts a stored true and a stored 1 alike.
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // A value above the signed maximum is refused, because the cast would turn it negative.
        return v > qulonglong(std::numeric_limits<qint64>::max()) ? std::nullopt
                                                                  : std::optional<qint64>(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        // Casting a double outside the 64-bit range is undefined, so the limit sits just under
        // 2^63 (about 9.223e18). What passes is cut toward zero: 2.9 gives 2.
        if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
            return std::nullopt;
        return qint64(v);
    }
    default:
        return std::nullopt;
    }
}

// A missing key yields an invalid variant and so ends as 0, just like a damaged value.
qint64 int64Of(const QVariantMap &info, const char *name)
{
    return numberOf(info.value(key(name))).value_or(0);
}

// the low 32 bits read as a signed number, as a 32-bit reader of the number would
qint32 int32Of(const QVariantMap &info, const char *name)
{
    // For example, 4294967295 becomes -1 and 4294967298 becomes 2; nothing is clamped.
    return qint32(quint32(quint64(int64Of(info, name))));
}

bool boolOf(const QVariantMap &info, const char *name)
{
    // The number is cut to an integer first, so a stored 0.5 reads as false.
    return int64Of(info, name) != 0;
}

QString stringOf(const QVariantMap &info, const char *name)
{
    const QVariant value = info.value(key(name));
    // No conversion from other types: a number stored here gives a null string, which
    // taskDictInfo() then leaves out.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QDateTime dateOf(const QVariantMap &info, const char *name)
{
    const QVariant value = info.value(key(name));
    if (value.typeId() != QMetaType::QDateTime)
        return QDateTime();
    const QDateTime date = value.toDateTime();
    return date.isValid() ? date : QDateTime();
}

ScreenRect rectOf(const QVariantMap &info, const char *name)
{
    const QVariant value = info.value(key(name));
    if (value.typeId() != QMetaType::QRectF && value.typeId() != QMetaType::QRect)
        return ScreenRect();
    const QRectF r = value.toRectF();
    // NaN compares false with everything, so it could slip past the smallest-side test in
    // recordPreset(); one bad component discards the whole rectangle.
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height()))
        return ScreenRect();
    return ScreenRect(r.x(), r.y(), r.width(), r.height());
}

// Weekdays 0 to 6 of a list of numbers; anything else in the list is left out.
QList<qint32> weekdaysOf(const QVariantMap &info, const char *name)
{
    const QVariant value = info.value(key(name));
    QList<qint32> days;
    if (value.typeId() != QMetaType::QVariantList)
        return days;
    for (const QVariant &item : value.toList()) {
        // The range is tested on the 64-bit value before narrowing, otherwise 4294967296 would
        // pass as day 0. Order and duplicates are kept.
        if (const auto day = numberOf(item); day && *day >= 0 && *day <= 6)
            days.append(qint32(*day));
    }
    return days;
}

} // namespace

QZScheduleTask::QZScheduleTask()
{
    // A task made from scratch gets its own id at once, unlike one made for parsing.
    m_fields.taskId = newTaskId();
    m_fields.status = kScheduleTaskStatusWaiting;
    m_fields.repeatTotalCount = 10;
}

// Generates no id, so a map without one leaves the task without one and invalidReason() can report
// it.
QZScheduleTask::QZScheduleTask(Empty) { }

std::shared_ptr<QZScheduleTask> QZScheduleTask::initWithTaskDictInfo(const QVariantMap &info)
{
    std::shared_ptr<QZScheduleTask> task(new QZScheduleTask(Empty {}));
    task->parseTaskDictInfo(info);
    return task;
}

QString QZScheduleTask::newTaskId()
{
    // Id128 gives 32 hex digits without braces or hyphens.
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

QZScheduleTask::Fields QZScheduleTask::snapshot() const
{
    // The lock is held just for the copy, so callers can do slow work, such as asking for device
    // volumes, without blocking writers.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fields;
}

void QZScheduleTask::parseTaskDictInfo(const QVariantMap &info)
{
    // Everything is gathered in a local first, so another thread sees either the old fields or the
    // new ones, not a mixture.
    Fields f;
    f.taskName = stringOf(info, "taskName");
    f.taskId = stringOf(info, "taskId");
    f.startTime = dateOf(info, "startTime");
    f.stopTime = dateOf(info, "stopTime");
    f.duration = int64Of(info, "duration");
    f.status = int64Of(info, "status");
    f.completedAction = int64Of(info, "completedAction");
    f.isDailyTask = boolOf(info, "boolDailyTask");
    f.isRepeatEnabled = boolOf(info, "boolRepeatRecord");
    f.weeksOn = weekdaysOf(info, "arrWeeksOn");
    f.repeatTotalCount = int32Of(info, "intRepeatTotalCount");
    f.screenEnable = boolOf(info, "boolRecordScreen");
    f.isFullScreen = boolOf(info, "boolFullScreen");
    f.screenName = stringOf(info, "screenName");
    f.screenId = int32Of(info, "intScreenId");
    f.recordArea = rectOf(info, "recordArea");
    f.audioEnable = boolOf(info, "boolRecordAudio");
    f.micprohoneDeviceName = stringOf(info, "microphoneDeviceName");
    f.micprohoneDeviceId = stringOf(info, "microphoneDeviceId");
    f.audioInputType = int64Of(info, "audioInputType");
    f.cameraEnable = boolOf(info, "boolRecordCamera");
    f.cameraName = stringOf(info, "cameraName");
    f.cameraId = stringOf(info, "cameraId");
    std::lock_guard<std::mutex> lock(m_mutex);
    // The stop type is not part of the map; without this line, parsing would reset it to its
    // default. It is read under the same lock as the replacement, so no change to it can be lost
    // in between.
    f.stopType = m_fields.stopType;
    m_fields = f;
}

QVariantMap QZScheduleTask::taskDictInfo() const
{
    const Fields f = snapshot();
    QVariantMap info;
    auto putText = [&info](const char *name, const QString &text) {
        // Tests for null, not empty: an empty text that was set is still written, while an absent
        // one stays absent after a round trip.
        if (!text.isNull())
            info.insert(key(name), text);
    };
    auto putDate = [&info](const char *name, const QDateTime &date) {
        if (date.isValid())
            info.insert(key(name), date);
    };
    putText("taskName", f.taskName);
    putText("taskId", f.taskId);
    putDate("startTime", f.startTime);
    putDate("stopTime", f.stopTime);
    info.insert(key("duration"), f.duration);
    info.insert(key("status"), f.status);
    info.insert(key("completedAction"), f.completedAction);
    info.insert(key("boolDailyTask"), f.isDailyTask);
    info.insert(key("boolRepeatRecord"), f.isRepeatEnabled);
    // The days go in as a list of variants because weekdaysOf() accepts no other list type; a
    // typed integer list would read back as empty.
    QVariantList days;
    for (const qint32 day : f.weeksOn)
        days.append(day);
    info.insert(key("arrWeeksOn"), days);
    info.insert(key("intRepeatTotalCount"), qint64(f.repeatTotalCount));
    info.insert(key("boolRecordScreen"), f.screenEnable);
    info.insert(key("boolFullScreen"), f.isFullScreen);
    putText("screenName", f.screenName);
    info.insert(key("intScreenId"), f.screenId);
    // Stored as a Qt rectangle, one of the two types rectOf() accepts.
    info.insert(key("recordArea"),
        QRectF(f.recordArea.origin.x, f.recordArea.origin.y, f.recordArea.size.width,
            f.recordArea.size.height));
    info.insert(key("boolRecordAudio"), f.audioEnable);
    putText("microphoneDeviceName", f.micprohoneDeviceName);
    putText("microphoneDeviceId", f.micprohoneDeviceId);
    info.insert(key("audioInputType"), f.audioInputType);
    info.insert(key("boolRecordCamera"), f.cameraEnable);
    putText("cameraName", f.cameraName);
    putText("cameraId", f.cameraId);
    return info;
}

std::shared_ptr<RecordSchedulePresset> QZScheduleTask::recordPreset() const
{
    const Fields f = snapshot();
    const auto presset = RecordSchedulePresset::init();
    presset->setState(1);
    presset->setTaskType(kRecordTaskTypeSchedule);

    // Screen wins over camera, and camera over audio. With all three enabled the type is screen,
    // the camera is an extra flag, and sound is settled separately below.
    if (f.screenEnable) {
        presset->setIsRecordScreen(true);
        presset->setIsRecordCamera(f.cameraEnable);
        presset->setType(kRecordActionTypeScreen);
    } else if (f.cameraEnable) {
        presset->setType(kRecordActionTypeCamera);
        presset->setIsRecordScreen(false);
        presset->setIsRecordCamera(true);
    } else if (f.audioEnable) {
        presset->setType(kRecordActionTypeAudio);
        presset->setIsRecordScreen(false);
        presset->setIsRecordCamera(false);
    } else {
        presset->setIsRecordScreen(true);
        presset->setType(kRecordActionTypeScreen);
    }

    // 0 is system sound, 1 the microphone and 2 both; 3 matches neither test and so stands for
    // silence, as does any other unknown value.
    const qint64 sound = f.audioEnable ? f.audioInputType : 3;
    const bool system = sound == 0 || sound == 2;
    const bool microphone = sound == 1 || sound == 2;
    presset->setIsRecordSystemAudio(system);
    presset->setIsRecordMicrophoneAudio(microphone);
    if (system) {
        const QString name = AudioPlugInTool::getAudioDriverDeviceName();
        presset->setSystemAudioDeviceName(name);
        // Volumes are read when the preset is built, so they reflect the device at that moment and
        // not when the task was planned.
        presset->setSystemAudioDeviceVolume(AudioPlugInTool::getAudioDeviceVolume_isInput(name, false));
    }
    if (microphone) {
        presset->setMicroAudioDeviceName(f.micprohoneDeviceName);
        presset->setMicroAudioDeviceVolume(
            AudioPlugInTool::getAudioDeviceVolume_isInput(f.micprohoneDeviceName, true));
    }

    if (f.screenEnable) {
        const auto region = RecordRegionInfo::init();
        X11ScreenPtr screen = ToolScreen::getScreenWithWindowDisplayId(f.screenId);
        // A display can be unplugged between planning and running; recording another screen is
        // preferred to failing, and the log tells which task was affected.
        if (!screen) {
            screen = ToolScreen::mainScreen();
            CommLog::E(QStringLiteral("[QZScheduleTask] the screen %1 of task %2 is not connected; "
                                      "the main screen is recorded")
                           .arg(f.screenId)
                           .arg(f.taskId));
        }
        region->setRecordScreen(screen);
        qint64 type = f.isFullScreen ? kRecordRegionTypeFullScreen : kRecordRegionTypeCustom;
        ScreenRect area = f.recordArea;
        // The main screen may be missing too; then the stored type and area are passed on
        // unchecked.
        if (screen) {
            // The bounds start at 0,0, so the stored area is measured from the screen's own
            // corner, not from that of the whole desktop.
            const ScreenRect bounds(0, 0, screen->frame.size.width, screen->frame.size.height);
            if (type == kRecordRegionTypeFullScreen) {
                area = bounds;
            } else {
                // On a 1920 by 1080 screen, an area at x 1900 with width 200 is trimmed to width
                // 20 and kept. At x 1919 just 1 is left, below the minimum, so the whole screen is
                // taken.
                const ScreenRect inside = area.intersected(bounds);
                if (inside.size.width < kSmallestSide || inside.size.height < kSmallestSide) {
                    CommLog::E(QStringLiteral("[QZScheduleTask] the area of task %1 lies outside "
                                              "its screen; the whole screen is recorded")
                                   .arg(f.taskId));
                    // Type and area change together, so the region never claims to be custom while
                    // covering the whole screen.
                    type = kRecordRegionTypeFullScreen;
                    area = bounds;
                } else {
                    area = inside;
                }
            }
        }
        region->setRegionType(type);
        region->setRecordRegion(area);
        presset->setRegionInfo(region);
    }
    // Depends on the camera flag and not on the preset's type, so it serves camera recordings and
    // screen recordings with a camera alike.
    if (f.cameraEnable) {
        presset->setCameraId(f.cameraId);
        presset->setCameraResolution(ScreenSize { 320, 160 });
        presset->setCameraRelativeLocation(kCameraRelativeLocationBottomRight);
    }
    presset->setTaskId(f.taskId);
    presset->setTaskName(f.taskName);
    presset->setDuration(double(f.duration));
    presset->setIsRepeatEnable(f.isRepeatEnabled);
    presset->setRepeatTotalCount(f.repeatTotalCount);
    presset->setIsDailyTask(f.isDailyTask);
    return presset;
}

// Returns the first problem found, or a null string when the task can be used.
QString QZScheduleTask::invalidReason() const
{
    const Fields f = snapshot();
    if (f.taskId.isEmpty())
        return QStringLiteral("no task id");
    if (!f.startTime.isValid())
        return QStringLiteral("no start time");
    // A missing stop time is accepted. Equal times are refused: start and stop both at 10:00 would
    // leave nothing to record.
    if (f.stopTime.isValid() && f.stopTime <= f.startTime)
        return QStringLiteral("the stop time is not after the start time");
    return QString();
}
