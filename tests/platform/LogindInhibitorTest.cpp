/*
 * Runs LogindInhibitor against a mock login1 service on a private D-Bus daemon, so the real system
 * bus is not involved. One daemon serves the whole suite, while each test gets its own mock and
 * its own pair of named connections, one for the mock and one for the inhibitor. Requests and
 * replies travel through the Qt event loop, so the tests pump it until a state is reached. What
 * the inhibitor reports is checked against what the mock saw: the calls it received and whether
 * the lock was let go.
 */
#include "platform/LogindInhibitor.h"
#include "platform/SystemLog.h"
#include "tests/platform/MockLogin1.h"
#include "tests/platform/PrivateBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>

namespace {

class LogindInhibitorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(m_bus.isConnected()) << m_bus.lastError().message().toStdString();
    }
    void TearDown() override
    {
        // Connections are cached by name, so without the disconnects below the next test would get
        // this test's connections back from connectToBus.
        m_bus.unregisterService("org.freedesktop.login1");
        m_bus.unregisterObject("/org/freedesktop/login1");
        QDBusConnection::disconnectFromBus("mock-logind");
        QDBusConnection::disconnectFromBus("client");
    }
    static void SetUpTestSuite() { s_bus = new PrivateBus; }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void startMock()
    {
        // The object goes up before the name, so a caller that can see the service also finds its
        // object.
        ASSERT_TRUE(m_bus.registerObject(
            "/org/freedesktop/login1", &mock, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_bus.registerService("org.freedesktop.login1"));
    }
    // The connection the inhibitor asks on, as the product's system bus would be.
    QDBusConnection client() const
    {
        return QDBusConnection::connectToBus(s_bus->address(), "client");
    }

    static inline PrivateBus *s_bus = nullptr;
    // Initialised while the fixture is constructed, which works because SetUpTestSuite has already
    // created s_bus.
    QDBusConnection m_bus = QDBusConnection::connectToBus(s_bus->address(), "mock-logind");
    MockLogin1 mock;
};

} // namespace

TEST_F(LogindInhibitorFixture, TheLockIsHeldUntilReleased)
{
    startMock();
    LogindInhibitor inhibitor(client());
    inhibitor.acquire("sleep:idle", "Stillcast", "Recording the screen");
    EXPECT_TRUE(inhibitor.isPending());
    // Must be dropped, not queued: the mock later shows one call, carrying the first reason and
    // the default mode "block".
    inhibitor.acquire("sleep:idle", "Stillcast", "asked again while the first is on its way");
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return inhibitor.isHeld(); }));
    EXPECT_FALSE(inhibitor.isPending());
    EXPECT_EQ(mock.calls, QStringList { "sleep:idle|Stillcast|Recording the screen|block" });

    // held: while the event loop runs on, nothing closes it
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    // The predicate above never turns true, so the loop ran for the full 200 ms before this check.
    EXPECT_FALSE(mock.released(0));
    inhibitor.acquire("sleep:idle", "Stillcast", "asked while held");
    EXPECT_EQ(mock.calls.size(), 1);

    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return mock.released(0); }));

    // and a new lock after that
    inhibitor.acquire("sleep:idle", "Stillcast", "again", "delay");
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return inhibitor.isHeld(); }));
    EXPECT_EQ(mock.calls.last(), "sleep:idle|Stillcast|again|delay");
    EXPECT_FALSE(mock.released(1));
}

TEST_F(LogindInhibitorFixture, AReleaseBeforeTheAnswerClosesTheLockWhenItArrives)
{
    startMock();
    LogindInhibitor inhibitor(client());
    inhibitor.acquire("sleep:idle", "Stillcast", "short");
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isPending());
    // Even after the release the request still reaches the mock; index 0 is only asked about once
    // its entry exists.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return mock.readEnds.size() == 1; }));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return mock.released(0); }));
    EXPECT_FALSE(inhibitor.isHeld());
}

TEST_F(LogindInhibitorFixture, DestroyingTheInhibitorReleasesTheLock)
{
    startMock();
    {
        LogindInhibitor inhibitor(client());
        inhibitor.acquire("sleep:idle", "Stillcast", "until the end of the scope");
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return inhibitor.isHeld(); }));
        EXPECT_FALSE(mock.released(0));
    }
    // The mock notices the closing through the event loop, hence pumping after the scope has
    // ended.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return mock.released(0); }));
}

TEST_F(LogindInhibitorFixture, WithoutLogindTheRefusalIsLogged)
{
    // startMock is not called here, so nobody owns the login1 name and the request fails; pending
    // must still clear.
    LogCapture log;
    LogindInhibitor inhibitor(client());
    inhibitor.acquire("sleep:idle", "Stillcast", "nobody answers");
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !inhibitor.isPending(); }));
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_EQ(log.count("logind refused the sleep:idle lock"), 1);
}

