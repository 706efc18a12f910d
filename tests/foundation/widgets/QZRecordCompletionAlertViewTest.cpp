/*
 * Runs the alert that counts down after a recording and then quits, suspends or powers off,
 * without doing any of it to the machine. The power requests travel over a private D-Bus bus to a
 * mock of logind, and quitting goes to a handler that only counts. The fixture sets up the bus,
 * the mock and the handler before each test, and requests() gathers what was asked for. Tests
 * either shorten the tick so that the countdown runs out by itself, or stretch it to an hour and
 * call the tick by hand.
 */
#include "foundation/QZRecordCompletionAlertView.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Stands in for systemd-logind on the private bus that plays the system bus.
class MockLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // One entry for each call received, in order of arrival.
    QStringList calls;
public slots:
    // The flag is written as a number, so an interactive request is recorded as "Suspend 1".
    void Suspend(bool interactive) { calls << QStringLiteral("Suspend %1").arg(interactive); }
    void PowerOff(bool interactive) { calls << QStringLiteral("PowerOff %1").arg(interactive); }
};

// The system bus is a private one: the one scripts/test starts, or one of this test's own.
// The real system bus is never reached.
class PrivateSystemBus
{
public:
    PrivateSystemBus()
    {
        // An address that is already set is used as it is. No daemon is started then, and the
        // destructor finds nothing to stop.
        if (!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
            return;
        // --nofork keeps the daemon as the direct child, so that terminate() reaches it, and
        // --print-address=1 makes it write its address to standard output, where it is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        // Returning early leaves the variable empty, which ready() reports, and SetUp then fails
        // the test before anything connects to a system bus.
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        const QByteArray address = m_daemon.readLine().trimmed();
        // Has to happen before the first connection to the system bus, because the address is
        // looked up when connecting.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    }
    ~PrivateSystemBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }
    bool ready() const { return !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"); }

private:
    QProcess m_daemon;
};

class QZRecordCompletionAlertViewTest : public ::testing::Test
{
protected:
    // One bus serves the whole suite; only the mock's connection is made anew for each test.
    static void SetUpTestSuite() { bus = new PrivateSystemBus; }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(bus->ready()) << "no private bus to stand in for the system bus";
        // The mock has a named connection of its own, so it is a separate client on the bus, as
        // the real service would be.
        mockBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SystemBus, QStringLiteral("mock-logind")));
        ASSERT_TRUE(mockBus->isConnected()) << mockBus->lastError().message().toStdString();
        // The object is registered before the service name, so whoever finds the name also finds
        // something that answers.
        ASSERT_TRUE(mockBus->registerObject(
            QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(mockBus->registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
        // Takes the place of ending the application, which would end the test program as well. It
        // captures the fixture, so TearDown has to remove it.
        QZRecordCompletionAlertView::setTerminateApplicationHandler([this] { ++quits; });
        main.resize(800, 600);
        main.show();
    }

    void TearDown() override
    {
        QZRecordCompletionAlertView::setTerminateApplicationHandler(nullptr);
        // The timing is static and would otherwise carry over into the next test.
        QZRecordCompletionAlertView::setTimingForTesting(1000ms, 1000ms);
        mockBus->unregisterService(QStringLiteral("org.freedesktop.login1"));
        // The handle is dropped before the connection is closed by name, which leaves the name
        // free for the next SetUp.
        mockBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mock-logind"));
    }

    // What the machine was asked to do so far: "quit", "Suspend 1", "PowerOff 1".
    QStringList requests() const
    {
        // The quits are put after the bus calls whatever their real order. That is enough here,
        // because each test expects one request or none.
        QStringList all = logind.calls;
        for (int i = 0; i < quits; ++i)
            all << QStringLiteral("quit");
        return all;
    }

    static PrivateSystemBus *bus;
    std::unique_ptr<QDBusConnection> mockBus;
    MockLogin1 logind;
    int quits = 0;
    QZCustomWindow main;
};

PrivateSystemBus *QZRecordCompletionAlertViewTest::bus = nullptr;

QZRecordCompletionAlertView *countdownOf(QZSubWindow *window)
{
    return dynamic_cast<QZRecordCompletionAlertView *>(window->documentView());
}

// Lets the countdown reach zero untouched for each action: the run must answer 1, as it does for
// OK, and exactly one request must follow.
TEST_F(QZRecordCompletionAlertViewTest, CountdownRunningOutCarriesOutEachAction)
{
    // a short tick stands in for the second; the count and the order are what is checked
    QZRecordCompletionAlertView::setTimingForTesting(2ms, 5ms);
    const struct
    {
        qint64 action;
        const char *okTextId;
        const char *request;
    } kCases[] = {
        { 1, "Exit", "quit" },
        { 2, "Sleep", "Suspend 1" },
        { 3, "TaskShutdown", "PowerOff 1" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.request);
        // The three rows share one fixture, so what the previous row recorded is cleared first.
        logind.calls.clear();
        quits = 0;
        auto alert = QZAlertManager::GetRecordCompletionActionAlertWithActionType(c.action);
        ASSERT_TRUE(alert);
        QZRecordCompletionAlertView *view = countdownOf(alert.get());
        EXPECT_EQ(view->okButton()->title(), CommLang::GetAppLang(QLatin1String(c.okTextId)));
        EXPECT_EQ(QZDialogPresenter::runCompletionAlert(alert.get(), &main), 1);
        EXPECT_EQ(view->countDown(), 0);
        EXPECT_FALSE(alert->isVisible());
        // No event has been handled since the run returned, so a request found here would have
        // been made before the alert closed.
        EXPECT_TRUE(requests().isEmpty()) << "the action follows the closing, not before it";
        EXPECT_TRUE(TestSupport::pumpUntil([&] { return !requests().isEmpty(); }, 10s));
        EXPECT_EQ(requests(), QStringList { QLatin1String(c.request) });
    }
}

TEST_F(QZRecordCompletionAlertViewTest, CancelAtTwelveSecondsStopsTheCountAndNothingFollows)
{
    // the clock is driven by hand: one call is one second
    QZRecordCompletionAlertView::setTimingForTesting(std::chrono::hours(1), 5ms);
    auto alert = QZAlertManager::GetRecordCompletionActionAlertWithActionType(2);
    QZRecordCompletionAlertView *view = countdownOf(alert.get());
    QTimer::singleShot(0, [&] {
        // 30 seconds less 18 ticks leaves 12.
        for (int i = 0; i < 18; ++i)
            view->updateCountDownOnMainThread();
        EXPECT_EQ(view->countDown(), 12);
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(QZDialogPresenter::runCompletionAlert(alert.get(), &main), 0);
    EXPECT_TRUE(view->isCancel());
    EXPECT_FALSE(view->isCounting());
    // A tick or an action that arrives after Cancel must have no effect: the count stays at 12 and
    // no request goes out.
    view->updateCountDownOnMainThread();
    view->actionForExecuteCompletionAction(); // a tick that was already due
    EXPECT_EQ(view->countDown(), 12) << "the seconds stop changing";
    // far longer than the action's delay: had a request been queued it would have come
    TestSupport::pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(QZRecordCompletionAlertViewTest, OkAtTwentySecondsCarriesTheActionOutAtOnce)
{
    QZRecordCompletionAlertView::setTimingForTesting(std::chrono::hours(1), 5ms);
    auto alert = QZAlertManager::GetRecordCompletionActionAlertWithActionType(3);
    QZRecordCompletionAlertView *view = countdownOf(alert.get());
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 10; ++i)
            view->updateCountDownOnMainThread();
        EXPECT_EQ(view->countDown(), 20);
        // 20 seconds are left and no real tick is due for an hour, so the request that follows can
        // come only from this click.
        QTest::mouseClick(view->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(QZDialogPresenter::runCompletionAlert(alert.get(), &main), 1);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !requests().isEmpty(); }, 10s));
    EXPECT_EQ(requests(), QStringList { QStringLiteral("PowerOff 1") });
}

// The close button must count as Cancel: the run answers 0, the view reports itself cancelled and
// the quit handler is not called.
TEST_F(QZRecordCompletionAlertViewTest, ClosingTheWindowCancels)
{
    QZRecordCompletionAlertView::setTimingForTesting(std::chrono::hours(1), 5ms);
    auto alert = QZAlertManager::GetRecordCompletionActionAlertWithActionType(1);
    QTimer::singleShot(0, [&] { QTest::mouseClick(alert->closeButton(), Qt::LeftButton); });
    EXPECT_EQ(QZDialogPresenter::runCompletionAlert(alert.get(), &main), 0);
    EXPECT_TRUE(countdownOf(alert.get())->isCancel());
    TestSupport::pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(QZRecordCompletionAlertViewTest, MessageShowsTheSecondsLeftLargeAndTheApplicationsName)
{
    QZRecordCompletionAlertView::setTimingForTesting(std::chrono::hours(1), 5ms);
    // Works on a copy, so the shared information object is not altered while others may hold it.
    auto info = std::make_shared<CommAppInfo>(*QZCommonUtils::appInfo());
    info->setAppLocalizedName(QStringLiteral("Capture Pro"));
    info->setAppLang(QStringLiteral("English"));
    QZCommonUtils::setAppInfo(info);

    auto alert = QZAlertManager::GetRecordCompletionActionAlertWithActionType(1);
    QZRecordCompletionAlertView *view = countdownOf(alert.get());
    QZTextView *message = view->messageTextView();
    // "Recording finished. Stillcast will quit in [#seconds#] seconds."
    QString expected = CommLang::GetAppLang(QStringLiteral("AppAutoExitTime"));
    expected.replace(QStringLiteral("Stillcast"), QStringLiteral("Capture Pro"));
    // replace() changes the string it is called on, so a copy is used; expected must keep its
    // placeholder, whose position is needed further down.
    EXPECT_EQ(message->string(),
        QString(expected).replace(QStringLiteral("[#seconds#]"), QStringLiteral("30")));

    QTimer::singleShot(0, [&] {
        view->updateCountDownOnMainThread();
        EXPECT_EQ(message->string(),
            QString(expected).replace(QStringLiteral("[#seconds#]"), QStringLiteral("29")));
        // The text ahead of the placeholder is the same in the template and in the message, so
        // this index is also where the number starts.
        const int at = expected.indexOf(QStringLiteral("[#seconds#]"));
        QTextCursor cursor(message->document());
        // charFormat() describes the character before the cursor, so at + 1 gives the format of
        // the first digit, and at - 1 below gives that of a character in the text ahead of the
        // number.
        cursor.setPosition(at + 1);
        EXPECT_EQ(cursor.charFormat().font().pixelSize(), 25);
        EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::white));
        cursor.setPosition(at - 1);
        EXPECT_NE(cursor.charFormat().foreground().color(), QColor(Qt::white))
            << "the seconds and nothing else";
        // Ends the run with 0, so no quit is requested.
        view->actionForCancelExceute();
    });
    EXPECT_EQ(QZDialogPresenter::runCompletionAlert(alert.get(), &main), 0);
}

} // namespace

#include "QZRecordCompletionAlertViewTest.moc"
