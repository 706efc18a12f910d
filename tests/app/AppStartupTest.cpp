// The application's start-up, quit, close button and tray menu, with the real main window on the
// offscreen platform and the real helper application.
#include "app/AppDelegate.h"
#include "app/AppGuideSettings.h"
#include "app/AppService.h"
#include "app/AppWindowServices.h"
#include "app/DockMenu.h"
#include "app/MainWindow.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "QZToolsKit/Tools/ToolHotKey.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "platform/DefaultsStore.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/DocktileBadgePresenter.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordRunWindows.h"
#include "tests/recording/RecordManagerFakes.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

using namespace RecordManagerFakes;
using namespace std::chrono_literals;

namespace {

// The window's hot keys would be grabbed on the shared test display, where the application's
// end-to-end test needs them; without a display they are filed but not grabbed.
const bool kNoDisplay = [] {
    // The initialiser runs while this file's constants are set up, ahead of the test bodies, so
    // the variable is already gone when a test builds its window.
    qunsetenv("DISPLAY");
    return true;
}();

// The names have to match the posted strings letter for letter. The tests observe both, and the
// language test also posts the first one itself.
const QString kLangDidChange = QStringLiteral("notification.lang.appLangDidChange");
const QString kHotkeyDidChange = QStringLiteral("notification.hotkey.hotkeyValueDidChange");

// Gives each test the settings of a first launch. The file goes before the reload, so that the
// reload finds nothing to read back, and the setters come last, so that they write into the fresh
// store.
void freshSettings()
{
    // The result is ignored on purpose: a first test may have no file to remove.
    QFile::remove(DefaultsStore::standard().filePath());
    DefaultsStore::standard().reload();
    AppSettings::resetRunValuesForTesting();
    AppSettings::SetPlaySoundBeforeRecordEnable(false);
    // the record-mode guide is a modal run of its own, tested with the guides
    AppGuideSettings::guideVersion1_3_4();
}

// What the menu shows, top to bottom: object names, "-" for separators.
std::vector<std::string> menuItems(QMenu *menu)
{
    // Object names are compared instead of texts, so the expected lists hold in whatever language
    // is set. An item without a name shows up as an empty string.
    std::vector<std::string> items;
    for (QAction *action : menu->actions())
        items.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
    return items;
}

// Searches depth first: an item's own name is compared before its submenu is entered, and a
// submenu without the name does not end the search. Returns null when nothing matches, so callers
// that trigger the result directly count on the item being there.
QAction *menuItem(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name)
            return action;
        if (action->menu())
            if (QAction *inner = menuItem(action->menu(), name))
                return inner;
    }
    return nullptr;
}

// Presses OK (1) or Cancel (0) of the alert that comes up in the modal run.
void answerNextAlert(int code)
{
    // The function sits behind a shared pointer that it also captures, because it has to put
    // itself back in the queue after this helper has returned.
    auto press = std::make_shared<std::function<void()>>();
    *press = [code, press] {
        // This runs inside the alert's own modal loop, as a delayed main-queue call. It looks for
        // whichever modal window is up at that moment.
        QWidget *modal = QZModalSession::modalWindow();
        // QZAlertView has no meta-object of its own, so findChild cannot tell it apart
        QZAlertView *view = nullptr;
        if (modal)
            for (QWidget *child : modal->findChildren<QWidget *>())
                if ((view = dynamic_cast<QZAlertView *>(child)))
                    break;
        // An alert that is not up yet, or is up but not yet visible, is looked for again in 20 ms;
        // the click waits until both hold.
        if (!view || !modal->isVisible()) {
            DispatchQueue::main().after(20ms, *press);
            return;
        }
        (code ? view->okButton() : view->cancelButton())->click();
    };
    // Call the helper before the step that raises the alert: that step does not return until the
    // alert is answered, so an answer queued after it would come too late.
    DispatchQueue::main().after(20ms, *press);
}

// Holds a window and a delegate wired together as the nib would do it. Quitting only adds a code
// to exitCodes, so a test can go through a whole quit and then check how often and with what code
// it happened.
class AppStartup : public ::testing::Test
{
protected:
    // The order matters: settings are cleared before the window and the delegate are built, the
    // exit hook is in place before anything can quit, and the delegate gets its window before
    // awakeFromNib works with it.
    void SetUp() override
    {
        freshSettings();
        AppDelegate::setExitForTesting([this](int code) { exitCodes.push_back(code); });
        window = std::make_unique<MainWindow>();
        delegate = std::make_unique<AppDelegate>();
        delegate->setWindow(window.get());
        delegate->awakeFromNib();
    }

    void TearDown() override
    {
        // Helpers started during the test are separate processes that would outlive it, so they
        // are told to end while the service can still be asked for their ids.
        for (qint64 pid : AppService::defaultService().launchedHelperProcessIds())
            ::kill(pid_t(pid), SIGTERM);
        // The delegate was given a plain pointer to the window, so it goes first. The hooks reset
        // below are static and may hold references to this fixture or to a test's locals, which
        // are gone by the next test.
        delegate.reset();
        window.reset();
        RecordWindowsRegistry::setProvider(nullptr);
        AppDelegate::setExitForTesting(nullptr);
        AppDelegate::setSoundDeviceProbeForTesting(nullptr);
        AppDelegate::setInstallSheetForTesting(nullptr);
    }

    // A run that reads as recording, with a session of the tests' own.
    FakeSession *startFakeRun()
    {
        // The fakes go in before the start, since the manager asks the factory for its session
        // while starting. The factory keeps a second reference in sessions, which is how the test
        // reaches the object the manager works with.
        RecordManager *manager = window->recordManager();
        manager->setAudioDevicesForTesting(std::make_shared<FakeAudioDevices>());
        manager->setSessionFactoryForTesting([this](const std::shared_ptr<RecordPresset> &p) {
            auto session = std::make_shared<FakeSession>(p, log);
            sessions.push_back(session);
            return session;
        });
        // System audio, microphone and camera are all switched off, which leaves a plain screen
        // recording.
        auto presset = RecordPresset::init();
        presset->setType(kRecordActionTypeScreen);
        presset->setIsRecordSystemAudio(false);
        presset->setIsRecordMicrophoneAudio(false);
        presset->setIsRecordCamera(false);
        manager->startRecordWithPresset(presset);
        // An empty list means that the manager never asked for a session, so the start was
        // refused. Callers check for the null before going on.
        if (sessions.empty())
            return nullptr;
        // The fake does not move to recording by itself, so both places that tell of a run are set
        // by hand: the session's flag and the presset's state.
        sessions.back()->recording = true;
        presset->setState(kRecordSessionStateRecording);
        return sessions.back().get();
    }

    // Members are destroyed in reverse order, so the log, declared first, outlives the sessions
    // that were given it.
    CallLog log;
    std::vector<int> exitCodes;
    std::vector<std::shared_ptr<FakeSession>> sessions;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST(AppLaunchArguments, LaunchTypeFromTheArgumentTable)
{
    // Each row is a whole argument vector with the type it must yield. For
    // "app.launch.launchType=5&x=1&" the value ends at the first ampersand, giving 5, while "abc&"
    // is no number and gives 0.
    const struct
    {
        const char *name;
        std::vector<const char *> argv;
        qint64 launchType;
    } kCases[] = {
        { "no argument", { "stillcast" }, 0 },
        { "helper's launch", { "stillcast", "app.launch.launchType=2&" }, 2 },
        { "more after the ampersand", { "stillcast", "app.launch.launchType=5&x=1&" }, 5 },
        { "no ampersand", { "stillcast", "app.launch.launchType=3" }, 3 },
        { "not a number", { "stillcast", "app.launch.launchType=abc&" }, 0 },
        { "other arguments first", { "stillcast", "--verbose", "app.launch.launchType=1&" }, 1 },
        { "the first one counts",
            { "stillcast", "app.launch.launchType=4&", "app.launch.launchType=6&" }, 4 },
        { "a look-alike key", { "stillcast", "app.launch.type=7&" }, 0 },
        { "an empty argument", { "stillcast", "" }, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The setting outlasts one case. Without the reset, "not a number" would start from the 3
        // left by the row before it.
        AppSettings::setAppLaunchedType(0);
        ParseAppLaunchArguments(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(AppSettings::AppLaunchedType(), c.launchType);
    }
    // a missing vector is no launch argument, never a crash
    AppSettings::setAppLaunchedType(0);
    // The count says three arguments while the vector is null, so a loop that trusts the count
    // alone would read through the null pointer.
    ParseAppLaunchArguments(3, nullptr);
    EXPECT_EQ(AppSettings::AppLaunchedType(), 0);
}

TEST_F(AppStartup, NibSetUpRegistersTheWindowAndTheServicesAndKeepsTheWindowHidden)
{
    EXPECT_EQ(AppSettings::AppMainWindow(), window.get());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_TRUE(AppService::defaultService().isReceiving());
    // The casts check which concrete class was registered; a mere non-null check would also accept
    // some other provider or presenter.
    EXPECT_NE(dynamic_cast<RecordRunWindows *>(RecordWindowsRegistry::provider().get()), nullptr);
    EXPECT_NE(dynamic_cast<AppWindowServices *>(CompletionAlertPresenter::defaultPresenter()),
        nullptr);
    EXPECT_NE(dynamic_cast<AppWindowServices *>(DocktileBadgePresenter::defaultPresenter()),
        nullptr);
    ASSERT_NE(window->recordManager(), nullptr);

    // the badge is the tray's tool tip
    DocktileBadgePresenter::defaultPresenter()->setDocktileBadgeLabel(QStringLiteral("00:00:05"));
    EXPECT_EQ(delegate->dockMenu()->badgeLabel(), QStringLiteral("00:00:05"));
    EXPECT_TRUE(delegate->dockMenu()->toolTip().contains(QStringLiteral("00:00:05")));

    // The presenters are reached through static pointers, so a delegate that goes has to take them
    // back. TearDown's own reset then finds an empty pointer, which does nothing.
    delegate.reset();
    EXPECT_EQ(CompletionAlertPresenter::defaultPresenter(), nullptr);
    EXPECT_EQ(DocktileBadgePresenter::defaultPresenter(), nullptr);
}

TEST_F(AppStartup, LaunchingRunsItsStepsInOrder)
{
    // Set before launching, because the launch installs the helper from this path.
    AppService::setHelperSourcePath(QStringLiteral(CORVELL_HELPER_PATH));
    // the sound-device check has tests of its own; its retries would outlive this test
    // a check still running when the test ends counts into its own counter, never a gone one
    auto soundChecks = std::make_shared<std::atomic<int>>(0);
    // The increment makes the result at least 1, so the probe counts the call and reports the
    // device as found in one expression. The first check succeeds and no retry follows.
    AppDelegate::setSoundDeviceProbeForTesting([soundChecks] { return ++*soundChecks > 0; });
    std::vector<std::string> steps;
    auto &center = NotificationCenter::defaultCenter();
    int observer = 0;
    // Each observer notes the window's visibility at the moment of the post. The list thus proves
    // both the order of the two posts and that the window is shown between them.
    center.addObserver(&observer, kLangDidChange, [&](const Notification &) {
        steps.push_back(window->isVisible() ? "texts, window shown" : "texts, window hidden");
    });
    center.addObserver(&observer, kHotkeyDidChange, [&](const Notification &) {
        steps.push_back(window->isVisible() ? "hot keys, window shown" : "hot keys, window hidden");
    });
    // A precondition: the log-in setting checked further down is switched on only by a first
    // launch.
    ASSERT_TRUE(AppSettings::isFirstLaunch());
    delegate->applicationDidFinishLaunching();
    // The observers refer to locals of this test, so they are taken off before those go.
    center.removeObserver(&observer);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return soundChecks->load() == 1; }));

    EXPECT_EQ(steps, (std::vector<std::string> { "texts, window hidden", "hot keys, window shown" }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->alphaValue(), 1);
    // the first launch switches launch at log-in on
    EXPECT_TRUE(AppSettings::GetAppAutoLaunchEnable());
    // the four hot keys: two are the main window's
    EXPECT_NE(ToolHotKey::findEntityWithUserDefineName(QStringLiteral("hotkey.startRecord")), nullptr);
    EXPECT_NE(ToolHotKey::findEntityWithUserDefineName(QStringLiteral("hotkey.pauseResumeRecord")),
        nullptr);
    // the helper is installed and launched from the helper queue
    AppService::defaultService().waitForQueuedChecks();
    EXPECT_TRUE(QFile::exists(AppSettings::HelperServiceDefaultPath()));
    EXPECT_FALSE(AppService::defaultService().launchedHelperProcessIds().empty());
    // the window is centred on the main screen (the last region type is 1 by default)
    // the X main screen where a display is there, else the platform's own
    const X11ScreenPtr main = ToolScreen::mainScreen();
    const QRect screen = main ? main->pixels : QGuiApplication::primaryScreen()->geometry();
    // The tolerance of 2 allows for whole-number centres: a QRect 800 wide starting at 0 has its
    // centre at 399, not 400, and the window's frame is rounded in the same way.
    EXPECT_NEAR(window->frameGeometry().center().x(), screen.center().x(), 2)
        << "window " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->width() << "x" << window->height() << ", screen " << screen.width() << "x"
        << screen.height();
    EXPECT_NEAR(window->frameGeometry().center().y(), screen.center().y(), 2);
}

// The first check costs nothing and each retry takes one from the budget. Four checks with 0 left
// therefore mean one first check and three retries.
TEST_F(AppStartup, SoundDeviceMissingForGoodIsCheckedFourTimesAndSaidOnce)
{
    auto checks = std::make_shared<std::atomic<int>>(0);
    int sheets = 0;
    AppDelegate::setSoundDeviceProbeForTesting([checks] {
        ++*checks;
        return false;
    });
    AppDelegate::setInstallSheetForTesting([&](QWidget *parent) {
        EXPECT_EQ(parent, window.get());
        ++sheets;
    });
    // The first answer comes back at once as false; the retries follow while the event loop is
    // pumped.
    EXPECT_FALSE(delegate->checkCorvellAudioDevice());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return checks->load() == 4; }, 20s));
    // the last check's sheet time has passed
    TestSupport::pumpUntil([] { return false; }, AppDelegate::kSoundDeviceSheetDelay + 500ms);
    // The pump above has a condition that is never true, so it runs for its full time. A fifth
    // check or a second sheet would have turned up in it.
    EXPECT_EQ(checks->load(), 4);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(delegate->soundDeviceRetryBudget(), 0);
}

TEST_F(AppStartup, SoundDeviceFoundAtARetryShowsNoSheet)
{
    auto checks = std::make_shared<std::atomic<int>>(0);
    int sheets = 0;
    // The first check makes the counter 1 and fails, the second makes it 2 and succeeds, so
    // exactly one retry is taken from the budget.
    AppDelegate::setSoundDeviceProbeForTesting([checks] { return ++*checks >= 2; });
    AppDelegate::setInstallSheetForTesting([&](QWidget *) { ++sheets; });
    EXPECT_FALSE(delegate->checkCorvellAudioDevice());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return checks->load() == 2; }, 10s));
    TestSupport::pumpUntil([] { return false; }, AppDelegate::kSoundDeviceSheetDelay + 500ms);
    EXPECT_EQ(sheets, 0);
    EXPECT_EQ(delegate->soundDeviceRetryBudget(), AppDelegate::kSoundDeviceRetryBudget - 1);
}

TEST_F(AppStartup, SoundDeviceChecksOfADelegateThatIsGoneDoNothing)
{
    auto checks = std::make_shared<std::atomic<int>>(0);
    int sheets = 0;
    AppDelegate::setSoundDeviceProbeForTesting([checks] {
        ++*checks;
        return false;
    });
    AppDelegate::setInstallSheetForTesting([&](QWidget *) { ++sheets; });
    // a retry and a sheet are pending when the delegate goes and another takes its place
    EXPECT_FALSE(delegate->checkCorvellAudioDevice());
    // The old delegate goes before the new one is made, so that shared() names the new one. Calls
    // left over from the old delegate could otherwise be carried out on its successor.
    delegate.reset();
    delegate = std::make_unique<AppDelegate>();
    delegate->setWindow(window.get());
    ASSERT_EQ(AppDelegate::shared(), delegate.get());

    // Delayed calls come due in order of their time, so once this marker has run, the sheet has
    // run before it and the retry has been handed to the pool; the pool then finishes it.
    auto markerRan = std::make_shared<bool>(false);
    DispatchQueue::main().after(
        AppDelegate::kSoundDeviceSheetDelay, [markerRan] { *markerRan = true; });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return *markerRan; }, 20s));
    QThreadPool::globalInstance()->waitForDone();

    // Only the direct call before the reset has counted. The full budget below shows that the old
    // retry did not draw on the new delegate's either.
    EXPECT_EQ(checks->load(), 1);
    EXPECT_EQ(sheets, 0);
    EXPECT_EQ(delegate->soundDeviceRetryBudget(), AppDelegate::kSoundDeviceRetryBudget);
}

TEST_F(AppStartup, CloseButtonQuitsOnlyWhenClosingExitsTheApplication)
{
    // The mini-bar row has to stay last, because nothing in the loop leaves that mode again and
    // the assertion on the mode would fail for a row after it.
    const struct
    {
        const char *name;
        bool closeExits;
        bool miniBarModeBefore;
    } kCases[] = {
        { "close exits", true, false },
        { "close minimises", false, false },
        { "close minimises, mini-bar mode kept", false, true },
    };
    delegate->showMainWindow();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the window minimised, so each one starts from a normal,
        // opaque window.
        window->showNormal();
        window->setAlphaValue(1);
        if (c.miniBarModeBefore) {
            // the minimise button outside a run: mini-bar mode and minimised
            window->actionForMiniaturize(nullptr);
            window->showNormal();
        }
        ASSERT_EQ(window->isMiniBarMode(), c.miniBarModeBefore);
        AppSettings::SetCloseMainPanelToExitAppEnable(c.closeExits);
        int terminateRequests = 0;
        // The handler refers to a counter that lives for one pass only. It is replaced in each
        // pass and once more after the loop, before the next close.
        MainWindow::setTerminateRequestHandler([&] { ++terminateRequests; });
        window->actionForExitApp(nullptr);
        EXPECT_EQ(terminateRequests, c.closeExits ? 1 : 0);
        EXPECT_EQ(window->isMinimized(), !c.closeExits);
        EXPECT_EQ(window->isMiniBarMode(), c.miniBarModeBefore);
    }
    // through the delegate, with no run, the quit goes through at once
    MainWindow::setTerminateRequestHandler([this] { delegate->terminate(); });
    AppSettings::SetCloseMainPanelToExitAppEnable(true);
    window->actionForExitApp(nullptr);
    EXPECT_TRUE(delegate->hasTerminated());
    EXPECT_EQ(exitCodes, std::vector<int> { 0 });
}

TEST_F(AppStartup, QuitWhileRecordingAsksFirst)
{
    delegate->showMainWindow();
    // The answer 1 lets the quit go on and 0 holds it back. No alert answer is queued here, so a
    // question would block the test.
    EXPECT_EQ(delegate->applicationShouldTerminate(), 1) << "no run: no question";

    FakeSession *session = startFakeRun();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(window->recordManager()->isRecording());
    const struct
    {
        const char *name;
        int press;
        int answer;
    } kCases[] = {
        { "Cancel keeps the run", 0, 0 },
        { "OK quits", 1, 1 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // hidden as during a screen run: the window comes back for the question
        window->closeMainWindowWithAnimation(false);
        ASSERT_FALSE(window->isVisible());
        // Queued first, since the next call stays in the alert's modal loop until a button is
        // pressed.
        answerNextAlert(c.press);
        EXPECT_EQ(delegate->applicationShouldTerminate(), c.answer);
        EXPECT_TRUE(window->isVisible());
        // This holds for OK too: applicationShouldTerminate only answers the question, and
        // stopping the run is left to terminate.
        EXPECT_TRUE(window->recordManager()->isRecording());
    }

    // a confirmed quit stops the run, so that its file is finished, then quits
    answerNextAlert(0);
    delegate->terminate();
    EXPECT_FALSE(delegate->hasTerminated());
    EXPECT_TRUE(window->recordManager()->isRecording());
    answerNextAlert(1);
    delegate->terminate();
    EXPECT_TRUE(delegate->hasTerminated());
    EXPECT_TRUE(log.has("session.stop(1)"));
    // Exactly one entry: the cancelled quit has added no code.
    EXPECT_EQ(exitCodes, std::vector<int> { 0 });
}

TEST_F(AppStartup, TrayMenuFollowsTheRun)
{
    const std::vector<std::string> kTail
        = { "-", "FloatWindowSettings", "-", "ShowMainPanel", "-", "QuitApp" };
    // The head is taken by value, so the shared tail is appended to a copy and kTail stays as it
    // is for the next row.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), kTail.begin(), kTail.end());
        return head;
    };
    const struct
    {
        const char *name;
        qint64 state; // -1: no run
        std::vector<std::string> items;
        const char *firstText;
    } kCases[] = {
        { "no run", -1, with({ "Record" }), "Record" },
        { "starting", kRecordSessionStateStarting, with({ "Record" }), "Record" },
        { "started", kRecordSessionStateStarted, with({ "Record" }), "Record" },
        { "recording", kRecordSessionStateRecording, with({ "resume", "Stop" }), "Pause" },
        { "paused", kRecordSessionStatePaused, with({ "resume", "Stop" }), "Resume" },
        { "stopped", kRecordSessionStateStopped, with({ "Record" }), "Record" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<RecordPresset> presset;
        // Without a run the presset stays null, and the menu must then be the same as for a run
        // that is starting or has stopped.
        if (c.state >= 0) {
            presset = RecordPresset::init();
            presset->setState(c.state);
        }
        // The caller owns the menu built here, so the pointer deletes it at the end of each case.
        std::unique_ptr<QMenu> menu(delegate->dockTileMenuWithRecordState(presset));
        EXPECT_EQ(menuItems(menu.get()), c.items);
        // Recording and paused show the same item, named "resume" in both; only its text tells
        // them apart, "Pause" against "Resume".
        EXPECT_EQ(menu->actions().front()->text(), CommLang::GetAppLang(QLatin1String(c.firstText)));
        QAction *floatSettings = menuItem(menu.get(), QStringLiteral("FloatWindowSettings"));
        ASSERT_NE(floatSettings, nullptr);
        ASSERT_NE(floatSettings->menu(), nullptr);
        EXPECT_EQ(menuItems(floatSettings->menu()),
            (std::vector<std::string> { "HideOneTime", "HideWhenRecording", "HideWhenMinimized" }));
        EXPECT_FALSE(menu->actions().last()->text().contains(QStringLiteral("[#AppName#]")));
    }
}

TEST_F(AppStartup, TrayMenuSettingsItemsFlipTheirSettings)
{
    const struct
    {
        const char *item;
        bool (*read)();
    } kCases[] = {
        { "HideWhenRecording", &AppSettings::GetFloatingWindowHiddenWhenRecordingEnable },
        { "HideWhenMinimized", &AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.item);
        // Both settings start switched off, so the first pass turns the item on and the second
        // turns it off again. The menu is fetched anew each time, so that its check mark reflects
        // the setting just stored.
        for (bool expected : { true, false }) {
            QMenu *menu = delegate->applicationDockMenu();
            QAction *item = menuItem(menu, QLatin1String(c.item));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->isChecked(), !expected) << "the check mark shows the setting";
            item->trigger();
            EXPECT_EQ(c.read(), expected);
        }
    }
    ASSERT_FALSE(AppSettings::GetFloatingWindowHiddenThisTimeEnable());
    menuItem(delegate->applicationDockMenu(), QStringLiteral("HideOneTime"))->trigger();
    EXPECT_TRUE(AppSettings::GetFloatingWindowHiddenThisTimeEnable());
}

TEST_F(AppStartup, AQuitNobodyIsAskedAboutAnswersAQuestionAlreadyUp)
{
    delegate->showMainWindow();
    FakeSession *session = startFakeRun();
    ASSERT_NE(session, nullptr);
    // the user's quit asks; a signal comes while the question is up
    bool questionUp = false;
    // Polls in the same way as answerNextAlert, but quits from within the question instead of
    // pressing one of its buttons.
    auto signal = std::make_shared<std::function<void()>>();
    *signal = [&, signal] {
        QWidget *modal = QZModalSession::modalWindow();
        if (!modal || !modal->isVisible()) {
            DispatchQueue::main().after(20ms, *signal);
            return;
        }
        questionUp = true;
        delegate->terminateWithoutAsking(QStringLiteral("quitting on TERM"));
    };
    DispatchQueue::main().after(20ms, *signal);
    // Returns only once the question is gone. As no button is pressed here, the second quit is
    // what ends it.
    delegate->terminate();
    EXPECT_TRUE(questionUp);
    EXPECT_FALSE(QZModalSession::hasModalWindow());
    EXPECT_TRUE(delegate->hasTerminated());
    EXPECT_TRUE(log.has("session.stop(1)"));
    // Two quits were under way, the user's and the signal's, yet they must lead to a single exit.
    EXPECT_EQ(exitCodes, std::vector<int> { 0 });

    // after the quit, nothing more happens
    delegate->terminateWithoutAsking(QStringLiteral("quitting on INT"));
    EXPECT_EQ(exitCodes, std::vector<int> { 0 });
}

TEST_F(AppStartup, TrayMenuShowsTheMainWindowAndQuits)
{
    delegate->showMainWindow();
    window->closeMainWindowWithAnimation(false);
    ASSERT_FALSE(window->isVisible());
    menuItem(delegate->applicationDockMenu(), QStringLiteral("ShowMainPanel"))->trigger();
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return window->isVisible(); }));
    EXPECT_FALSE(window->isMiniBarMode());

    // a click on the tray icon while the webcam-only panel is open shows nothing, and still
    // answers yes
    window->closeMainWindowWithAnimation(false);
    AppSettings::SetCameraRecordOnlyWindowOpened(true);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen_hasVisibleWindows(false));
    EXPECT_FALSE(window->isVisible());
    AppSettings::SetCameraRecordOnlyWindowOpened(false);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen_hasVisibleWindows(false));
    EXPECT_TRUE(window->isVisible());

    menuItem(delegate->applicationDockMenu(), QStringLiteral("QuitApp"))->trigger();
    EXPECT_TRUE(delegate->hasTerminated());
}

TEST_F(AppStartup, ActivationChangesArePostedAsZeroThenOne)
{
    std::vector<qint64> states;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer,
        QStringLiteral("notification.application.activateStateDidChange"),
        [&](const Notification &n) {
            // A missing key would read as 0 as well, so it is the 1 that proves the state is
            // carried under this key.
            states.push_back(
                n.userInfo.value(QStringLiteral("key.application.activateState")).toLongLong());
        });
    delegate->applicationWillResignActive();
    delegate->applicationWillBecomeActive();
    NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(states, (std::vector<qint64> { 0, 1 }));
}

TEST_F(AppStartup, LanguageSwitchChangesTheWindowsTexts)
{
    delegate->showMainWindow();
    // Gathers button and label texts and every child's tool tip. Empty ones are dropped, so a
    // window without any text gives an empty list and fails the assertion below.
    auto visibleTexts = [&] {
        QStringList texts;
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (auto *button = qobject_cast<QAbstractButton *>(child))
                texts << button->text();
            else if (auto *label = qobject_cast<QLabel *>(child))
                texts << label->text();
            texts << child->toolTip();
        }
        texts.removeAll(QString());
        return texts;
    };
    // Posted once before the first reading, so that the English list also comes from a language
    // update and can be compared with the last one.
    NotificationCenter::defaultCenter().post(kLangDidChange);
    const QStringList english = visibleTexts();
    ASSERT_FALSE(english.isEmpty());
    const QString englishRecord
        = menuItem(delegate->applicationDockMenu(), QStringLiteral("Record"))->text();

    // what the language setting does: store the choice, hand the record over, tell every view
    AppSettings::SetAppLanguage(QStringLiteral("ChineseSimplified"));
    QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo());
    NotificationCenter::defaultCenter().post(kLangDidChange);
    // The result is not checked here, because the expectation after it fails in the same case.
    TestSupport::pumpUntil([&] { return visibleTexts() != english; });
    EXPECT_NE(visibleTexts(), english);
    EXPECT_NE(menuItem(delegate->applicationDockMenu(), QStringLiteral("Record"))->text(),
        englishRecord);

    AppSettings::SetAppLanguage(QStringLiteral("English"));
    QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo());
    NotificationCenter::defaultCenter().post(kLangDidChange);
    // The whole list has to match, so one text left in the other language is enough to fail.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return visibleTexts() == english; }));
}
