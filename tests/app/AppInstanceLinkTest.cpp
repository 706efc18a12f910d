/*
 * Exercises the wait a relaunched instance makes for the process named in
 * STILLCAST_RELAUNCH_AFTER_PID. The result tells whether there was a live other process to wait
 * for, not whether it ended, so a timeout also gives true. The variable is consumed by the call,
 * even when its value is unusable.
 */
#include "app/AppInstanceLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// What a relaunched instance does with the pid it was given.
TEST(AppInstanceLinkRelaunch, WaitsOnlyForALiveOtherProcess)
{
    struct Case {
        const char *name;
        QByteArray value;
    };
    const Case cases[] = {
        { "unset", {} },
        { "text", "abc" },
        { "init", "1" },
        { "itself", QByteArray::number(QCoreApplication::applicationPid()) },
        { "gone", "2147483646" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the "unset" row has a null value, and it removes the variable instead of setting it
        // to empty text.
        if (c.value.isNull())
            qunsetenv("STILLCAST_RELAUNCH_AFTER_PID");
        else
            qputenv("STILLCAST_RELAUNCH_AFTER_PID", c.value);
        EXPECT_FALSE(AppInstanceLink::waitForRelaunchingInstance(2000));
        EXPECT_FALSE(qEnvironmentVariableIsSet("STILLCAST_RELAUNCH_AFTER_PID"));
    }
}

TEST(AppInstanceLinkRelaunch, WaitsUntilTheLeavingInstanceHasEnded)
{
    QProcess leaving;
    leaving.start(QStringLiteral("sleep"), { QStringLiteral("1") });
    ASSERT_TRUE(leaving.waitForStarted());
    qputenv("STILLCAST_RELAUNCH_AFTER_PID", QByteArray::number(leaving.processId()));

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(AppInstanceLink::waitForRelaunchingInstance(60000));
    // It came back because the process ended (a zombie counts as ended), not by the timeout.
    EXPECT_LT(clock.elapsed(), 50000);
    // waitForFinished returns false when QProcess has already noticed the exit, so the state is
    // accepted as well.
    EXPECT_TRUE(leaving.waitForFinished(5000) || leaving.state() == QProcess::NotRunning);
    EXPECT_FALSE(qEnvironmentVariableIsSet("STILLCAST_RELAUNCH_AFTER_PID"));
}

TEST(AppInstanceLinkRelaunch, GivesUpAfterTheTimeout)
{
    QProcess stuck;
    stuck.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(stuck.waitForStarted());
    qputenv("STILLCAST_RELAUNCH_AFTER_PID", QByteArray::number(stuck.processId()));

    // True although the process still runs, as the next line confirms: the limit of 300 ms ended
    // the wait.
    EXPECT_TRUE(AppInstanceLink::waitForRelaunchingInstance(300));
    EXPECT_EQ(stuck.state(), QProcess::Running);
    stuck.kill();
    stuck.waitForFinished();
}

} // namespace
