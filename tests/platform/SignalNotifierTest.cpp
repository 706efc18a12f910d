/*
 * Raises real signals in the test process and checks that their number arrives through the event
 * loop, not from inside the handler. Signal handlers belong to the whole process, so each notifier
 * is kept to a short scope and must be gone before the next can install. A second signal ends the
 * process, so that case runs in a child.
 */
#include "platform/SignalNotifier.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_previousHandlerRan = 0;
extern "C" void previousHandler(int)
{
    g_previousHandlerRan = 1;
}

TEST(SignalNotifier, EachSignalReachesTheEventLoop)
{
    for (const int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(number);
        SignalNotifier notifier;
        ASSERT_TRUE(notifier.isInstalled());
        int received = 0;
        QObject::connect(
            &notifier, &SignalNotifier::received, [&received](int n) { received = n; });
        ASSERT_EQ(raise(number), 0);
        // nothing is done inside the handler: the number comes with the loop
        EXPECT_EQ(received, 0);
        EXPECT_TRUE(TestSupport::pumpUntil([&] { return received != 0; }));
        EXPECT_EQ(received, number);
    }
}

TEST(SignalNotifier, ASecondSignalEndsTheProcessAtOnce)
{
    // Runs the test binary afresh for the child instead of continuing from a bare fork, so no
    // threads or locks are inherited half-used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the second signal: SIGTERM then SIGINT must give 128 + 2 = 130, not 143.
    const struct
    {
        int first, second;
    } kCases[] = {
        { SIGTERM, SIGTERM },
        { SIGTERM, SIGINT },
        { SIGINT, SIGHUP },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.second);
        // the first one is still waiting for the loop; the second needs none
        EXPECT_EXIT(
            {
                SignalNotifier notifier;
                raise(c.first);
                raise(c.second);
                pause();
            },
            ::testing::ExitedWithCode(128 + c.second), "");
    }
}

TEST(SignalNotifier, ThePreviousHandlerIsBackWhenItGoes)
{
    struct sigaction action = {};
    action.sa_handler = previousHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction saved = {};
    // Set before the notifier exists, so this is the handler it must put back.
    ASSERT_EQ(sigaction(SIGHUP, &action, &saved), 0);
    {
        SignalNotifier notifier;
        ASSERT_TRUE(notifier.isInstalled());
    }
    // Cleared once the notifier is gone, so a 1 can only come from the next raise.
    g_previousHandlerRan = 0;
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(g_previousHandlerRan, 1);
    sigaction(SIGHUP, &saved, nullptr);
}

TEST(SignalNotifier, ASecondNotifierCatchesNothing)
{
    SignalNotifier first;
    SignalNotifier second;
    EXPECT_TRUE(first.isInstalled());
    EXPECT_FALSE(second.isInstalled());
    int received = 0;
    QObject::connect(&first, &SignalNotifier::received, [&received](int n) { received = n; });
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return received != 0; }));
    EXPECT_EQ(received, SIGINT);
}

} // namespace
