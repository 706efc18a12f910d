#include "QZToolsKit/Tools/ToolSystem.h"
#include "QZToolsKit/Tools/UserDefaults.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"
#include "platform/XdgAutostart.h"
#include "tests/platform/MockLogin1.h"
#include "tests/platform/PrivateBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

TEST(ToolSystem, KeepAwakeHoldsALogindLockUntilTurnedOff)
{
    // logind's stand-in on a bus of this test's own, made the system bus before anything
    // connects to it
    PrivateBus systemBus;
    ASSERT_FALSE(systemBus.address().isEmpty()) << "dbus-daemon did not start";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().toUtf8());
    // A connection under its own name is separate from Qt's shared system bus connection, so calls
    // to the mock really cross the daemon.
    QDBusConnection bus = QDBusConnection::connectToBus(systemBus.address(), "mock-logind");
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    MockLogin1 mock;
    ASSERT_TRUE(
        bus.registerObject("/org/freedesktop/login1", &mock, QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is exported, so whoever sees the service can already
    // reach its object.
    ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));

    // off while nothing is held: nothing at all
    ToolSystem::setAllowKeepSystemWakeEnable(false);
    EXPECT_FALSE(ToolSystem::isKeepSystemWakeHeld());

    ToolSystem::setAllowKeepSystemWakeEnable(true);
    ASSERT_TRUE(TestSupport::pumpUntil([] { return ToolSystem::isKeepSystemWakeHeld(); }));
    // Comparing the whole list also proves that the earlier turn-off made no call.
    EXPECT_EQ(mock.callsWithoutWhy(), QStringList { "sleep:idle|Stillcast|block" });
    ToolSystem::setAllowKeepSystemWakeEnable(true); // held already
    ToolSystem::setAllowKeepSystemWakeEnable(false);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return mock.released(0); }));
    EXPECT_FALSE(ToolSystem::isKeepSystemWakeHeld());
    // Still one call: enabling while the lock was held did not take a second one.
    EXPECT_EQ(mock.calls.size(), 1);

    // from another thread: the call returns at once, the lock follows on the main queue
    std::atomic<bool> returned { false };
    DispatchQueue::global().async([&] {
        ToolSystem::setAllowKeepSystemWakeEnable(true);
        returned = true;
    });
    // The main thread must keep pumping here, because the lock is taken on its queue; blocking
    // until the worker returned would never see it held.
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return returned && ToolSystem::isKeepSystemWakeHeld(); }));
    EXPECT_FALSE(mock.released(1));
    ToolSystem::setAllowKeepSystemWakeEnable(false);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return mock.released(1); }));

    bus.unregisterService("org.freedesktop.login1");
    bus.unregisterObject("/org/freedesktop/login1");
    QDBusConnection::disconnectFromBus("mock-logind");
}

TEST(ToolSystem, TheTooltipDelayIsStoredInWholeMilliseconds)
{
    const QString key = QStringLiteral("NSInitialToolTipDelay");
    const struct
    {
        double value;
        // Fractions are cut towards zero, so -3.7 gives -3 and not -4; values outside 32 bits are
        // clamped, so 1e12 gives 2147483647.
        qint64 stored;
    } kCases[] = {
        { 1500.9, 1500 },
        { 0, 0 },
        { -3.7, -3 },
        { 1e12, std::numeric_limits<qint32>::max() },
        { -1e12, std::numeric_limits<qint32>::min() },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.value);
        ToolSystem::setSystemDefaultTooltipsShowTimeInterval(c.value);
        // The default -42 is none of the expected values, so a key that was never written cannot
        // pass.
        EXPECT_EQ(UserDefaultGetInteger(key, -42), c.stored);
    }
    // A known value goes in first, to show that NaN and infinity leave the stored number
    // untouched.
    ToolSystem::setSystemDefaultTooltipsShowTimeInterval(250);
    for (const double bad : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(bad);
        LogCapture log;
        ToolSystem::setSystemDefaultTooltipsShowTimeInterval(bad);
        EXPECT_EQ(UserDefaultGetInteger(key, -42), 250);
        EXPECT_EQ(log.count("no number of milliseconds"), 1);
    }
}

TEST(ToolSystem, ADateMovesByTheLocalOffsetAtThatDate)
{
    const QByteArray saved = qgetenv("TZ");
    const QDateTime winter(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime summer(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC);
    const struct
    {
        const char *zone; // POSIX rules: no time-zone database needed
        QDateTime date;
        // POSIX offsets count westwards, so the sign flips: "IST-5:30" lies east of UTC and gives
        // +19800, "EST5EDT" gives -18000 in January and -14400 under summer time in July.
        qint64 shiftSeconds;
    } kCases[] = {
        { "UTC0", winter, 0 },
        { "IST-5:30", winter, 5 * 3600 + 1800 },
        { "EST5EDT,M3.2.0,M11.1.0", winter, -5 * 3600 },
        { "EST5EDT,M3.2.0,M11.1.0", summer, -4 * 3600 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.zone);
        // The C library keeps the zone it parsed last, hence the tzset after each change of TZ.
        qputenv("TZ", c.zone);
        ::tzset();
        const QDateTime moved = ToolSystem::getNowDateFromatAnyDate(c.date);
        // secsTo compares instants, so the result must be a different moment, not the same one
        // shown in another zone.
        EXPECT_EQ(c.date.secsTo(moved), c.shiftSeconds);
    }
    EXPECT_FALSE(ToolSystem::getNowDateFromatAnyDate(QDateTime()).isValid());
    // Null means TZ was unset, which is not the same as set but empty, so it is removed again.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    ::tzset();
}

TEST(ToolSystem, LaunchAtLogInIsOurOwnAutostartEntry)
{
    const QString path = XdgAutostart::entryPath(CommUtils::GetAppIdentify());
    ASSERT_FALSE(path.isEmpty());
    ToolSystem::unregisterAppLaunchWhenComputerPowerOn(); // nothing there: nothing happens
    ToolSystem::registerAppLaunchWhenComputerPowerOn();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The newlines on both sides make this match a whole line; "GenericName=Stillcast" would not
    // pass.
    EXPECT_TRUE(text.contains("\nName=Stillcast\n"));
    EXPECT_TRUE(
        text.contains("\nExec=" + XdgAutostart::execValue({ CommUtils::GetAppPath() }) + "\n"));
    EXPECT_TRUE(CommUtils::GetAppPath().endsWith("/ToolSystemTest"));
    ToolSystem::unregisterAppLaunchWhenComputerPowerOn();
    EXPECT_FALSE(QFileInfo::exists(path));
}

