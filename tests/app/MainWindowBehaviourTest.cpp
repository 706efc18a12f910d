// The main window's smaller behaviours as a person meets them, on an X server of the test's own
// with a window manager: pressed with XTest where a control is drawn and read back from the
// screen where it is a matter of what is drawn.

#include "app/AppGuideSettings.h"
#include "app/HotKeyConflictNotice.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindow.h"
#include "app/MainWindowContent.h"
#include "app/MainWindowTitleBar.h"
#include "app/QZAudioControlView.h"
#include "app/QZCameraRecordView.h"
#include "app/QZShowSelectRecordModelGuideView.h"
#include "files/MainFileManagerView.h"
#include "files/QZFileManagerTableView.h"
#include "foundation/AppSettings.h"
#include "foundation/AppSettingsKeys.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZSubWindow.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuView.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/X11Screens.h"
#include "platform/XcbHandles.h"
#include "recording/QZCountDownWindow.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordRunWindows.h"
#include "recording/RecordWindowsInterface.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/capture/SoundFeed.h"
#include "tests/recording/RecordManagerFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstring>
#include <memory>
#include <set>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;
using WindowLayoutCheck::clickAtWithXTest;
using WindowLayoutCheck::clickWithXTest;

namespace {

// The pointer to the top left corner, where no test presses.
::testing::AssertionResult moveAwayWithXTest()
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1"),
            QStringLiteral("1") });
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool failed to move the pointer away";
    return ::testing::AssertionSuccess();
}

std::set<QWidget *> visibleWindows()
{
    std::set<QWidget *> shown;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            shown.insert(top);
    return shown;
}

// The first window shown since the set was taken; nullptr when none came within the time.
QWidget *waitForNewWindow(const std::set<QWidget *> &before)
{
    QWidget *found = nullptr;
    pumpUntil(
        [&] {
            for (QWidget *top : visibleWindows())
                if (!before.count(top) && top->windowHandle() && top->windowHandle()->isExposed())
                    found = top;
            return found != nullptr;
        },
        10s);
    return found;
}

// What the screen shows of the widget's area, read back from the X server.
QImage shotOf(const QWidget *widget)
{
    const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Another X client holding a key combination on the root window, as a window manager does.
class OtherClient
{
public:
    OtherClient()
    {
        m_connection.reset(xcb_connect(nullptr, nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    }
    // Whether the combination is held by this client now (or already by another one).
    bool hold(xcb_keysym_t keysym, uint16_t modifiers)
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection.get());
        std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(
            xcb_key_symbols_get_keycode(symbols, keysym));
        xcb_key_symbols_free(symbols);
        if (!codes || codes.get()[0] == 0)
            return false;
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection.get(),
            xcb_grab_key_checked(m_connection.get(), 1, m_root, modifiers, codes.get()[0],
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error || error->error_code == 10; // BadAccess: someone else has it
    }

private:
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = 0;
};

// A dock of another program along the bottom of the screen, reserving its height as a desktop
// panel does (_NET_WM_STRUT_PARTIAL), so that the window manager leaves that strip out of the
// screen's free area.
class BottomPanel
{
public:
    explicit BottomPanel(int height)
    {
        m_connection.reset(xcb_connect(nullptr, nullptr));
        xcb_connection_t *c = m_connection.get();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0,
            screen->height_in_pixels - height, screen->width_in_pixels, height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, type, XCB_ATOM_ATOM, 32, 1, &dock);
        // left, right, top, bottom, then the start and end of each
        const uint32_t strut[12] = { 0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 0,
            uint32_t(screen->width_in_pixels - 1) };
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STRUT_PARTIAL"),
            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STRUT"),
            XCB_ATOM_CARDINAL, 32, 4, strut);
        xcb_map_window(c, m_window);
        xcb_flush(c);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection.get(),
            xcb_intern_atom(m_connection.get(), 0, uint16_t(strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    XcbConnectionPtr m_connection;
    xcb_window_t m_window = 0;
};

// The WM_WINDOW_ROLE of the native window the X server has for the widget now (Qt may have
// built a new one since the widget's own id was taken).
QByteArray serverRole(const QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->windowHandle())
        return {};
    xcb_connection_t *c = x11->connection();
    const char name[] = "WM_WINDOW_ROLE";
    XcbReply<xcb_intern_atom_reply_t> role(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    if (!role)
        return {};
    XcbReply<xcb_get_property_reply_t> value(xcb_get_property_reply(c,
        xcb_get_property(c, 0, xcb_window_t(window->windowHandle()->winId()), role->atom,
            XCB_ATOM_STRING, 0, 64),
        nullptr));
    if (!value)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(value.get())),
        xcb_get_property_value_length(value.get()));
}

// The notification the recording session posts at each state.
void postRunState(qint64 state)
{
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState,
        QVariantMap { { kRecordSessionInfoStateKey, state },
            { QStringLiteral("session.info.recordingDuration"), QStringLiteral("00:00:01") } });
}

// The region frame's drag state as the frame posts it: 1 while dragged, 0 at the end.
void postDragState(int state)
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("notification.recordRegionWindow.dragStateDidChange"), QVariant(),
        { { QStringLiteral("define.recordRegionWindow.dragState"), state } });
}

// The file list closed all the way: marked, drawn and on its button.
bool fileListClosed(MainRecordConfigView *view)
{
    return !view->fileManagerView()->isOpen() && view->fileListShownHeight() == 0
        && !view->btnFileList()->isChecked();
}

// The window's area on the root window as the X server has it now.
QRect serverGeometry(const QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->windowHandle())
        return {};
    xcb_connection_t *c = x11->connection();
    const xcb_window_t id = xcb_window_t(window->windowHandle()->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// Answers every alert that becomes modal: keeps its message and presses its OK with XTest.
class AlertAnswerer
{
public:
    AlertAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *sub = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
            auto *view = sub ? dynamic_cast<QZAlertView *>(sub->documentView()) : nullptr;
            if (!view || !sub->windowHandle() || !sub->windowHandle()->isExposed()
                || m_answering == sub)
                return;
            // an alert measured for a longer text is moved again after it first shows: pressed
            // before the server has it where Qt put it, the press missed its OK
            if (serverGeometry(sub) != sub->geometry())
                return;
            m_answering = sub;
            messages << view->noticeMessage();
            m_clicked = clickWithXTest(view->okButton());
        });
        m_timer.start();
    }
    QStringList messages;
    ::testing::AssertionResult clicked() const { return m_clicked; }

private:
    QTimer m_timer;
    QPointer<QWidget> m_answering;
    ::testing::AssertionResult m_clicked = ::testing::AssertionSuccess();
};

// A custom region of 400 x 300 on the main screen, as the last one chosen.
void storeRegionOnTheMainScreen()
{
    auto region = RecordRegionInfo::init();
    region->setRecordScreen(X11Screens().read().mainScreen);
    region->setRecordRegion(ScreenRect(700, 500, 400, 300));
    region->setRegionType(kRecordRegionTypeCustom);
    AppSettings::SetLastRegionInfo(region);
}

class MainWindowBehaviour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
        AppSettings::resetRunValuesForTesting();
        AppGuideSettings::guideVersion1_3_4(); // the guide has its own tests
        AppSettings::IsFirstRecord();
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        AppSettings::SetPlaySoundBeforeRecordEnable(false);
        AppSettings::SetShowCountDownEnable(false);
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAudioRecordEnable(true);
        AppSettings::SetSystemAudioRecordEnable(true);
        AppSettings::SetMicrophoneAudioRecordEanble(false);
        qputenv("STILLCAST_TEST_CAMERA", "1");
        RecordWindowsRegistry::setProvider(nullptr);
        HotKeyConflictNotice::resetForTesting();
    }

    void TearDown() override { m_window.reset(); }

    ::testing::AssertionResult openWindow()
    {
        m_window = std::make_unique<MainWindow>();
        NotificationCenter::defaultCenter().post(
            QStringLiteral("notification.lang.appLangDidChange"));
        m_window->move(400, 200);
        m_window->show();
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

    MainRecordConfigView *panel() const
    {
        auto *content = m_window ? m_window->contentView() : nullptr;
        return content ? content->configView() : nullptr;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<MainWindow> m_window;
};

// Runs the test again on an X server of its own with a window manager.
#define ON_PRIVATE_DISPLAY()                                                                       \
    if (!TestSupport::inPrivateDisplayChild()) {                                                   \
        TestSupport::PrivateXServer server;                                                        \
        TestSupport::PrivateXServer::Options options;                                              \
        options.windowManager = true;                                                              \
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));                        \
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));                       \
        return;                                                                                    \
    }

} // namespace

TEST(HotKeyConflictNotice, NamesTheKeysAsTheKeyboardDoes)
{
    const struct
    {
        const char *shortcut;
        const char *shown;
    } kCases[] = {
        { "cmd d", "Super+D" },
        { "shift cmd e", "Shift+Super+E" },
        { "ctrl alt f5", "Ctrl+Alt+F5" },
        { "cmd R", "Super+R" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.shortcut);
        EXPECT_EQ(HotKeyConflictNotice::displayText(QString::fromLatin1(c.shortcut)),
            QString::fromLatin1(c.shown));
    }
}

TEST_F(MainWindowBehaviour, AHotKeyAnotherProgramHoldsIsToldOnce)
{
    ON_PRIVATE_DISPLAY();
    // a free start key; the pause key (and in some rows the drawing-board key) another program
    // took first; each row holds keys of its own
    AppSettings::SetHotkeyStartOrStopRecordValue(QStringLiteral("cmd r"));
    const struct
    {
        const char *language;
        const char *pause;
        const char *drawboard; // held too when set
        QStringList shown;
    } kCases[] = {
        { "English", "shift cmd j", nullptr, { QStringLiteral("Shift+Super+J") } },
        { "English", "shift cmd k", "shift cmd l",
            { QStringLiteral("Shift+Super+K"), QStringLiteral("Shift+Super+L") } },
        { "ChineseSimplified", "shift cmd m", nullptr, { QStringLiteral("Shift+Super+M") } },
        { "ChineseSimplified", "shift cmd n", "shift cmd o",
            { QStringLiteral("Shift+Super+N"), QStringLiteral("Shift+Super+O") } },
    };
    OtherClient other;
    AlertAnswerer answerer;
    ASSERT_TRUE(openWindow());
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.pause);
        ASSERT_TRUE(CommLang::setCurrentLangName(QLatin1String(c.language)));
        AppSettings::SetHotkeyPausedOrResumeRecordValue(QLatin1String(c.pause));
        AppSettings::SetHotkeyShowOrHiddenDrawboardValue(
            QLatin1String(c.drawboard ? c.drawboard : "cmd e"));
        for (const char *held : { c.pause, c.drawboard }) {
            if (!held)
                continue;
            const QString key = QString::fromLatin1(held).section(QLatin1Char(' '), -1);
            // a letter's keysym is its Latin-1 code
            ASSERT_TRUE(other.hold(
                xcb_keysym_t(key.at(0).toLatin1()), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4));
        }
        const qsizetype before = answerer.messages.size();
        // each row's alert has its OK where the last one had it: a move there would wait for a
        // motion that never comes
        ASSERT_TRUE(moveAwayWithXTest());
        // as the application does at launch and after each change in the settings
        NotificationCenter::defaultCenter().post(
            QStringLiteral("notification.hotkey.hotkeyValueDidChange"));
        ASSERT_TRUE(pumpUntil([&] { return answerer.messages.size() == before + 1; }, 10s))
            << "no alert";
        EXPECT_TRUE(answerer.clicked());
        const QString message = answerer.messages.last();
        // every key named, in the text written for one key or for several
        const bool several = c.shown.size() > 1;
        QString appName = QZCommonUtils::appInfo()->appLocalizedName();
        if (appName.isEmpty())
            appName = QStringLiteral("Stillcast");
        const QString text = CommLang::GetAppLang(
            several ? QStringLiteral("HotkeysTakenMessage") : QStringLiteral("HotkeyTakenMessage"));
        QStringList expected;
        for (const QStringList &order : { c.shown, QStringList(c.shown.rbegin(), c.shown.rend()) })
            expected << QString(text)
                            .replace(QStringLiteral("[#Hotkey#]"), order.join(QStringLiteral(", ")))
                            .replace(QStringLiteral("[#AppName#]"), appName);
        EXPECT_TRUE(expected.contains(message)) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("Super+R"))) << message.toStdString();
        EXPECT_TRUE(message.contains(CommLang::GetAppLang(QStringLiteral("Hotkey"))))
            << "the alert says where to choose another";
        // the OK press ends it
        ASSERT_TRUE(pumpUntil([] { return !QZModalSession::hasModalWindow(); }, 10s));

        // the same keys registered again: not told a second time
        NotificationCenter::defaultCenter().post(
            QStringLiteral("notification.hotkey.hotkeyValueDidChange"));
        pumpUntil([] { return false; }, 500ms);
        EXPECT_EQ(answerer.messages.size(), before + 1);
    }
    CommLang::setCurrentLangName(QStringLiteral("English"));
}

TEST_F(MainWindowBehaviour, AHeldHotKeyToldDuringTheGuideEndsItFirst)
{
    ON_PRIVATE_DISPLAY();
    AppSettings::SetHotkeyPausedOrResumeRecordValue(QStringLiteral("shift cmd j"));
    OtherClient other;
    ASSERT_TRUE(other.hold(XK_j, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4));
    ASSERT_TRUE(openWindow());
    // the guide runs modally: what happens while it is up is watched from a timer
    const auto shownGuide = []() -> QWidget * {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            // the guide has no meta-object of its own: findChildren would match any widget
            for (QWidget *child : top->findChildren<QWidget *>())
                if (dynamic_cast<QZShowSelectRecordModelGuideView *>(child) && child->isVisible())
                    return top;
        }
        return nullptr;
    };
    bool guideSeen = false;
    bool guideLeftWithAlertUp = false;
    QString message;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *guide = shownGuide();
        if (!guideSeen && guide && guide->windowHandle() && guide->windowHandle()->isExposed()) {
            guideSeen = true;
            // as at launch: the hot keys are registered while the guide is up
            NotificationCenter::defaultCenter().post(
                QStringLiteral("notification.hotkey.hotkeyValueDidChange"));
            return;
        }
        auto *sub = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
        auto *view = sub ? dynamic_cast<QZAlertView *>(sub->documentView()) : nullptr;
        if (!view || !sub->windowHandle() || !sub->windowHandle()->isExposed())
            return;
        // the alert is up: the guide and its dimming are gone, not left beneath it
        guideLeftWithAlertUp = shownGuide() != nullptr;
        message = view->noticeMessage();
        poll.stop();
        EXPECT_TRUE(clickWithXTest(view->okButton()));
    });
    poll.start();
    // an end for the run should the alert not end the guide, or the click on its OK not take
    QString leftUp;
    QTimer::singleShot(20s, [&] {
        if (shownGuide()) {
            leftUp = QStringLiteral("the guide");
            QZModalSession::stopModal();
        } else if (QZModalSession::hasModalWindow()) {
            leftUp = message.isEmpty() ? QStringLiteral("a modal window")
                                       : QStringLiteral("the alert");
            QZModalSession::stopModal();
        }
    });
    panel()->showRecordModelListGuideView();
    EXPECT_TRUE(leftUp.isEmpty()) << leftUp.toStdString() << " was still up after 20 s";
    EXPECT_TRUE(guideSeen);
    EXPECT_TRUE(pumpUntil([&] { return !message.isEmpty(); }, 20s)) << "no alert";
    EXPECT_TRUE(message.contains(QStringLiteral("Shift+Super+J"))) << message.toStdString();
    EXPECT_FALSE(guideLeftWithAlertUp) << "the guide stayed up beneath the alert";
    EXPECT_TRUE(pumpUntil([] { return !QZModalSession::hasModalWindow(); }, 10s));
    EXPECT_EQ(shownGuide(), nullptr);
}

TEST_F(MainWindowBehaviour, TheModeMenuMarksTheModeInUse)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    for (const qint64 mode : { kRecordActionTypeAudio, kRecordActionTypeScreen }) {
        SCOPED_TRACE(mode);
        auto item = QZMenuItem::NewMenuItem();
        item->setTag(mode);
        view->actionForSelectRecordMode(item.get());

        const auto before = visibleWindows();
        ASSERT_TRUE(clickWithXTest(view->btnRecordModes()));
        QWidget *window = waitForNewWindow(before);
        ASSERT_NE(window, nullptr) << "the mode menu did not open";
        auto *menuView = window->findChild<QZMenuView *>();
        ASSERT_NE(menuView, nullptr);
        QZMenu *menu = menuView->menu();
        ASSERT_EQ(menu->items().size(), 3);
        // the mark sits at the right of a row; read each row's right end from the screen
        const int markWidth = menu->selectImage().width();
        ASSERT_GT(markWidth, 0);
        QImage shot;
        std::vector<int> marked;
        pumpUntil(
            [&] {
                shot = shotOf(menuView);
                marked.clear();
                for (int row = 0; row < 3; ++row) {
                    const QRect r = menu->rowRect(row);
                    int bright = 0;
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        for (int x = r.right() - 12 - markWidth; x <= r.right() - 12; ++x) {
                            const QColor c = shot.pixelColor(x, y);
                            bright += c.lightness() > 120;
                        }
                    if (bright > 8)
                        marked.push_back(row);
                }
                return marked.size() == 1;
            },
            5s);
        ASSERT_EQ(marked.size(), 1u) << "rows marked on the screen";
        EXPECT_EQ(menu->items().at(marked.front())->tag(), mode);
        window->hide();
        pumpUntil([] { return false; }, 100ms);
    }
}

TEST_F(MainWindowBehaviour, TheAboutWindowOpensOverTheMainWindow)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    for (const QPoint where : { QPoint(60, 80), QPoint(1300, 600) }) {
        SCOPED_TRACE(where.x());
        m_window->move(where);
        ASSERT_TRUE(pumpUntil([&] { return m_window->pos() == where; }, 5s));
        const auto before = visibleWindows();
        m_window->actionForShowAboutWindow(nullptr);
        QWidget *about = waitForNewWindow(before);
        ASSERT_NE(about, nullptr);
        const QRect main = m_window->frameGeometry();
        EXPECT_TRUE(main.contains(about->frameGeometry().center()))
            << "main " << main.x() << "," << main.y() << " about " << about->x() << ","
            << about->y();
        EXPECT_LE(std::abs(about->geometry().center().x() - m_window->geometry().center().x()), 2);
        EXPECT_LE(std::abs(about->geometry().center().y() - m_window->geometry().center().y()), 2);
        about->close();
        pumpUntil([] { return false; }, 100ms);
    }
}

TEST_F(MainWindowBehaviour, TheSizeLabelGrowsDuringASoundOnlyRun)
{
    ON_PRIVATE_DISPLAY();
    const auto services = SoundFeedTest::services();
    ASSERT_EQ(services.failure, "");
    // a tone, so that the sound file grows as a user's does (silence encodes to a few bytes)
    SoundFeedTest::SoundFeed tone(services.sink, 2);
    tone.setSquare(0.3f, 109);
    std::string error;
    ASSERT_TRUE(tone.start(&error)) << error;
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());

    ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
    const auto run = manager->recordingPresset();
    ASSERT_TRUE(run);
    QLabel *size = view->labelAudioOnlyRecordingFileSize();
    ASSERT_TRUE(pumpUntil([&] { return size->isVisible(); }, 10s));
    // the label follows the file as it grows (sound alone: some 16 KB a second): it comes to
    // show more than 40 KB, and never more than the file holds
    QString shown;
    qint64 bytes = 0;
    const auto shownKilobytes = [&] {
        const QString number = shown.trimmed().section(QLatin1Char(' '), 0, 0);
        const double value = number.toDouble();
        return shown.contains(QStringLiteral("MB /")) ? value * 1000 : value;
    };
    EXPECT_TRUE(pumpUntil(
        [&] {
            shown = size->text();
            bytes = QFileInfo(run->outputFilePath()).size();
            EXPECT_LE(shownKilobytes(), bytes / 1000.0 + 0.1) << shown.toStdString();
            return shownKilobytes() > 40;
        },
        30s))
        << "the label shows \"" << shown.toStdString() << "\" for a file of " << bytes << " bytes";
    ASSERT_TRUE(clickWithXTest(view->btnStop()));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "the run did not stop";
    tone.stop();
}

TEST_F(MainWindowBehaviour, AfterAWebcamOnlyRunTheWindowComesBackAsItWas)
{
    ON_PRIVATE_DISPLAY();
    const auto services = SoundFeedTest::services();
    ASSERT_EQ(services.failure, "");
    AppSettings::SetCameraDeviceRecordEnable(false);
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    const QString offTitle = view->btnCameraDevice()->title();
    ASSERT_EQ(AppSettings::CurrentSelectedRecordMode(), kRecordActionTypeScreen);

    // Record Webcam chosen: the webcam-only panel takes the main window's place
    auto camera = QZMenuItem::NewMenuItem();
    camera->setTag(kRecordActionTypeCamera);
    view->actionForSelectRecordMode(camera.get());
    QZCameraRecordView *cameraView = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            cameraView = view->cameraRecordVeiw();
            return cameraView && cameraView->window()->windowHandle()
                && cameraView->window()->windowHandle()->isExposed()
                && cameraView->startRecordButton()->isVisible();
        },
        20s))
        << "no webcam-only panel";
    ASSERT_TRUE(clickWithXTest(cameraView->startRecordButton()));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 30s)) << "no run started";
    const auto run = manager->recordingPresset();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->isRecordCamera());
    // the panel's size label follows the file
    ASSERT_TRUE(pumpUntil([&] { return cameraView->stopRecordButton()->isVisible(); }, 10s));
    QString shown;
    EXPECT_TRUE(pumpUntil(
        [&] {
            shown = cameraView->recordingSizeLabel()->text();
            return QFileInfo(run->outputFilePath()).size() > 20000
                && !shown.trimmed().startsWith(QStringLiteral("0.0 "));
        },
        30s))
        << "the webcam panel shows \"" << shown.toStdString() << "\" for a file of "
        << QFileInfo(run->outputFilePath()).size() << " bytes";
    ASSERT_TRUE(clickWithXTest(cameraView->stopRecordButton()));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 30s)) << "the run did not stop";

    // the main window is back in screen mode, the camera button as the setting says
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !AppSettings::isCameraRecordOnlyeWindowOpened() && m_window->isVisible()
                && view->btnRecordModes()->isEnabled();
        },
        30s));
    pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(AppSettings::CurrentSelectedRecordMode(), kRecordActionTypeScreen);
    EXPECT_EQ(view->btnRecordModes()->title(), CommLang::GetAppLang(QStringLiteral("VideoRecord")));
    EXPECT_TRUE(view->btnScreen()->isVisible()) << "the region button belongs to screen mode";
    EXPECT_FALSE(AppSettings::CameraDeviceRecordEnable()) << "the user's webcam setting changed";
    EXPECT_EQ(view->btnCameraDevice()->title(), offTitle);
    EXPECT_TRUE(view->btnCameraDevice()->stateImageView()->isVisible()) << "the OFF slash";
}

TEST_F(MainWindowBehaviour, TheApplicationMenuOffersUninstall)
{
    ON_PRIVATE_DISPLAY();
    int uninstalls = 0;
    MainWindow::setUninstallRequestHandler([&] { ++uninstalls; });
    ASSERT_TRUE(openWindow());
    QWidget *bar = m_window->titleBar();
    ASSERT_TRUE(bar);
    // the right button on the title bar, away from its buttons, opens the application menu
    ASSERT_TRUE(clickAtWithXTest(bar->mapToGlobal(QPoint(bar->width() / 3, bar->height() / 2)), 3));
    QMenu *menu = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
        },
        10s))
        << "no application menu";
    QAction *uninstall = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == CommLang::GetAppLang(QStringLiteral("UninstallApp")))
            uninstall = action;
    ASSERT_TRUE(uninstall) << "no uninstall item";
    ASSERT_TRUE(clickAtWithXTest(menu->mapToGlobal(menu->actionGeometry(uninstall).center())));
    EXPECT_TRUE(pumpUntil([&] { return uninstalls == 1; }, 10s));
    MainWindow::setUninstallRequestHandler(nullptr);
}

TEST_F(MainWindowBehaviour, ARunRaisesTheWindowAndItsEndBringsItBack)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    const qint64 normal = m_window->level();
    ASSERT_EQ(normal, m_window->savedWindowLevel());
    EXPECT_EQ(serverRole(m_window.get()), "main");
    // recording: above the run's own overlays
    postRunState(kRecordSessionStateRecording);
    EXPECT_TRUE(pumpUntil([&] { return m_window->level() == kDialogWindowLevel + 1; }, 5s));
    EXPECT_EQ(m_window->level(), 202);
    const struct
    {
        const char *name;
        qint64 state;
    } kEnds[] = { { "stopped", kRecordSessionStateStopped },
        { "completed", kRecordSessionStateCompleted } };
    for (const auto &end : kEnds) {
        SCOPED_TRACE(end.name);
        postRunState(kRecordSessionStateRecording);
        ASSERT_TRUE(pumpUntil([&] { return m_window->level() == 202; }, 5s));
        m_window->setAlphaValue(0);
        ASSERT_FALSE(m_window->isVisible());
        postRunState(end.state);
        EXPECT_TRUE(pumpUntil(
            [&] {
                return m_window->level() == normal && m_window->isVisible()
                    && m_window->alphaValue() == 1 && m_window->windowHandle()->isExposed();
            },
            10s));
        // the desktop still tells it from the other windows
        EXPECT_EQ(serverRole(m_window.get()), "main");
    }
}

TEST_F(MainWindowBehaviour, TheWindowSitsUnderTheRegionAboveTheDesktopsPanel)
{
    ON_PRIVATE_DISPLAY();
    BottomPanel panel(60);
    QScreen *qtScreen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(pumpUntil([&] { return qtScreen->availableGeometry().height() == 1080 - 60; }, 10s))
        << "the window manager did not leave the panel out";
    ASSERT_TRUE(openWindow());
    QZScreenCoordinates::invalidate();
    const X11ScreenPtr screen = X11Screens().read().mainScreen;
    ASSERT_TRUE(screen);
    const ScreenRect window = QZScreenCoordinates::fromWidget(m_window->frameGeometry());
    const struct
    {
        const char *name;
        ScreenRect region; // model coordinates: y up from the bottom
        double expectedY;
    } kCases[] = {
        { "high on the screen: 30 below it", ScreenRect(600, 500, 400, 300),
            500 - window.height() - 30 },
        { "near the bottom: just above the panel", ScreenRect(300, 40, 400, 300), 60 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto region = RecordRegionInfo::init();
        region->setRecordScreen(screen);
        region->setRecordRegion(c.region);
        region->setRegionType(kRecordRegionTypeCustom);
        AppSettings::SetLastRegionInfo(region);
        m_window->updateMainWindowFrameAfterNewRecordRegionDidChange();
        ScreenRect placed;
        EXPECT_TRUE(pumpUntil(
            [&] {
                placed = QZScreenCoordinates::fromWidget(m_window->frameGeometry());
                return std::abs(placed.minY() - c.expectedY) <= 1
                    && std::abs(placed.midX() - c.region.midX()) <= 1;
            },
            5s))
            << "placed at " << placed.minX() << "," << placed.minY();
    }
}

TEST_F(MainWindowBehaviour, ADragOfTheRegionHidesTheWindowUntilItEnds)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    storeRegionOnTheMainScreen();
    // the file list open, as the user left it
    MainRecordConfigView *view = panel();
    ASSERT_TRUE(clickWithXTest(view->btnFileList()));
    ASSERT_TRUE(pumpUntil(
        [&] { return view->fileManagerView()->isOpen() && view->fileListShownHeight() > 0; }, 10s))
        << "the list did not open";

    postDragState(1);
    EXPECT_TRUE(pumpUntil([&] { return !m_window->isVisible(); }, 5s)) << "shown during the drag";
    EXPECT_TRUE(pumpUntil([&] { return view->fileListShownHeight() == 0; }, 5s))
        << "the list stays open over the region being dragged";
    // an unknown state changes nothing
    postDragState(5);
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(m_window->isVisible());
    postDragState(0);
    EXPECT_TRUE(pumpUntil(
        [&] {
            const ScreenRect placed = QZScreenCoordinates::fromWidget(m_window->frameGeometry());
            return m_window->isVisible() && std::abs(placed.midX() - 900) <= 1;
        },
        5s))
        << "not back under the region";
}

TEST_F(MainWindowBehaviour, ADragThatBeginsWhileTheListSlidesOpenClosesIt)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    storeRegionOnTheMainScreen();
    MainRecordConfigView *view = panel();
    ASSERT_FALSE(view->fileManagerView()->isOpen());
    LogCapture log;
    // the drag begins in the half second the list takes to open
    ASSERT_TRUE(clickWithXTest(view->btnFileList()));
    ASSERT_TRUE(pumpUntil([&] { return view->btnFileList()->isChecked(); }, 5s))
        << "the click did not reach the button";
    postDragState(1);
    ASSERT_FALSE(view->fileManagerView()->isOpen()) << "the list opened at once: nothing tested";
    ASSERT_TRUE(
        pumpUntil([&] { return log.contains(QStringLiteral("the file list is open")); }, 10s))
        << log.text();
    EXPECT_TRUE(pumpUntil([&] { return fileListClosed(view); }, 5s))
        << "the list stays open over the region being dragged";
}

TEST_F(MainWindowBehaviour, AStartWhileTheListSlidesOpenAfterARunClosesItAndTheNextEndOpensIt)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    ASSERT_FALSE(view->fileManagerView()->isOpen());
    for (int end = 1; end <= 2; ++end) {
        SCOPED_TRACE(end);
        LogCapture log;
        postRunState(kRecordSessionStateRecording);
        postRunState(kRecordSessionStateCompleted);
        // the end of a run slides the list open; a close (as a new start's) comes meanwhile
        ASSERT_TRUE(pumpUntil([&] { return view->fileManagerView()->isOpen(); }, 5s))
            << "the end of the run did not open the list";
        if (end == 2)
            break;
        postDragState(1);
        ASSERT_FALSE(log.contains(QStringLiteral("the file list is open")))
            << "the list was open before the close: nothing tested";
        ASSERT_TRUE(
            pumpUntil([&] { return log.contains(QStringLiteral("the file list is open")); }, 10s))
            << log.text();
        EXPECT_TRUE(pumpUntil([&] { return fileListClosed(view); }, 5s))
            << "the list stays open after a close asked for while it slid open";
        postDragState(0);
    }
    // the next end opens the list again, all the way
    EXPECT_TRUE(pumpUntil(
        [&] {
            return view->fileManagerView()->isOpen() && view->fileListShownHeight() > 0
                && view->btnFileList()->isChecked();
        },
        10s))
        << "the next run's end did not show the list";
}

// A run's end that comes after a newer run began (the file of a run stopped just before is
// finished while the next one records) leaves the newer run's window and panel as they are.
TEST_F(MainWindowBehaviour, ALateEndOfAReplacedRunLeavesTheCurrentRunAlone)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    RecordManagerFakes::CallLog calls;
    std::shared_ptr<RecordManagerFakes::FakeSession> session;
    manager->setAudioDevicesForTesting(std::make_shared<RecordManagerFakes::FakeAudioDevices>());
    manager->setSessionFactoryForTesting([&](const std::shared_ptr<RecordPresset> &presset) {
        session = std::make_shared<RecordManagerFakes::FakeSession>(presset, calls);
        return session;
    });
    auto presset = RecordPresset::init();
    presset->setType(kRecordActionTypeAudio);
    presset->setIsRecordSystemAudio(false);
    presset->setIsRecordMicrophoneAudio(false);
    presset->setIsRecordCamera(false);
    manager->startRecordWithPresset(presset);
    ASSERT_TRUE(session) << "no run started";
    session->recording = true;
    presset->setState(kRecordSessionStateRecording);
    postRunState(kRecordSessionStateStarted);
    ASSERT_TRUE(pumpUntil([&] { return !view->btnRecordModes()->isEnabled(); }, 5s));
    m_window->setAlphaValue(0); // out of the way of the run, as a start leaves it
    ASSERT_FALSE(m_window->isVisible());

    LogCapture log;
    postRunState(kRecordSessionStateCompleted);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return log.contains(QStringLiteral("the end of a replaced run leaves the panel"))
                && log.contains(QStringLiteral("the end of a replaced run leaves the window"));
        },
        5s))
        << log.text();
    EXPECT_FALSE(view->fileManagerView()->isOpen()) << "the list opened over the current run";
    EXPECT_FALSE(view->btnRecordModes()->isEnabled()) << "the modes can be changed mid-run";
    EXPECT_FALSE(m_window->isVisible()) << "the window came back during the run";

    // the current run's own end still opens the list and brings the window back
    session->recording = false;
    presset->setState(kRecordSessionStateCompleted);
    postRunState(kRecordSessionStateCompleted);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return view->fileManagerView()->isOpen() && view->fileListShownHeight() > 0
                && view->btnRecordModes()->isEnabled() && m_window->isVisible();
        },
        10s))
        << "the run's own end did not open the list";
}

// A start closes the list, also one that opened after the start was asked for.
TEST_F(MainWindowBehaviour, ARunsStartClosesTheListWhateverOpenedIt)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    ASSERT_TRUE(clickWithXTest(view->btnFileList()));
    ASSERT_TRUE(pumpUntil(
        [&] { return view->fileManagerView()->isOpen() && view->fileListShownHeight() > 0; }, 10s))
        << "the list button did not open the list";
    postRunState(kRecordSessionStateStarted);
    EXPECT_TRUE(pumpUntil([&] { return fileListClosed(view); }, 10s))
        << "the list stays open over a run that started";
}

TEST_F(MainWindowBehaviour, TheRegionSelectionHidesTheWindowAndItsCloseBringsItBack)
{
    ON_PRIVATE_DISPLAY();
    RecordWindowsRegistry::setProvider(std::make_shared<RecordRunWindows>());
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    // a region chosen earlier, its frame on the screen
    const X11ScreenPtr screen = X11Screens().read().mainScreen;
    ASSERT_TRUE(screen);
    auto region = RecordRegionInfo::init();
    region->setRecordScreen(screen);
    region->setRecordRegion(ScreenRect(700, 500, 400, 300));
    region->setRegionType(kRecordRegionTypeCustom);
    AppSettings::SetLastRegionInfo(region);
    manager->updateRegionType_region_screen(
        kRecordRegionTypeCustom, region->recordRegion(), screen);
    manager->showOrHiddenRegionAreaWindow(true);
    RecordRegionWindowControl *frame = manager->regionWindow();
    ASSERT_TRUE(frame);
    const auto frameShown = [&] {
        auto *widget = dynamic_cast<QWidget *>(frame);
        return frame->isVisible() && frame->alphaValue() > 0 && widget && widget->windowHandle()
            && widget->windowHandle()->isExposed();
    };
    const auto windowShown
        = [&] { return m_window->isVisible() && m_window->windowHandle()->isExposed(); };
    ASSERT_TRUE(pumpUntil(frameShown, 10s)) << "no region frame";

    // outside a run: the window and the frame leave the screen to the selection and come back
    NotificationCenter::defaultCenter().post(kNotificationScreenshotServiceWillStartName);
    EXPECT_TRUE(pumpUntil([&] { return !m_window->isVisible() && !frame->isVisible(); }, 5s))
        << "the window or the frame stays over the selection";
    NotificationCenter::defaultCenter().post(kNotificationScreenshotServiceDidCloseName);
    EXPECT_TRUE(pumpUntil([&] { return windowShown() && frameShown(); }, 5s))
        << "the window or the frame did not come back";

    // during a run the close brings nothing back: the run's own windows are in their places
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());
    ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording() && windowShown(); }, 20s))
        << "no run started";
    NotificationCenter::defaultCenter().post(kNotificationScreenshotServiceWillStartName);
    ASSERT_TRUE(pumpUntil([&] { return !m_window->isVisible(); }, 5s))
        << "the window stays over the selection during the run";
    NotificationCenter::defaultCenter().post(kNotificationScreenshotServiceDidCloseName);
    EXPECT_FALSE(m_window->isVisible()) << "the close showed the window during the run";
    m_window->hotkeyActionForStartOrStopRecord();
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "the run did not stop";
    EXPECT_TRUE(pumpUntil(windowShown, 10s)) << "not back after the run";
}

TEST_F(MainWindowBehaviour, TheStartHotKeyPressedTwiceStartsOneRun)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    const auto countDownShown = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && dynamic_cast<QZCountDownWindow *>(top))
                return true;
        return false;
    };
    const struct
    {
        const char *name;
        qint64 mode;
        bool countDown;
    } kCases[] = {
        // two presses before the first run says anything
        { "sound only, at once", kRecordActionTypeAudio, false },
        // the second press while the countdown runs: the countdown's start is the only one
        { "the screen, after the countdown", kRecordActionTypeScreen, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QDir(m_folder.path()).removeRecursively();
        QDir().mkpath(m_folder.path());
        AppSettings::SetShowCountDownEnable(c.countDown);
        auto item = QZMenuItem::NewMenuItem();
        item->setTag(c.mode);
        view->actionForSelectRecordMode(item.get());

        m_window->hotkeyActionForStartOrStopRecord();
        if (c.countDown) {
            ASSERT_TRUE(pumpUntil(countDownShown, 10s)) << "no countdown";
        }
        m_window->hotkeyActionForStartOrStopRecord();
        if (c.countDown) {
            EXPECT_TRUE(countDownShown()) << "the second press ended the countdown";
        }
        ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
        const auto run = manager->recordingPresset();
        ASSERT_TRUE(run);
        pumpUntil([] { return false; }, 1s);
        EXPECT_TRUE(manager->isRecording()) << "the second press stopped the run";
        EXPECT_EQ(manager->recordingPresset(), run) << "a second run started";
        // a press now stops it
        m_window->hotkeyActionForStartOrStopRecord();
        ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s))
            << "the run did not stop";
        ASSERT_TRUE(pumpUntil([&] { return view->btnRecordModes()->isEnabled(); }, 20s));
        ASSERT_TRUE(pumpUntil([&] { return m_window->isVisible(); }, 10s));
        EXPECT_FALSE(countDownShown());
        const QStringList files = QDir(m_folder.path()).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(MainWindowBehaviour, MinimisingDuringARunHidesTheWindow)
{
    ON_PRIVATE_DISPLAY();
    RecordWindowsRegistry::setProvider(std::make_shared<RecordRunWindows>());
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());
    const auto miniPanelShown = [&] {
        RecordingMiniPanelControl *mini = manager->recordingMiniPanel();
        return mini && mini->isVisible();
    };
    const struct
    {
        const char *name;
        bool hideMiniPanel; // the setting that keeps the mini panel away too
    } kCases[] = { { "the mini panel takes its place", false }, { "nothing in its place", true } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AppSettings::SetFloatingWindowHiddenWhenMainPanelMinEnable(c.hideMiniPanel);
        ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
        ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
        ASSERT_TRUE(pumpUntil([&] { return m_window->isVisible(); }, 10s));
        EXPECT_FALSE(miniPanelShown()) << "a mini panel beside the window";

        // the title bar's minimise button, pressed where it is drawn
        ASSERT_TRUE(m_window->minButton());
        ASSERT_TRUE(clickWithXTest(m_window->minButton()));
        EXPECT_TRUE(pumpUntil([&] { return !m_window->isVisible(); }, 10s))
            << "the window stays during the run";
        EXPECT_TRUE(m_window->isMiniBarMode());
        EXPECT_FALSE(m_window->isMinimized()) << "minimised to the dock instead of hidden";
        EXPECT_TRUE(manager->isRecording());
        if (c.hideMiniPanel) {
            EXPECT_FALSE(miniPanelShown()) << "the mini panel shows against the setting";
        } else {
            EXPECT_TRUE(pumpUntil(miniPanelShown, 10s)) << "no mini panel";
        }

        m_window->hotkeyActionForStartOrStopRecord();
        ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s));
        EXPECT_TRUE(pumpUntil([&] { return m_window->isVisible(); }, 10s))
            << "not back after the run";
        EXPECT_TRUE(pumpUntil([&] { return !miniPanelShown(); }, 10s)) << "the mini panel stays";
        // the end of a run slides the file list open; the next press waits for it to be in place
        ASSERT_TRUE(pumpUntil(
            [&] {
                return view->btnStartRecord()->isVisible() && view->fileManagerView()->isOpen();
            },
            20s));
    }
}

TEST_F(MainWindowBehaviour, TheVolumeDialogsDeviceMenuOpensWithItsRows)
{
    ON_PRIVATE_DISPLAY();
    const auto services = SoundFeedTest::services();
    ASSERT_EQ(services.failure, "");
    ASSERT_TRUE(openWindow());
    const int outputs = int(AudioPlugInTool::getAllOutputDeviceNames().size());
    ASSERT_GT(outputs, 0);

    // The dialog runs its own loop: a timer plays the user inside it. It presses the speaker
    // list where it is drawn, reads the menu that opens from the screen, then cancels.
    int step = 0;
    int menuRows = 0, menuHeight = 0, lightRows = 0;
    std::set<QWidget *> beforeClick;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step == 3)
            return; // the dialog is closing: nothing of it is touched again
        auto *sub = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
        auto *dialog = sub ? dynamic_cast<QZAudioControlView *>(sub->documentView()) : nullptr;
        if (elapsed.elapsed() > 20000) {
            QZModalSession::stopModal(); // never hang the test
            return;
        }
        if (!dialog || !sub->windowHandle() || !sub->windowHandle()->isExposed())
            return;
        if (step == 0) {
            beforeClick = visibleWindows();
            step = clickWithXTest(dialog->mBtnPopSystemList()) ? 1 : 3;
            return;
        }
        if (step == 1) {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // the menu's own window, new since the press
                auto *menuView = top->isVisible() && !beforeClick.count(top)
                    ? top->findChild<QZMenuView *>()
                    : nullptr;
                if (!menuView || !top->windowHandle() || !top->windowHandle()->isExposed())
                    continue;
                menuRows = int(menuView->menu()->items().size());
                menuHeight = menuView->height();
                // rows with a title drawn in them, read back from the screen
                const QImage shot = shotOf(menuView);
                lightRows = 0;
                for (int row = 0; row < menuRows; ++row) {
                    const QRect r = menuView->menu()->rowRect(row);
                    bool light = false;
                    for (int y = r.top(); y <= r.bottom() && !light; ++y)
                        for (int x = 0; x < shot.width() && !light; ++x)
                            light = QColor(shot.pixel(x, y)).lightness() > 150;
                    lightRows += light;
                }
                if (lightRows < menuRows)
                    return; // not painted yet
                top->hide();
                step = 2;
                return;
            }
            return;
        }
        if (step == 2) {
            step = 3;
            dialog->actionForCancelAudioSet(nullptr);
        }
    });
    user.start();
    panel()->actionForShowVolumeSettingsWindow(nullptr);
    user.stop();
    EXPECT_EQ(step, 3) << "the dialog was not played through";
    EXPECT_EQ(menuRows, outputs);
    EXPECT_GE(menuHeight, outputs * 32) << "the menu is a sliver";
    EXPECT_EQ(lightRows, outputs) << "rows without their titles";
}

TEST_F(MainWindowBehaviour, TheFirstRunsTipLiesOverTheListWithItsRowShowing)
{
    ON_PRIVATE_DISPLAY();
    DefaultsStore::standard().setValue(AppSettingsKeys::kIsFirstRecord, true);
    const auto services = SoundFeedTest::services();
    ASSERT_EQ(services.failure, "");
    // a tone, so that the run writes a file to list
    SoundFeedTest::SoundFeed tone(services.sink, 2);
    tone.setSquare(0.3f, 109);
    std::string error;
    ASSERT_TRUE(tone.start(&error)) << error;
    ASSERT_TRUE(openWindow());
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());

    // while the tip is up: the first row, dimmed beneath its mask, is read back from the screen
    MainFileManagerView *list = view->fileManagerView();
    ASSERT_TRUE(list);
    bool tipSeen = false;
    int rows = 0;
    size_t rowColours = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *tip = list->tipsWindow();
        if (!tip || !tip->windowHandle() || !tip->windowHandle()->isExposed())
            return;
        poll.stop();
        tipSeen = true;
        QZFileManagerTableView *table = list->fileTable();
        rows = table->model()->rowCount();
        if (rows > 0) {
            const QRect cell = table->visualRect(table->model()->index(0, 0));
            const QRect onScreen(table->viewport()->mapToGlobal(cell.topLeft()), cell.size());
            // the row's text and icon show through the mask: more than its one dimmed colour
            pumpUntil(
                [&] {
                    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                    std::set<QRgb> colours;
                    for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
                        for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                            colours.insert(shot.pixel(x, y) & 0xffffff);
                    rowColours = colours.size();
                    return rowColours > 8;
                },
                5s);
        }
        // a press anywhere ends the tip (its run ends once this step has returned); the run is
        // ended here if the press did not end it
        EXPECT_TRUE(clickWithXTest(tip));
        QTimer::singleShot(10s, list, [list] {
            if (list->tipsWindow()) {
                ADD_FAILURE() << "a press did not end the tip";
                QZModalSession::stopModalWithCode(0);
            }
        });
    });
    poll.start();
    ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
    const auto run = manager->recordingPresset();
    ASSERT_TRUE(run);
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo(run->outputFilePath()).size() > 16000; }, 30s));
    m_window->hotkeyActionForStartOrStopRecord();
    ASSERT_TRUE(pumpUntil([&] { return tipSeen && !list->tipsWindow(); }, 30s))
        << "the tip did not come and go";
    tone.stop();
    EXPECT_EQ(rows, 1);
    EXPECT_GT(rowColours, 8u) << "the row beneath the tip is not drawn";
}

TEST_F(MainWindowBehaviour, EachStepOfTheGuideLiesInTheWindowAndItsButtonEndsIt)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow());
    // the guide runs modally: its steps are checked and pressed from a timer while it is up
    const auto shownGuide = []() -> QZShowSelectRecordModelGuideView * {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->windowHandle() || !top->windowHandle()->isExposed())
                continue;
            if (auto *guide = top->findChild<QZShowSelectRecordModelGuideView *>())
                if (guide->isVisible())
                    return guide;
        }
        return nullptr;
    };
    int step = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QZShowSelectRecordModelGuideView *guide = shownGuide();
        if (!guide || guide->isStep2HasShow() != (step == 1))
            return;
        SCOPED_TRACE(step + 1);
        QWidget *button = step == 0 ? guide->IKnowBgView() : guide->IKnowBgView2();
        const QRect drawn(button->mapToGlobal(QPoint(0, 0)), button->size());
        // all of the button shows over the window, none of it cut by the window's edge
        EXPECT_TRUE(m_window->geometry().contains(drawn))
            << "button at " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
            << drawn.height() << ", window bottom " << m_window->geometry().bottom();
        EXPECT_TRUE(guide->window()->geometry().contains(drawn));
        ++step;
        EXPECT_TRUE(clickWithXTest(button));
        if (step == 2)
            poll.stop();
    });
    poll.start();
    // an end for the run should a press not end it
    QTimer::singleShot(20s, [&] {
        if (shownGuide()) {
            ADD_FAILURE() << "the guide is still up after step " << step;
            QZModalSession::stopModal();
        }
    });
    panel()->showRecordModelListGuideView();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(shownGuide(), nullptr);
}
