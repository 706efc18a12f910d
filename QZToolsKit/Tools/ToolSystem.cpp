/*
 * Puts a keep-awake lock, the tool-tip delay, a local-time shift and the log-in entry behind
 * static calls. The lock is the one state kept here; it is made, taken and dropped on the main
 * queue, so a request from another thread takes effect only when that queue runs it.
 */
#include "QZToolsKit/Tools/ToolSystem.h"

#include "QZToolsKit/Tools/UserDefaults.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/DispatchQueue.h"
#include "platform/LogindInhibitor.h"
#include "platform/SystemLog.h"
#include "platform/XdgAutostart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One lock for the process, made on the main queue at the first enabling call and kept.
LogindInhibitor *keepAwakeLock(bool make)
{
    static LogindInhibitor *inhibitor = nullptr;
    // Without make a missing lock stays missing, so asking for the state or releasing never
    // constructs one.
    if (!inhibitor && make)
        inhibitor = new LogindInhibitor;
    return inhibitor;
}

// Runs the task in place on the main thread, so a caller there finds it done on return.
void onMainQueue(DispatchQueue::Task task)
{
    if (DispatchQueue::isMainThread())
        task();
    else
        DispatchQueue::main().async(std::move(task));
}

QString applicationName()
{
    // "com.tarnwick.Stillcast" -> "Stillcast"
    return CommUtils::GetAppIdentify().section(QLatin1Char('.'), -1);
}

} // namespace

void ToolSystem::setAllowKeepSystemWakeEnable(bool enable)
{
    onMainQueue([enable] {
        LogindInhibitor *lock = keepAwakeLock(enable);
        if (!lock)
            return;
        if (enable)
            lock->acquire(QStringLiteral("sleep:idle"), applicationName(),
                QStringLiteral("Keeping the computer awake while it works"));
        else
            lock->release();
    });
}

bool ToolSystem::isKeepSystemWakeHeld()
{
    const LogindInhibitor *lock = keepAwakeLock(false);
    return lock && lock->isHeld();
}

void ToolSystem::setSystemDefaultTooltipsShowTimeInterval(double milliseconds)
{
    if (!std::isfinite(milliseconds)) {
        SystemLog::write(QStringLiteral("[ToolSystem::setSystemDefaultTooltipsShowTimeInterval] "
                                        "refused %1: no number of milliseconds")
                             .arg(milliseconds));
        return;
    }
    // 1500.9 is stored as 1500 and 1e12 as 2147483647. The finite check has to come first: clamp
    // lets NaN through, and casting it to an integer is undefined.
    const double whole = std::clamp(std::trunc(milliseconds),
        double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max()));
    UserDefaultSaveInteger(qint64(whole), QStringLiteral("NSInitialToolTipDelay"));
}

std::optional<int> ToolSystem::systemDefaultTooltipsShowTimeInterval()
{
    // the setter keeps to 32 bits, so a value outside them means none is stored
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    const qint64 stored = UserDefaultGetInteger(QStringLiteral("NSInitialToolTipDelay"), kNone);
    if (stored == kNone)
        return std::nullopt;
    // A stored -5 reads as 0.
    return int(std::clamp<qint64>(stored, 0, std::numeric_limits<qint32>::max()));
}

// Moves the instant itself: with an offset of +2 hours, 10:00 UTC becomes 12:00, still marked as
// UTC. An invalid date comes back unchanged.
QDateTime ToolSystem::getNowDateFromatAnyDate(const QDateTime &date)
{
    if (!date.isValid())
        return date;
    // UTC's own offset is 0 at every date
    return date.addSecs(date.toLocalTime().offsetFromUtc());
}

void ToolSystem::registerAppLaunchWhenComputerPowerOn()
{
    XdgAutostart::writeEntry(
        CommUtils::GetAppIdentify(), applicationName(), { CommUtils::GetAppPath() });
}

void ToolSystem::unregisterAppLaunchWhenComputerPowerOn()
{
    XdgAutostart::removeEntry(CommUtils::GetAppIdentify());
}
