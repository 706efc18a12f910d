// The main window as a person meets it, on an X server of the test's own with a window manager:
// in each state and language no visible control lies outside its window or over a sibling, and
// no label's text is wider than the label; its buttons, pressed with XTest where they are drawn,
// open their menus, the file list and a run. With STILLCAST_GALLERY_DIR set, a screenshot of
// each state is written there (scripts/gallery).

#include "app/AppDelegate.h"
#include "app/AppGuideSettings.h"
#include "app/DockMenu.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindow.h"
#include "app/MainWindowContent.h"
#include "app/MainWindowTitleBar.h"
#include "files/MainFileManagerView.h"
#include "files/QZFileManagerTableView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZRenameWindow.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordWindowsInterface.h"
#include "recording/RecordingMiniPanel.h"
#include "settings/QZAutoStopRecordSettingsView.h"
#include "settings/QZSettingsManager.h"
#include "settings/QZSettingsView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace WindowLayoutCheck;
using TestSupport::pumpUntil;

namespace {

// A small real recording made with ffmpeg, noted in the list as the panel notes a finished run.
std::shared_ptr<QZFileEntity> makeRecording(const QString &folder, int index)
{
    const QString path = QStringLiteral("%1/take %2.mp4").arg(folder).arg(index);
    QProcess ffmpeg;
    // The length grows with the index, so the files differ: index 0 gives 1 second and index 2
    // gives 3 seconds, which is 30 frames at 10 a second. A file already at that path is
    // overwritten without a question.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=320x240:rate=10:duration=%1").arg(index + 1),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path });
    // Covers a program that cannot be started, one that takes longer than 30 seconds and one that
    // reports an error. The caller sees nullptr for each and ends its test.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return nullptr;
    return QZMediaFileEntity::initWithMediaFilePath(path);
}

// Presses the button with XTest; the window it opens runs modally, so the steps run from a
// timer once that window is on screen, inside its run. Succeeds when the steps ran and the
// window has gone again.
::testing::AssertionResult pressAndRunOpenedWindow(QWidget *button,
    const std::function<QWidget *()> &shownWindow, const std::function<void(QWidget *)> &steps)
{
    // Set after the steps have been run; together with the window's absence it tells success from
    // the two ways of failing below.
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    // The lambda refers to this function's locals, which is sound as the timer is one of them and
    // ends with them.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *window = shownWindow();
        // A window that exists but is not yet exposed has no drawn buttons to press, so the poll
        // waits for the next tick.
        if (!window || !window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        // Stopped before the steps, because they run events themselves and a further tick would
        // start them a second time.
        poll.stop();
        steps(window);
        ran = true;
    });
    // Started before the press: once the click is handled, the opened window's modal run may keep
    // control, and nothing after the press would get a turn until that window closes.
    poll.start();
    if (auto clicked = clickWithXTest(button); !clicked)
        return clicked;
    // Needs both the steps done and the window gone. If ran is still false at the end, no window
    // ever came up; if it is true, the steps did not close it.
    if (!pumpUntil([&] { return ran && !shownWindow(); }, 20s))
        return ::testing::AssertionFailure() << (ran ? "the window stayed" : "no window opened");
    return ::testing::AssertionSuccess();
}

// Gives each test a main window with known settings and a folder of its own for recordings. SetUp
// prepares the settings only; a test calls openWindow itself, after it has put any recordings in
// the list, and may call it again for another language.
class MainWindowLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file goes first and the reload follows, so that the values in memory are dropped
        // too. The reverse order would read the old settings back in.
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
        AppSettings::resetRunValuesForTesting();
        AppGuideSettings::guideVersion1_3_4(); // the guide has its own tests
        AppSettings::IsFirstRecord();
        // Recordings and stills of the runs go to the temporary folder, which is deleted with the
        // fixture.
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        // No sound, no countdown and no automatic stop: a run begins soon after the button is
        // pressed and lasts until the test ends it.
        AppSettings::SetPlaySoundBeforeRecordEnable(false);
        AppSettings::SetShowCountDownEnable(false);
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAudioRecordEnable(true);
        AppSettings::SetSystemAudioRecordEnable(true);
        AppSettings::SetMicrophoneAudioRecordEanble(false);
        qputenv("STILLCAST_TEST_CAMERA", "1");
        RecordWindowsRegistry::setProvider(nullptr);
    }

    void TearDown() override
    {
        // The window goes before the language is set back, so no open window is left between the
        // two languages.
        m_window.reset();
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }

    ::testing::AssertionResult openWindow(const QString &language)
    {
        // The previous window is destroyed before the language changes. The layout checks look at
        // the visible windows, and a leftover one would be counted with the new.
        m_window.reset();
        if (!CommLang::setCurrentLangName(language))
            return ::testing::AssertionFailure() << "no language " << language.toStdString();
        m_window = std::make_unique<MainWindow>();
        // as the application does once its language is read
        NotificationCenter::defaultCenter().post(
            QStringLiteral("notification.lang.appLangDidChange"));
        // A fixed place with room around it on the 1920 by 1080 display, for menus and for the
        // window to grow when the list opens.
        m_window->move(400, 200);
        m_window->show();
        // Exposed alone is not enough: the sound device button is enabled later, and a press
        // before that would do nothing. The null checks let the wait begin before the panel
        // exists.
        if (!pumpUntil(
                [&] {
                    return m_window->windowHandle() && m_window->windowHandle()->isExposed()
                        && panel() && panel()->btnAudioDevice()->isEnabled();
                },
                20s))
            return ::testing::AssertionFailure() << "the main window did not show";
        // the sources are set up half a second after the panel
        pumpUntil([] { return false; }, 700ms);
        return ::testing::AssertionSuccess();
    }

    // Gives nullptr as long as the window, its content view or the panel is missing, which
    // openWindow relies on while it waits.
    MainRecordConfigView *panel() const
    {
        auto *content = m_window ? m_window->contentView() : nullptr;
        return content ? content->configView() : nullptr;
    }

    // The first rows of the list are drawn: each one's area on the screen holds text, not one
    // flat colour.
    void expectRowsDrawn(MainFileManagerView *list, int rows)
    {
        // The whole screen is taken, not the table alone, so a row that is covered by another
        // window counts as not drawn. Its pixels are addressed with global coordinates further
        // down.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QZFileManagerTableView *table = list->fileTable();
        // A failed ASSERT leaves this helper and marks the test as failed, but the calling test
        // goes on with its next line.
        ASSERT_GE(table->model()->rowCount(), rows);
        for (int row = 0; row < rows; ++row) {
            SCOPED_TRACE(row);
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            ASSERT_FALSE(cell.isEmpty());
            // visualRect is in the viewport's coordinates; the corner is mapped to the screen to
            // match the screenshot, and the size stays as it is.
            const QRect onScreen(table->viewport()->mapToGlobal(cell.topLeft()), cell.size());
            // A row scrolled or pushed out of the window would otherwise be judged by whatever
            // lies at that place on the screen.
            ASSERT_TRUE(m_window->geometry().contains(onScreen.center()))
                << "row out of the window: row at " << onScreen.x() << "," << onScreen.y() << " "
                << onScreen.width() << "x" << onScreen.height() << ", window at "
                << m_window->geometry().x() << "," << m_window->geometry().y() << " "
                << m_window->width() << "x" << m_window->height();
            // Collects the different colours of the row, leaving out the alpha byte. An empty row
            // has one or a few; the smoothed edges of letters bring many shades, so more than 8 is
            // taken as drawn text.
            std::set<QRgb> colours;
            for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
                for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                    colours.insert(shot.pixel(x, y) & 0xffffff);
            EXPECT_GT(colours.size(), 8u) << "the row is not drawn";
        }
    }

    // Declared before the window and so destroyed after it: the folder still exists while the
    // window is taken down.
    QTemporaryDir m_folder;
    std::unique_ptr<MainWindow> m_window;
};

// Runs the test again on an X server of its own with a window manager (and a system tray).
#define ON_PRIVATE_DISPLAY_WITH(tray)                                                              \
    if (!TestSupport::inPrivateDisplayChild()) {                                                   \
        TestSupport::PrivateXServer server;                                                        \
        TestSupport::PrivateXServer::Options options;                                              \
        options.windowManager = true;                                                              \
        options.systemTray = tray;                                                                 \
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));                        \
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));                       \
        return;                                                                                    \
    }
// Belongs at the top of a test body. In the first process it starts the display, runs the same
// test in a child process there and returns; in the child it does nothing and the body goes on.
// Statements placed before it would run in both.
#define ON_PRIVATE_DISPLAY() ON_PRIVATE_DISPLAY_WITH(false)

} // namespace

TEST_F(MainWindowLayout, EveryStateFitsItsWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(openWindow(language));
        MainRecordConfigView *view = panel();

        // idle, then each menu of the panel open
        EXPECT_EQ(joined(layoutFaults()), "") << "idle";
        saveShot(language, QStringLiteral("idle"));
        // Built anew for each language, because the buttons belong to the window that openWindow
        // has just made.
        const struct
        {
            const char *name;
            QWidget *button;
        } kMenus[] = {
            { "modes", view->btnRecordModes() },
            { "region", view->btnScreen() },
            { "sound", view->btnAudioDevice() },
            { "webcam", view->btnCameraDevice() },
        };
        for (const auto &menu : kMenus) {
            SCOPED_TRACE(menu.name);
            // The windows visible before the press. A menu is recognised as the window that was
            // not among them, and closeWindowsSince uses the same list to close just what came up
            // afterwards.
            const auto before = visibleWindows();
            ASSERT_TRUE(clickWithXTest(menu.button));
            EXPECT_NE(waitForNewWindow(before), nullptr) << "no menu opened";
            EXPECT_EQ(joined(layoutFaults()), "");
            saveShot(language, QStringLiteral("menu-%1").arg(QLatin1String(menu.name)));
            // An open menu would take the next press for itself, so it is closed before the next
            // button's turn.
            closeWindowsSince(before);
        }

        // the panel's run layouts: a screen run's duration and size, a sound-only run
        const struct
        {
            const char *name;
            qint64 mode;
            qint64 context;
        } kRuns[] = {
            { "screen-run", kRecordActionTypeScreen, kRecordPanelContextRecording },
            { "sound-run", kRecordActionTypeAudio, kRecordPanelContextAudioRecording },
        };
        for (const auto &run : kRuns) {
            SCOPED_TRACE(run.name);
            // The panel's action takes the mode from the tag of the item it is given, so a loose
            // item with a tag does the work of a choice in the menu.
            auto item = QZMenuItem::NewMenuItem();
            item->setTag(run.mode);
            view->actionForSelectRecordMode(item.get());
            view->showContextWithType(run.context);
            view->updateCurrentRecordFileInfoWithDurationString(QStringLiteral("00:12:34"));
            // A condition that is never true makes pumpUntil run events for the full time. This is
            // a plain pause in which the layout can settle, and its result is of no interest.
            pumpUntil([] { return false; }, 200ms);
            EXPECT_EQ(joined(layoutFaults()), "");
            saveShot(language, QLatin1String(run.name));
        }
        // The last run left the panel in the sound-only layout; screen mode and the idle context
        // are restored before the window is replaced for the next language.
        auto screen = QZMenuItem::NewMenuItem();
        screen->setTag(kRecordActionTypeScreen);
        view->actionForSelectRecordMode(screen.get());
        view->showContextWithType(kRecordPanelContextIdle);
    }
}

TEST_F(MainWindowLayout, FileListShowsItsRowsBelowThePanel)
{
    ON_PRIVATE_DISPLAY();
    AppSettings::FileEntityList recordings;
    for (int i = 0; i < 3; ++i) {
        auto entity = makeRecording(m_folder.path(), i);
        ASSERT_TRUE(entity) << "ffmpeg could not make a recording";
        recordings.append(entity);
    }
    // The list is stored before the window opens, so the file list finds its three entries from
    // the start.
    AppSettings::SetRecordFileArray(recordings);
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(openWindow(language));
        MainRecordConfigView *view = panel();
        // Taken while the list is closed, as the measure for the growth below: from 260, for
        // example, the window must pass 360.
        const int closedHeight = m_window->height();
        ASSERT_TRUE(clickWithXTest(view->btnFileList()));
        // Fetched after the press. Should there be no list yet, the wait below fails on the null
        // pointer check instead of using it.
        MainFileManagerView *list = view->fileManagerView();
        ASSERT_TRUE(pumpUntil([&] { return list && list->isOpen() && list->isVisible(); }, 10s));
        ASSERT_TRUE(pumpUntil([&] { return m_window->height() > closedHeight + 100; }, 10s));
        // The rows are judged by their colours on the screen, so the fade has to be over before
        // expectRowsDrawn takes its screenshot.
        pumpUntil([] { return false; }, 600ms); // the list fades in
        EXPECT_EQ(joined(layoutFaults()), "");
        saveShot(language, QStringLiteral("file-list"));

        expectRowsDrawn(list, 3);
    }
}

TEST_F(MainWindowLayout, ButtonsActWhereTheyAreDrawn)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow(QStringLiteral("English")));
    MainRecordConfigView *view = panel();
    // The manager tells whether a run is really going on; the buttons alone would show only what
    // the panel believes.
    RecordManager *manager = m_window->recordManager();
    ASSERT_TRUE(manager);

    // the region button opens the region menu (the sound area once lay over it)
    auto before = visibleWindows();
    ASSERT_TRUE(clickWithXTest(view->btnScreen()));
    EXPECT_NE(waitForNewWindow(before), nullptr) << "the region menu did not open";
    closeWindowsSince(before);

    // the mode menu, then Record Audio chosen in it with a click
    before = visibleWindows();
    ASSERT_TRUE(clickWithXTest(view->btnRecordModes()));
    QWidget *menu = waitForNewWindow(before);
    ASSERT_NE(menu, nullptr) << "the mode menu did not open";
    closeWindowsSince(before);
    // The sound-only mode is set by handing the panel's action a tagged item, after the menu has
    // been closed again so that it cannot cover the start button.
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());

    // the start button starts a sound-only run; the stop button ends it
    ASSERT_TRUE(view->btnStartRecord()->isEnabled());
    ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
    ASSERT_TRUE(pumpUntil([&] { return view->btnStop()->isVisible(); }, 10s));
    // Lets the run go on for a second and a half before its layout is judged and it is stopped.
    pumpUntil([] { return false; }, 1500ms);
    EXPECT_EQ(joined(layoutFaults()), "") << "during the sound-only run";
    // Kept while the run is on, because the path of its output file is needed after the manager
    // has finished with it.
    const auto run = manager->recordingPresset();
    ASSERT_TRUE(run);
    ASSERT_TRUE(clickWithXTest(view->btnStop()));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "the run did not stop";
    // Waited for separately, as the file may be completed after isRecording has turned false. A
    // file that does not exist has size 0, so this one condition covers both missing and empty.
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo(run->outputFilePath()).size() > 0; }, 20s));
}

// After a sound-only run had opened the list, the panel's controls once grew into the list's room
// and the list covered the start button: a second run could not be started. And the list closed
// for the second run came back without rows: the closed list had been given no height.
TEST_F(MainWindowLayout, ASecondRunStartsFromThePanelOnceTheListHasOpened)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow(QStringLiteral("English")));
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());

    // two sound-only runs, each started and stopped with the panel's buttons
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        // after a run the list opens and the window grows and moves: pressed once it has settled
        ASSERT_TRUE(pumpUntil(
            [&] {
                // The first run starts from a closed list and skips this. Before the second, the
                // list opened by the first run's end must be on screen, since that is the state in
                // which the start button has to stay reachable.
                if (take > 0
                    && !(view->fileManagerView() && view->fileManagerView()->isOpen()
                        && view->fileManagerView()->isVisible()))
                    return false;
                // Any running animation may still move the window. A press aims at the place where
                // the button was when it was worked out, and would miss if the button moved on.
                for (const QAbstractAnimation *animation :
                    m_window->findChildren<QAbstractAnimation *>())
                    if (animation->state() == QAbstractAnimation::Running)
                        return false;
                return view->btnStartRecord()->isVisible() && view->btnStartRecord()->isEnabled();
            },
            20s));
        EXPECT_EQ(joined(settledLayoutFaultsOf(m_window.get())), "");
        ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
        ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
        const auto run = manager->recordingPresset();
        // isRecording can hold before the session has reached its recording state, so the stop
        // button is pressed only after both.
        ASSERT_TRUE(pumpUntil([&] { return run->state() == kRecordSessionStateRecording; }, 20s));
        ASSERT_TRUE(pumpUntil([&] { return view->btnStop()->isVisible(); }, 10s));
        ASSERT_TRUE(clickWithXTest(view->btnStop()));
        ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "no stop";
        // SetUp emptied the settings, so the number of entries is exactly the number of finished
        // runs: 1 after take 0 and 2 after take 1.
        ASSERT_TRUE(
            pumpUntil([&] { return AppSettings::GetRecordFileArray().size() == take + 1; }, 20s))
            << "the recording was not listed";
    }
    // the list stays open and shows both recordings within the window
    MainFileManagerView *list = view->fileManagerView();
    ASSERT_TRUE(list);
    const bool shown = pumpUntil(
        [&] {
            if (!list->isOpen() || !list->isVisible() || list->height() <= 0)
                return false;
            // The list's rectangle in the window's coordinates. Being open and visible does not
            // show that it lies within the window, so the overlap is measured: of a list 300 high,
            // at least 151 must be inside.
            const QRect inWindow(list->mapTo(m_window.get(), QPoint(0, 0)), list->size());
            return m_window->rect().intersected(inWindow).height() > list->height() / 2;
        },
        20s);
    EXPECT_TRUE(shown);
}

namespace {

// The run's mini panel once it is shown and drawn; nullptr before.
RecordingMiniPanel *shownMiniPanel()
{
    // The panel is searched for anew at each call, which lets a test wait for it and also pick it
    // up again after it has been away. An unexposed one does not count, as its buttons cannot be
    // pressed yet.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *mini = dynamic_cast<RecordingMiniPanel *>(top);
            mini && mini->isVisible() && mini->windowHandle() && mini->windowHandle()->isExposed())
            return mini;
    return nullptr;
}

// Goes by the object name, which does not change with the interface language as the item's text
// would. An unknown name gives nullptr.
QAction *menuAction(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

// A program (xdg-open unless named) first in PATH that writes its arguments, one a line, into a
// file per call.
class FakeOpener
{
public:
    explicit FakeOpener(const QString &program = QStringLiteral("xdg-open"))
    {
        const QString bin = m_folder.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QDir().mkpath(calls());
        QFile script(bin + QLatin1Char('/') + program);
        if (script.open(QIODevice::WriteOnly)) {
            // The arguments are written to a file ending in ".part", which is then renamed, so a
            // reader never meets a half-written call. The name is the time in nanoseconds and the
            // process number, which keeps calls apart.
            script.write("#!/bin/sh\n"
                         "out=\"$STILLCAST_TEST_OPENER_CALLS/$(date +%s%N)-$$\"\n"
                         "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
            script.close();
            // Without the execute permission the search through PATH would pass over the script
            // and find another program of that name, or none.
            script.setPermissions(
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The script learns its folder from this variable, which the started program inherits from
        // the test.
        qputenv("STILLCAST_TEST_OPENER_CALLS", QFile::encodeName(calls()));
        // The old value is saved before the new folder is put in front. The rest of PATH stays in
        // use, so the script still finds date and mv.
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_oldPath);
    }
    // The search path is restored here, before the members are destroyed and the folder with the
    // script is deleted.
    ~FakeOpener() { qputenv("PATH", m_oldPath); }

    // Each call's arguments, in the order the calls came.
    QList<QStringList> opened() const
    {
        QList<QStringList> all;
        // The pattern takes names ending in a digit, which leaves out the ".part" files. Sorting
        // by name gives the order in time, because the leading numbers have equal length.
        const QStringList files
            = QDir(calls()).entryList({ QStringLiteral("*[0-9]") }, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            QFile file(calls() + QLatin1Char('/') + name);
            // Split at line ends, as the script writes one argument a line; a call with one path
            // comes out as a list of one string, which the tests compare as a whole.
            if (file.open(QIODevice::ReadOnly))
                all << QString::fromUtf8(file.readAll())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return all;
    }

private:
    QString calls() const { return m_folder.filePath(QStringLiteral("calls")); }

    QTemporaryDir m_folder;
    QByteArray m_oldPath;
};

} // namespace

TEST_F(MainWindowLayout, TrayMenuAndMiniPanelActWhereTheyAreDrawn)
{
    ON_PRIVATE_DISPLAY_WITH(true);
    ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s))
        << "no system tray on the display";
    ASSERT_TRUE(openWindow(QStringLiteral("English")));
    // Takes the steps of the application's start: the delegate is given the window before
    // awakeFromNib and then shows it. As a local it is gone before TearDown destroys the window.
    AppDelegate delegate;
    delegate.setWindow(m_window.get());
    delegate.awakeFromNib();
    delegate.showMainWindow();
    QSystemTrayIcon *icon = delegate.dockMenu()->trayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    // the icon takes clicks once the tray has embedded it: inside the tray's strip at the bottom
    // right (before that it may be shown elsewhere as a window of its own)
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The last 200 by 32 pixels of the screen. At 1920 by 1080, right() is 1919 and bottom() is
    // 1079, so the strip begins at 1720, 1048 and ends exactly in the corner.
    const QRect trayStrip(screen.right() - 199, screen.bottom() - 31, 200, 32);
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The icon's own widget is a private class of Qt, so it is recognised by its class
            // name. The icon's geometry is trusted only when that widget is exposed and lies in
            // the strip.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (qstrcmp(top->metaObject()->className(), "QSystemTrayIconSys") == 0
                    && top->windowHandle() && top->windowHandle()->isExposed())
                    return !icon->geometry().isEmpty() && trayStrip.contains(icon->geometry());
            return false;
        },
        10s))
        << "the tray did not show the icon";
    RecordManager *manager = m_window->recordManager();
    QMenu *menu = delegate.dockMenu()->menu();

    // Opens the tray icon's menu with the right button and clicks the item in it.
    const auto chooseInTrayMenu = [&](const QString &item) -> ::testing::AssertionResult {
        // Read at each call, since the icon may have moved in the tray since the last one.
        const QRect at = icon->geometry();
        // Button 3 is the right one in X's numbering; clicks without a number use the left.
        if (auto clicked = clickAtWithXTest(at.center(), 3); !clicked)
            return clicked;
        if (!pumpUntil(
                [&] {
                    return menu->isVisible() && menu->windowHandle()
                        && menu->windowHandle()->isExposed();
                },
                10s))
            return ::testing::AssertionFailure()
                << "the tray menu did not open; the icon was at " << at.x() << "," << at.y() << " "
                << at.width() << "x" << at.height();
        QAction *action = menuAction(menu, item);
        if (!action)
            return ::testing::AssertionFailure() << "no " << item.toStdString() << " in the menu";
        saveShot(QStringLiteral("English"), QStringLiteral("tray-menu-") + item);
        // actionGeometry is in the menu's coordinates, so the middle of the item is mapped to the
        // screen before it is pressed.
        return clickAtWithXTest(menu->mapToGlobal(menu->actionGeometry(action).center()));
    };

    // The order matters. The first run ends from the mini panel and opens the file list; the
    // second pass can then check that starting a run closes that list again.
    for (const bool stopFromMiniPanel : { true, false }) {
        SCOPED_TRACE(stopFromMiniPanel ? "stopped from the mini panel" : "stopped from the tray");
        ASSERT_TRUE(chooseInTrayMenu(QStringLiteral("Record")));
        ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
        const auto run = manager->recordingPresset();
        ASSERT_TRUE(run);
        ASSERT_TRUE(pumpUntil([&] { return run->state() == kRecordSessionStateRecording; }, 20s));
        RecordingMiniPanel *mini = nullptr;
        // The condition both looks for the panel and keeps it, so mini is set when the wait
        // succeeds.
        ASSERT_TRUE(pumpUntil([&] { return (mini = shownMiniPanel()) != nullptr; }, 20s))
            << "no mini panel";
        EXPECT_EQ(joined(layoutFaultsOf(mini)), "");

        if (stopFromMiniPanel) {
            saveShot(QStringLiteral("English"), QStringLiteral("mini-panel-run"));
            // pause, then resume
            ASSERT_TRUE(clickWithXTest(mini->pauseButton()));
            // Pausing is confirmed twice, by the run's own state and by what the mini panel shows.
            // Only then is the same button pressed again to resume.
            ASSERT_TRUE(pumpUntil([&] { return run->state() == kRecordSessionStatePaused; }, 10s));
            ASSERT_TRUE(pumpUntil([&] { return mini->isPausedAnimationing(); }, 10s));
            ASSERT_TRUE(clickWithXTest(mini->pauseButton()));
            ASSERT_TRUE(
                pumpUntil([&] { return run->state() == kRecordSessionStateRecording; }, 10s));
            // a still of the screen
            const auto stills = AppSettings::GetScreenshotFileArray().size();
            ASSERT_TRUE(clickWithXTest(mini->screenshotButton()));
            EXPECT_TRUE(pumpUntil(
                [&] { return AppSettings::GetScreenshotFileArray().size() > stills; }, 20s))
                << "no still was taken";
            // The panel is looked up again, because it may have been off the screen while the
            // still was taken, and the stop button has to be pressed on one that is shown.
            ASSERT_TRUE(pumpUntil([&] { return (mini = shownMiniPanel()) != nullptr; }, 20s));
            ASSERT_TRUE(clickWithXTest(mini->stopButton()));
        } else {
            // back to the main window, then the run stopped from the tray
            ASSERT_TRUE(clickWithXTest(mini->panelMaxButton()));
            ASSERT_TRUE(pumpUntil(
                [&] {
                    return m_window->isVisible() && m_window->windowHandle()->isExposed()
                        && panel()->btnStop()->isVisible();
                },
                10s))
                << "the main window did not come back";
            // the list the first run's end opened was closed by this run's start: the window
            // holds the controls alone, with no band where the list was
            MainRecordConfigView *view = panel();
            // Waits for three things at once with no animation running: no visible list, a panel
            // as high as its controls, and a panel ending at the window's last row. A panel at y
            // 40 and 220 high ends at 259, the last row of a window 260 high.
            const bool fitted = pumpUntil(
                [&] {
                    for (const QAbstractAnimation *animation :
                        m_window->findChildren<QAbstractAnimation *>())
                        if (animation->state() == QAbstractAnimation::Running)
                            return false;
                    const QRect inWindow(view->mapTo(m_window.get(), QPoint(0, 0)), view->size());
                    return !(view->fileManagerView() && view->fileManagerView()->isVisible())
                        && view->height() == view->controlsHeight()
                        && inWindow.bottom() == m_window->rect().bottom();
                },
                10s);
            // An EXPECT, so that the run is still stopped from the tray when the heights are
            // wrong; the message gives the measures needed to see where the band is.
            EXPECT_TRUE(fitted) << "window " << m_window->height() << " px high, panel "
                                << view->height() << " at "
                                << view->mapTo(m_window.get(), QPoint(0, 0)).y() << ", controls "
                                << view->controlsHeight();
            ASSERT_TRUE(chooseInTrayMenu(QStringLiteral("Stop")));
        }
        ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "no stop";
        ASSERT_TRUE(pumpUntil([&] { return QFileInfo(run->outputFilePath()).size() > 0; }, 20s));
    }
}

TEST_F(MainWindowLayout, FileListButtonsActWhereTheyAreDrawn)
{
    ON_PRIVATE_DISPLAY();
    // Put in PATH before any button is pressed, and for the whole test, so that no press can start
    // a real program through xdg-open.
    FakeOpener opener;
    AppSettings::FileEntityList recordings;
    for (int i = 0; i < 3; ++i) {
        auto entity = makeRecording(m_folder.path(), i);
        ASSERT_TRUE(entity) << "ffmpeg could not make a recording";
        recordings.append(entity);
    }
    AppSettings::SetRecordFileArray(recordings);
    ASSERT_TRUE(openWindow(QStringLiteral("English")));
    ASSERT_TRUE(clickWithXTest(panel()->btnFileList()));
    MainFileManagerView *list = panel()->fileManagerView();
    ASSERT_TRUE(pumpUntil([&] { return list && list->isOpen() && list->isVisible(); }, 10s));
    QZFileManagerTableView *table = list->fileTable();
    ASSERT_TRUE(pumpUntil([&] { return table->model()->rowCount() == 3; }, 10s));
    // Works the position out at the time of use, since the row may have moved between two presses.
    const auto rowCentre = [&](int row) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        return table->viewport()->mapToGlobal(cell.center());
    };

    // a row chosen with a click
    ASSERT_TRUE(pumpUntil([&] { return list->btnView()->isVisible(); }, 10s));
    ASSERT_TRUE(clickAtWithXTest(rowCentre(1)));
    // The selection must be row 1 and no other; a set with more rows would not be equal. View,
    // Show in Folder and Delete all act on this selection.
    ASSERT_TRUE(pumpUntil(
        [&] { return list->selectedRowIndexes() == MainFileManagerView::IndexSet { 1 }; }, 10s));
    // The entity is held through the rest of the test: the rename is read from it later, and its
    // path tells which file the opener gets and which one is deleted.
    const auto chosen = list->entityAtRow(1);
    ASSERT_TRUE(chosen);
    const QString path = chosen->filePath();

    // View hands the file to the opener; Show in Folder, with no file manager on the bus, opens
    // its folder
    ASSERT_TRUE(pumpUntil([&] { return list->btnView()->isEnabled(); }, 10s));
    ASSERT_TRUE(clickWithXTest(list->btnView()));
    // The calls add up over the test: 1 after View and 2 after Show in Folder. Waiting for the
    // exact number also catches a press that opens something twice.
    ASSERT_TRUE(pumpUntil([&] { return opener.opened().size() == 1; }, 10s)) << "View did nothing";
    EXPECT_EQ(opener.opened().last(), QStringList { path });
    ASSERT_TRUE(clickWithXTest(list->btnOpenFolder()));
    ASSERT_TRUE(pumpUntil([&] { return opener.opened().size() == 2; }, 10s))
        << "Show in Folder did nothing";
    EXPECT_EQ(opener.opened().last(), QStringList { QFileInfo(path).absolutePath() });

    // Rename from the row's menu: the sheet takes the typed name
    ASSERT_TRUE(clickAtWithXTest(rowCentre(1), 3));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return list->contextMenu() && list->contextMenu()->menuWindow()
                && list->contextMenu()->menuWindow()->isVisible();
        },
        10s))
        << "the row's menu did not open";
    const auto rowMenu = list->contextMenu();
    // The row is found by its translated title, so the test does not depend on where in the menu
    // Rename stands. The value -1 remains if no title fits.
    int renameRow = -1;
    for (int i = 0; i < rowMenu->items().size(); ++i)
        if (rowMenu->items().at(i)->title() == CommLang::GetAppLang(QStringLiteral("Rename")))
            renameRow = i;
    ASSERT_GE(renameRow, 0) << "no Rename in the row's menu";
    ASSERT_TRUE(
        clickAtWithXTest(rowMenu->menuWindow()->mapToGlobal(rowMenu->rowRect(renameRow).center())));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return list->renameSheet() && list->renameSheet()->isVisible()
                && list->renameSheet()->windowHandle()->isExposed();
        },
        10s))
        << "no rename sheet";
    QZRenameWindow *sheet = list->renameSheet();
    EXPECT_EQ(joined(layoutFaultsOf(sheet)), "");
    saveShot(QStringLiteral("English"), QStringLiteral("file-list-rename"));
    ASSERT_TRUE(clickWithXTest(sheet->renameTextField()));
    // Selects the old name so that the typed text replaces it; without this the new letters would
    // be added to what is already there.
    ASSERT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeWithXTest(QStringLiteral("Renamed take")));
    // Typed keys arrive one after another. OK is pressed only when the sheet holds the complete
    // name, or a part of it would be saved.
    ASSERT_TRUE(pumpUntil([&] { return sheet->newRenameString() == "Renamed take"; }, 10s));
    ASSERT_TRUE(clickWithXTest(sheet->btnOK()));
    ASSERT_TRUE(pumpUntil([&] { return chosen->fileTitle() == "Renamed take"; }, 10s))
        << "the name did not change";

    // Delete, its alert answered with OK where it is drawn (the alert's run holds this call)
    ASSERT_TRUE(clickAtWithXTest(rowCentre(1)));
    ASSERT_TRUE(pumpUntil(
        [&] { return list->selectedRowIndexes() == MainFileManagerView::IndexSet { 1 }; }, 10s));
    bool alertAnswered = false;
    // The function is held by a shared pointer so that it can hand itself to the next timer when
    // the alert is not ready yet.
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [&, answer] {
        QWidget *modal = QZModalSession::modalWindow();
        QZAlertView *view = modal
            ? dynamic_cast<QZAlertView *>(static_cast<QZSubWindow *>(modal)->documentView())
            : nullptr;
        // Tries again after 20 ms until a modal window with an alert in it is on the screen. This
        // covers the time before the alert exists and the time before it is drawn.
        if (!view || !modal->windowHandle() || !modal->windowHandle()->isExposed()) {
            QTimer::singleShot(20, *answer);
            return;
        }
        EXPECT_EQ(joined(layoutFaultsOf(modal)), "");
        saveShot(QStringLiteral("English"), QStringLiteral("file-list-delete-alert"));
        alertAnswered = clickWithXTest(view->okButton());
    };
    // Scheduled before Delete is pressed, because the press can be held up until the alert is
    // answered, and only a timer gets a turn in the alert's event loop.
    QTimer::singleShot(20, *answer);
    ASSERT_TRUE(clickWithXTest(list->btnDelete()));
    ASSERT_TRUE(pumpUntil([&] { return alertAnswered; }, 20s)) << "no delete alert";
    // The file itself must go from the disk, and not just the row from the table, which is checked
    // next.
    ASSERT_TRUE(pumpUntil([&] { return !QFileInfo::exists(path); }, 10s)) << "not deleted";
    ASSERT_TRUE(pumpUntil([&] { return table->model()->rowCount() == 2; }, 10s));
}
TEST_F(MainWindowLayout, AutoStopAndSettingsButtonsOpenTheirWindowsInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(openWindow(language));
        MainRecordConfigView *view = panel();
        // Both buttons are fetched for each language, as each pass has a new window.
        QWidget *autoStop = view->btnAutoStopRecordSet();
        QWidget *settings = m_window->titleBar()->settingsButton();
        ASSERT_TRUE(autoStop->isVisible());
        ASSERT_TRUE(settings->isVisible());
        EXPECT_EQ(joined(layoutFaults()), "") << "with both buttons shown";

        // the auto-stop dialog over the dimmed main window; turned on and kept with OK
        EXPECT_TRUE(pressAndRunOpenedWindow(
            autoStop, [] { return static_cast<QWidget *>(QZAutoStopRecordSettingsView::shownWindow()); },
            [&](QWidget *) {
                EXPECT_EQ(joined(layoutFaults()), "") << "auto-stop dialog";
                saveShot(language, QStringLiteral("auto-stop"));
                // Asked for inside the steps, when the dialog is known to be on screen.
                QZAutoStopRecordSettingsView *dialog = QZAutoStopRecordSettingsView::shownView();
                // The state is waited for only if the click worked. A 1 means checked, which is
                // the value OK has to carry into the settings.
                const bool checked = clickWithXTest(dialog->checkAutoStop())
                    && pumpUntil([&] { return dialog->checkAutoStop()->state() == 1; });
                EXPECT_TRUE(checked);
                // a step that failed leaves the dialog up: end it, so the test goes on
                if (!checked || !clickWithXTest(dialog->btnOK()))
                    dialog->actionForCancelSet();
            }));
        EXPECT_TRUE(AppSettings::GetAutoStopRecordingEnable());
        // the panel's button shows the setting
        EXPECT_TRUE(view->btnAutoStopRecordSet()->isChecked());
        // The title joins two translated words, the second in brackets: with texts equal to their
        // keys it would read AutoStop(ON).
        EXPECT_EQ(view->btnAutoStopRecordSet()->title(),
            CommLang::GetAppLang(QStringLiteral("AutoStop"))
                + QStringLiteral("(%1)").arg(CommLang::GetAppLang(QStringLiteral("ON"))));
        // Turned off again for the next language, where the click on the check box would otherwise
        // switch it off. The setting is changed directly, so the panel's button has to be told to
        // update.
        AppSettings::SetAutoStopRecordingEnable(false);
        view->updateBtnAutoStopRecordHoverState();

        // the settings window, closed with OK
        EXPECT_TRUE(pressAndRunOpenedWindow(
            settings,
            [] {
                // The manager may still hold the window after it has been closed. A hidden one is
                // therefore reported as none, which is what pressAndRunOpenedWindow waits for at
                // the end.
                QWidget *window = QZSettingsManager::defaultManager().settingsWindow();
                return window && window->isVisible() ? window : nullptr;
            },
            [&](QWidget *) {
                EXPECT_EQ(joined(layoutFaults()), "") << "settings window";
                saveShot(language, QStringLiteral("settings"));
                QZSettingsView *frame = QZSettingsManager::defaultManager().settingsView();
                // OK closes the window and so ends its modal run. A failed ASSERT here leaves this
                // lambda only, not the test.
                ASSERT_TRUE(clickWithXTest(frame->btnSave()));
            }));
    }
}

TEST_F(MainWindowLayout, EditHandsTheFileToAnEditorOrSaysWhereItIs)
{
    ON_PRIVATE_DISPLAY();
    const auto recording = makeRecording(m_folder.path(), 0);
    ASSERT_TRUE(recording) << "ffmpeg could not make a recording";
    AppSettings::SetRecordFileArray({ recording });
    const QString path = recording->filePath();
    ASSERT_TRUE(openWindow(QStringLiteral("English")));
    ASSERT_TRUE(clickWithXTest(panel()->btnFileList()));
    MainFileManagerView *list = panel()->fileManagerView();
    ASSERT_TRUE(pumpUntil([&] { return list && list->isOpen() && list->isVisible(); }, 10s));
    QZFileManagerTableView *table = list->fileTable();
    ASSERT_TRUE(pumpUntil([&] { return table->model()->rowCount() == 1; }, 10s));
    // The first and only row is chosen with a click first, since Edit is offered for a chosen row.
    const QRect cell = table->visualRect(table->model()->index(0, 0));
    ASSERT_TRUE(clickAtWithXTest(table->viewport()->mapToGlobal(cell.center())));
    ASSERT_TRUE(pumpUntil(
        [&] { return list->btnEdit()->isVisible() && list->btnEdit()->isEnabled(); }, 10s))
        << "Edit is not offered for the chosen row";
    EXPECT_EQ(joined(layoutFaultsOf(m_window.get())), "");
    saveShot(QStringLiteral("English"), QStringLiteral("file-list-edit"));

    // a video editor installed: it gets the file
    {
        // The script bears the name of an editor and lives in this block alone. At its end PATH is
        // as before, and the next part can set up a system without an editor.
        FakeOpener editor(QStringLiteral("kdenlive"));
        ASSERT_TRUE(clickWithXTest(list->btnEdit()));
        ASSERT_TRUE(pumpUntil([&] { return editor.opened().size() == 1; }, 10s))
            << "Edit did not start the editor";
        EXPECT_EQ(editor.opened().last(), QStringList { path });
    }

    // none installed: an alert says so and where the file is
    // a search path of xdotool alone (the presses need it)
    QTemporaryDir emptyBin;
    // Looked up while PATH is still complete. Afterwards the link in the new folder is the one way
    // for the helpers to find it.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());
    ASSERT_TRUE(QFile::link(xdotool, emptyBin.filePath(QStringLiteral("xdotool"))));
    const QByteArray oldPath = qgetenv("PATH");
    // Replaces PATH instead of adding to it, so an editor installed on the machine cannot be found
    // and the outcome is the same everywhere.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    QString message;
    bool answered = false;
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [&, answer] {
        QWidget *modal = QZModalSession::modalWindow();
        QZAlertView *view = modal
            ? dynamic_cast<QZAlertView *>(static_cast<QZSubWindow *>(modal)->documentView())
            : nullptr;
        if (!view || !modal->windowHandle() || !modal->windowHandle()->isExposed()) {
            QTimer::singleShot(20, *answer);
            return;
        }
        // Copied while the alert is up, because OK ends the alert and its view may go with it.
        message = view->noticeMessage();
        EXPECT_EQ(joined(layoutFaultsOf(modal)), "");
        saveShot(QStringLiteral("English"), QStringLiteral("file-list-edit-alert"));
        answered = clickWithXTest(view->okButton());
    };
    // Scheduled ahead of the press, as the alert's modal run may hold the click until it is
    // answered.
    QTimer::singleShot(20, *answer);
    ASSERT_TRUE(clickWithXTest(list->btnEdit()));
    // The result is kept rather than asserted at once, so that PATH is restored before a failure
    // can leave the test.
    const bool alerted = pumpUntil([&] { return answered; }, 20s);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(alerted) << "no alert without an editor";
    // Only the path is looked for, not the whole sentence, so the wording around it may change.
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    // The test ends when the modal run is over, so that TearDown does not destroy the main window
    // beneath an open alert.
    EXPECT_TRUE(pumpUntil([] { return !QZModalSession::hasModalWindow(); }, 10s));
}
