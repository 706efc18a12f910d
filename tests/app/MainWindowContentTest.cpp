// The main window's content view and its title bar, in a window of the test's own that answers
// the bar's calls as the main window does and records them.
#include "app/MainWindowContent.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindowTitleBar.h"
#include "foundation/AppSettings.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuView.h"
#include "libs/QZCustomUI/QZMenuWindow.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "recording/QZInstallAudioDeviceAlertView.h"
#include "tests/libs/QZCommonUtils/LoopbackHttpServer.h"
#include "tests/support/ServerProcessSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the view itself paints, on a transparent ground, without its children.
QImage paintedAlone(QWidget *view)
{
    // An alpha channel keeps unpainted pixels apart from painted ones, so a test can read a corner
    // the view cuts away as alpha 0.
    QImage image(view->size(), QImage::Format_ARGB32);
    // The memory of a new QImage holds arbitrary values. Without this fill, the alpha of a pixel
    // the view leaves alone would be random and the corner checks would mean nothing.
    image.fill(Qt::transparent);
    // The empty RenderFlags replace the default ones, which would draw the window background and
    // the children too. Either could cover the corners that the tests expect to be empty.
    view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The main window as the bar sees it: a custom window that answers the bar's calls.
class RecordingWindow : public QZCustomWindow, public MainWindowTitleBarTarget
{
public:
    // The names of the calls in the order they came. A test clears the list before each press and
    // then compares all of it, so a second call or a call to the wrong handler fails as well as a
    // missing one.
    QStringList calls;

    void actionForExitApp(QObject *) override { calls << QStringLiteral("actionForExitApp"); }
    void actionForMiniaturize(QObject *) override
    {
        calls << QStringLiteral("actionForMiniaturize");
    }
    void actionForShowTutorial(QObject *) override
    {
        calls << QStringLiteral("actionForShowTutorial");
    }
    void actionForShowSupport(QObject *) override
    {
        calls << QStringLiteral("actionForShowSupport");
    }
    void actionForShowForum(QObject *) override { calls << QStringLiteral("actionForShowForum"); }
    void actionForFeedback(QObject *) override { calls << QStringLiteral("actionForFeedback"); }
    void actionForCheckUpdate(QObject *) override
    {
        calls << QStringLiteral("actionForCheckUpdate");
    }
    void actionForShowAboutWindow(QObject *) override
    {
        calls << QStringLiteral("actionForShowAboutWindow");
    }
};

// The application-information record with or without a forum for one test.
class AppInfoScope
{
public:
    // The pages as a web home would give them (empty: none set, the default).
    explicit AppInfoScope(const QString &forum, bool pages = true)
    {
        // Starts from the record AppSettings gives and changes the three links alone before
        // installing it, so the other fields keep their usual values.
        auto info = AppSettings::getCommAppInfo();
        info->setUrlForum(forum);
        // The tutorial and support links are set or emptied together by one flag, while the forum
        // link is chosen apart from them. The help menu's items can thus be tested in both groups.
        info->setUrlFAQ(
            pages ? QStringLiteral("https://pages.example.test/en/tutorial/") : QString());
        info->setUrlSupport(
            pages ? QStringLiteral("https://pages.example.test/en/support/") : QString());
        QZCommonUtils::setAppInfo(info);
    }
    // Being a destructor, this also runs when an ASSERT leaves the test early, so a forum link set
    // for one case does not reach the next test.
    ~AppInfoScope() { QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo()); }
};

// The interface language for one test; English again afterwards.
class LanguageScope
{
public:
    explicit LanguageScope(const QString &language) { switchTo(language); }
    // Goes to English whatever the language was before the scope, because the other tests in this
    // file compare against the English texts.
    ~LanguageScope() { switchTo(QStringLiteral("English")); }
    static void switchTo(const QString &language)
    {
        // The name must be set before the notification is posted: listeners look their texts up
        // when they hear of the change, and in the other order they would fetch the old language
        // again.
        CommLang::setCurrentLangName(language);
        NotificationCenter::defaultCenter().post(QZLangBinding::kNotificationAppLangDidChange);
    }
};

// Gives nullptr both for a missing menu and for a menu without a window, so a caller needs one
// check before it clicks in the view.
QZMenuView *shownMenuView(const std::shared_ptr<QZMenu> &menu)
{
    auto *window = menu ? static_cast<QZMenuWindow *>(menu->menuWindow()) : nullptr;
    return window ? window->view() : nullptr;
}

// Clicks the middle of a menu row, taking the row's rectangle from the menu and using it in the
// view's coordinates. The pointer first goes to the view's corner, so that the next move is a real
// change of position and the view sees the pointer arrive on the row before the press.
void clickRow(QZMenuView *view, int row)
{
    const QPoint centre = view->menu()->rowRect(row).center();
    QTest::mouseMove(view, QPoint(1, 1));
    QTest::mouseMove(view, centre);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre);
}

// Sets up a bar in a recording window of 780 by 300 for each test. The bar is loaded with the
// window as its argument and is not deleted here; the window is a member, so every test starts
// with an empty list of calls and fresh buttons.
class MainWindowTitleBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(780, 300);
        bar = MainWindowTitleBar::LoadFromNib(&window);
        ASSERT_NE(bar, nullptr);
        // The bar takes the window's width but keeps the height it was loaded with. This comes
        // before initCustom, so the set-up works on the final size.
        bar->setGeometry(0, 0, window.width(), bar->height());
        bar->initCustom();
        window.show();
        // The tests press buttons and compare positions on the screen, which needs a window that
        // is really shown; a window that does not appear ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Opens the help menu with a press, notes its items and closes it again, so that it can be
    // called once per case. Separators appear as "-", which makes their place part of the
    // comparison. If no menu opens the list stays empty and the caller's comparison fails.
    QStringList helpMenuIdentifiers()
    {
        QTest::mouseClick(bar->helpButton(), Qt::LeftButton);
        QStringList identifiers;
        if (const auto menu = bar->shownHelpMenu()) {
            for (const auto &item : menu->items())
                identifiers << (item->kind() == QZMenuItem::Kind::Separator
                        ? QStringLiteral("-")
                        : item->itemIdentifier());
            menu->closeMenu();
        }
        return identifiers;
    }

    RecordingWindow window;
    MainWindowTitleBar *bar = nullptr;
};

TEST_F(MainWindowTitleBarTest, WindowButtonsAreTheWindowsAndCallIt)
{
    // The buttons are asked of the window, while their container and the count at the end are
    // asked of the bar. The test so ties both to the same two buttons.
    QZWinButton *close = window.closeButton();
    QZWinButton *minimize = window.minButton();
    ASSERT_NE(close, nullptr);
    ASSERT_NE(minimize, nullptr);
    EXPECT_EQ(close->kind(), QZWinButton::Kind::Close);
    EXPECT_EQ(minimize->kind(), QZWinButton::Kind::Minimize);
    // side by side, 6 apart, in a container 14 from the left and centred in the bar
    QWidget *container = bar->windowButtonsView();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->x(), 14);
    // Whole-number division, so an odd remainder rounds down: a bar 25 higher than the container
    // puts it at 12, not 12.5.
    EXPECT_EQ(container->y(), (bar->height() - container->height()) / 2);
    EXPECT_EQ(minimize->x(), close->x() + close->width() + 6);
    // The container has no margin of its own: with two buttons 14 wide it would be 14 + 6 + 14 =
    // 34 wide.
    EXPECT_EQ(container->width(), close->width() + 6 + minimize->width());

    const struct
    {
        QZWinButton *button;
        const char *call;
    } kCases[] = {
        { close, "actionForExitApp" },
        { minimize, "actionForMiniaturize" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.call);
        // Emptied for each button, as the comparison below is with a list of exactly one name.
        window.calls.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(window.calls, QStringList { QString::fromLatin1(c.call) });
    }

    // a second set-up installs nothing twice
    bar->initCustom();
    // The same pointer as before the second initCustom: the button was kept, not replaced by
    // another.
    EXPECT_EQ(window.closeButton(), close);
    // Counted over all descendants, since findChildren searches the whole tree and the buttons sit
    // in the container rather than directly in the bar. A second pair would give 4.
    int windowButtons = 0;
    for (QObject *child : bar->findChildren<QObject *>())
        windowButtons += dynamic_cast<QZWinButton *>(child) ? 1 : 0;
    EXPECT_EQ(windowButtons, 2);
}

TEST_F(MainWindowTitleBarTest, PointerOverTheWindowButtonsShowsTheirHoverLook)
{
    QWidget *container = bar->windowButtonsView();
    ASSERT_NE(container, nullptr);
    // The event is built by hand instead of moving the pointer, with the same point given in the
    // container's, the window's and the screen's coordinates. Because sendEvent delivers it at
    // once, the looks can be read on the next lines without waiting.
    QEnterEvent enter(QPointF(2, 2), container->mapTo(&window, QPointF(2, 2)),
        container->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(container, &enter);
    // The pointer is over the container, not over one of the buttons, yet both must change: the
    // hover state belongs to the window and the two buttons follow it together.
    EXPECT_TRUE(window.isWinBtnHover());
    EXPECT_EQ(window.closeButton()->look(), QZWinButton::Look::Hover);
    EXPECT_EQ(window.minButton()->look(), QZWinButton::Look::Hover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(container, &leave);
    EXPECT_FALSE(window.isWinBtnHover());
    EXPECT_EQ(window.closeButton()->look(), QZWinButton::Look::Normal);
}

TEST_F(MainWindowTitleBarTest, HelpMenuOffersPagesOnlyWithTheirLinks)
{
    // Without any link four entries remain, separator included. The pages add Tutorial and
    // RegisterTechnicalSupport at the top, and a forum adds its item between these and Feedback.
    const struct
    {
        const char *forum;
        bool pages; // a web home is set
        QStringList identifiers;
    } kCases[] = {
        { "", false, { "Feedback", "-", "Updates", "About" } },
        { "", true,
            { "Tutorial", "RegisterTechnicalSupport", "Feedback", "-", "Updates", "About" } },
        { "https://forum.example.org/", true,
            { "Tutorial", "RegisterTechnicalSupport", "Forum", "Feedback", "-", "Updates",
                "About" } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.forum) + (c.pages ? " with pages" : " without pages"));
        // Made inside the loop, so the record is put back before the next case. The menu is opened
        // after the links are set and must show the links of the moment, though the bar itself was
        // set up earlier.
        const AppInfoScope info(QString::fromLatin1(c.forum), c.pages);
        EXPECT_EQ(helpMenuIdentifiers(), c.identifiers);
    }
}

TEST_F(MainWindowTitleBarTest, HelpMenuItemsCallTheMainWindow)
{
    // Both pages and forum are set because the rows below count on the full menu. Without the
    // forum, Feedback would move up from row 3 to row 2 and the wrong item would be clicked.
    const AppInfoScope info(QStringLiteral("https://forum.example.org/"));
    // Row 4 is missing as it is the separator, which has no call. The title is the key the item's
    // text is looked up by.
    const struct
    {
        int row;
        const char *title;
        const char *call;
    } kCases[] = {
        { 0, "Tutorial", "actionForShowTutorial" },
        { 1, "RegisterTechnicalSupport", "actionForShowSupport" },
        { 2, "Forum", "actionForShowForum" },
        { 3, "Feedback", "actionForFeedback" },
        { 5, "Updates", "actionForCheckUpdate" },
        { 6, "About", "actionForShowAboutWindow" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.call);
        window.calls.clear();
        QTest::mouseClick(bar->helpButton(), Qt::LeftButton);
        // The menu is held here while its item is clicked, so it can still be closed at the end of
        // the pass even if the bar has let go of it.
        const auto menu = bar->shownHelpMenu();
        QZMenuView *view = shownMenuView(menu);
        ASSERT_NE(view, nullptr);
        const auto item = menu->items().at(c.row);
        EXPECT_EQ(item->title(), CommLang::GetAppLang(QString::fromLatin1(c.title)));
        EXPECT_EQ(item->titleColor(), QColor(221, 221, 221));
        EXPECT_EQ(item->titleHoverColor(), QColor(61, 208, 238));
        // Compares two truths rather than testing one: for row 6 the icon must be null, and for
        // each other row it must not be.
        EXPECT_EQ(item->icon().isNull(), c.row == 6) << "only About has no icon";
        clickRow(view, c.row);
        // The call may come only after the click has returned, so events are run until one is
        // recorded. The list is then compared in full.
        EXPECT_TRUE(TestSupport::pumpUntil([&] { return !window.calls.isEmpty(); }));
        EXPECT_EQ(window.calls, QStringList { QString::fromLatin1(c.call) });
        menu->closeMenu();
    }
}

TEST_F(MainWindowTitleBarTest, HelpMenuHangsBelowTheHelpButtonAlignedRight)
{
    QTest::mouseClick(bar->helpButton(), Qt::LeftButton);
    const auto menu = bar->shownHelpMenu();
    ASSERT_TRUE(menu && menu->menuWindow());
    EXPECT_TRUE(menu->menuWindow()->isVisible());
    EXPECT_EQ(menu->radius(), 4);
    EXPECT_EQ(menu->backgroundColor(), QColor(41, 41, 41));
    EXPECT_EQ(menu->xOffsetBetweenIconTitle(), 10);
    const QRect button(bar->helpButton()->mapToGlobal(QPoint(0, 0)), bar->helpButton()->size());
    const QRect shown = menu->menuWindow()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below and 4 for the gap. A button at y 10 with height 20 has its bottom at 29, and the menu
    // then starts at 34.
    EXPECT_EQ(shown.top(), button.bottom() + 1 + 4);
    EXPECT_EQ(shown.right(), button.right());
    menu->closeMenu();
}

TEST_F(MainWindowTitleBarTest, ButtonTitlesFollowTheLanguage)
{
    // Reads the titles anew at each call, so the same lambda serves before, during and after the
    // language change.
    const auto titles = [this] {
        return QStringList { bar->accountButton()->title(), bar->helpButton()->title(),
            bar->settingsButton()->title() };
    };
    EXPECT_EQ(titles(),
        (QStringList { CommLang::GetAppLang(QStringLiteral("Login")),
            CommLang::GetAppLang(QStringLiteral("Help")),
            CommLang::GetAppLang(QStringLiteral("Settings")) }));
    // Copied while the interface is English; the copy is what the titles must differ from in
    // Chinese and return to afterwards.
    const QStringList english = titles();
    {
        const LanguageScope chinese(QStringLiteral("ChineseSimplified"));
        const QStringList translated { CommLang::GetAppLang(QStringLiteral("Login")),
            CommLang::GetAppLang(QStringLiteral("Help")),
            CommLang::GetAppLang(QStringLiteral("Settings")) };
        // If both tables held the same texts, the next check would pass even with titles that
        // never change, so the test stops here in that case.
        ASSERT_NE(translated, english) << "the Chinese table translates these texts";
        EXPECT_EQ(titles(), translated);
    }
    // The scope has ended by now, and its destructor has switched back to English and told the
    // bar, without a further initCustom.
    EXPECT_EQ(titles(), english);
    // the tools button has no action of its own: not offered
    EXPECT_FALSE(bar->settingsButton()->isHidden());
    EXPECT_TRUE(bar->toolsButton()->isHidden());
    EXPECT_FALSE(bar->accountButton()->isHidden());
    EXPECT_FALSE(bar->helpButton()->isHidden());
}

TEST_F(MainWindowTitleBarTest, AccountButtonFollowsTheSignIn)
{
    // the account's server speaks TLS only
    const QString certificates = TestSupport::folderOfTest(QStringLiteral("certificates"));
    ASSERT_TRUE(TestSupport::makeCertificates(certificates));
    // One fixed answer, enough for a sign-in: the state and the account's data. The certificate
    // passed along makes the server speak TLS.
    LoopbackHttpServer server(
        LoopbackHttpServer::jsonReply(
            R"({"state": 1, "data": {"uid": "u7", "email": "bo@example.com", "nickname": "Bo", "token": "t-91"}})"),
        certificates + QStringLiteral("/server.pem"));
    // The client is pointed at the authority that signed the test's certificate, and then at the
    // loopback server. Both must be stored before signIn, or the request would fail or go
    // elsewhere.
    DefaultsStore::standard().setValue(
        QStringLiteral("uploadKit.tls.caFile"), certificates + QStringLiteral("/ca.pem"));
    DefaultsStore::standard().setValue(
        QStringLiteral("commonUtils.server.vistaro"), server.address(QStringLiteral("/")));
    ASSERT_FALSE(CommPassport::isLogged());
    EXPECT_EQ(bar->accountButton()->title(), CommLang::GetAppLang(QStringLiteral("Login")));

    // The callback notes the end of the request and ignores its error; whether the sign-in worked
    // is decided by isLogged below.
    bool done = false;
    CommPassport::signIn(QStringLiteral("bo@example.com"), QStringLiteral("pw"),
        [&done](const PlatformError &) { done = true; });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return done; }));
    ASSERT_TRUE(CommPassport::isLogged());
    // The title may follow the sign-in a little later than the callback, so it is waited for
    // instead of read once.
    EXPECT_TRUE(TestSupport::pumpUntil([&] {
        return bar->accountButton()->title() == CommLang::GetAppLang(QStringLiteral("Account"));
    }));
    {
        // a language change keeps the signed-in title
        const LanguageScope chinese(QStringLiteral("ChineseSimplified"));
        // The bar must look up the text that fits the sign-in state again, not fall back to the
        // Login title it was first given.
        EXPECT_EQ(bar->accountButton()->title(), CommLang::GetAppLang(QStringLiteral("Account")));
    }

    CommPassport::signOut();
    EXPECT_TRUE(TestSupport::pumpUntil([&] {
        return bar->accountButton()->title() == CommLang::GetAppLang(QStringLiteral("Login"));
    }));
    // The server ends with this test, so its address is taken out of the store that the process
    // shares.
    DefaultsStore::standard().removeValue(QStringLiteral("commonUtils.server.vistaro"));
}

TEST_F(MainWindowTitleBarTest, ClearingCachesRemovesEveryStoredEntryAndSaysSo)
{
    DefaultsStore &store = DefaultsStore::standard();
    // Two entries of different kinds, a string and a number, under unrelated keys: clearing must
    // go by what is stored and not by a list of known names.
    store.setValue(QStringLiteral("userdefault.guide.1_3_4"), QStringLiteral("0"));
    store.setValue(QStringLiteral("test.clearCaches.number"), 7);
    // Puts the entries on disk first. Otherwise the reload at the end would find an empty file
    // even if clearing had changed the memory alone.
    ASSERT_TRUE(store.synchronize());
    ASSERT_FALSE(store.keys().isEmpty());

    QStringList buttons;
    std::optional<QString> text;
    // The message box keeps actionForClearCaches from returning until it is answered. A timer
    // still fires inside the box's own event loop, so it can read the box and press its button.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &text, &buttons] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            text = box->text();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            // Stopped before the click, so that no further tick handles the same box again. The
            // timer is deleted later because this lambda is running from its signal.
            timer->stop();
            timer->deleteLater();
            box->buttons().value(0)->click();
            return;
        }
    });
    timer->start();
    bar->actionForClearCaches(nullptr);

    // The text stays unset when no box was seen, which tells a missing message from an empty one.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("清除缓存成功！重启软件生效"));
    EXPECT_EQ(buttons, QStringList { QStringLiteral("OK") });
    EXPECT_TRUE(store.keys().isEmpty());
    // and so on disk
    store.reload();
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(MainWindowTitleBarTest, SoundDeviceActionShowsTheInstallSheetOnTheWindow)
{
    bar->actionForTestAudioDeviceInstall(nullptr);
    // A QPointer turns null when its widget is destroyed. That lets the last wait check that the
    // sheet is gone for good after Cancel, and not merely hidden.
    QPointer<QZSubWindow> sheet;
    ASSERT_TRUE(TestSupport::pumpUntil([&] {
        // Looks through all widgets, not just the top-level ones, so the sheet is found whether or
        // not it is a window of its own.
        for (QWidget *widget : QApplication::allWidgets())
            if (auto *candidate = dynamic_cast<QZSubWindow *>(widget);
                candidate && candidate->isVisible())
                sheet = candidate;
        return !sheet.isNull();
    }));
    auto *view = dynamic_cast<QZInstallAudioDeviceAlertView *>(sheet->documentView());
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return sheet.isNull(); }));
}

TEST_F(MainWindowTitleBarTest, DrawsARoundedTopAndABlackBottomLine)
{
    const QImage image = paintedAlone(bar);
    const int w = image.width();
    const int h = image.height();
    // A point inside the bar, away from the edges: at 780 wide it is x = 260, at half the height.
    EXPECT_EQ(QColor(image.pixel(w / 3, h / 2)), QColor(51, 51, 51));
    EXPECT_EQ(QColor(image.pixel(w / 2, h - 1)), QColor(Qt::black));
    // the corners are cut away
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(w - 1, 0)), 0);
    // Just inside the left edge and above the black line the bar's colour is solid: the rounding
    // is at the top and the lower corners stay square.
    EXPECT_EQ(QColor(image.pixel(1, h - 3)), QColor(51, 51, 51));
}

// A plain custom window suffices here, as no bar calls are checked. SetUp does not call
// initCustom, so a test begins without a panel and can look at the state before it.
class MainWindowContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(780, 260);
        content = MainWindowContent::LoadFromNib(&window);
        ASSERT_NE(content, nullptr);
        content->setGeometry(window.rect());
        window.show();
    }

    QZCustomWindow window;
    MainWindowContent *content = nullptr;
};

TEST_F(MainWindowContentTest, DrawsTheBodyWithRoundedLowerCorners)
{
    const QImage image = paintedAlone(content);
    const int w = image.width();
    const int h = image.height();
    EXPECT_EQ(QColor(image.pixel(w / 2, h / 2)), QColor(34, 34, 34));
    // square where it meets the title bar, round below
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(34, 34, 34));
    EXPECT_EQ(QColor(image.pixel(w - 1, 0)), QColor(34, 34, 34));
    EXPECT_EQ(qAlpha(image.pixel(0, h - 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(w - 1, h - 1)), 0);
}

TEST_F(MainWindowContentTest, HoldsOnePanelSizedToItsBounds)
{
    EXPECT_EQ(content->configView(), nullptr);
    content->initCustom();
    MainRecordConfigView *panel = content->configView();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), content);
    EXPECT_EQ(panel->geometry(), content->rect());
    content->initCustom();
    EXPECT_EQ(content->configView(), panel);
    int panels = 0;
    // Looks at direct children, which is where the panel belongs; a second initCustom that added
    // another panel would make this 2.
    for (QObject *child : content->children())
        panels += dynamic_cast<MainRecordConfigView *>(child) ? 1 : 0;
    EXPECT_EQ(panels, 1);
    // without a panel nothing is passed on, and nothing breaks
    MainWindowContent bare;
    // This view has had no initCustom, so it has no panel. Each of the three calls must return
    // quietly in that state.
    bare.showContextWithType(1);
    bare.showFileManagerView(true);
    bare.updateScheduleTask_countDownLeft(QStringLiteral("task"), 5);
}

TEST_F(MainWindowContentTest, SwitchesThePanelsContextAsAsked)
{
    content->initCustom();
    MainRecordConfigView *panel = content->configView();
    ASSERT_NE(panel, nullptr);
    // isHidden tells whether the part itself was hidden, whatever its parents do, so the answer
    // depends on the panel's context and not on what is on screen.
    const auto idle = [panel] {
        return !panel->unRecordingBottomBarView()->isHidden()
            && panel->recordingBottomBarView()->isHidden() && !panel->startRecordView()->isHidden()
            && panel->audioOnlyRecordingInfoView()->isHidden();
    };
    const auto recording = [panel] {
        return !panel->recordingBottomBarView()->isHidden()
            && panel->unRecordingBottomBarView()->isHidden() && !panel->btnScreenshot()->isHidden();
    };
    // The screenshot button sets the two run layouts apart: it must be hidden here and shown in a
    // screen recording.
    const auto audioOnly = [panel] {
        return !panel->audioOnlyRecordingInfoView()->isHidden()
            && !panel->recordingView()->isHidden() && panel->startRecordView()->isHidden()
            && panel->btnScreenshot()->isHidden();
    };
    const struct
    {
        const char *call;
        qint64 before; // the context the panel is put in first
        std::function<void()> switchIt;
        std::function<bool()> shows;
    } kCases[] = {
        { "showContextWithType(0)", 1, [this] { content->showContextWithType(0); }, idle },
        { "showContextWithType(1)", 0, [this] { content->showContextWithType(1); }, recording },
        { "showContextWithType(2)", 0, [this] { content->showContextWithType(2); }, audioOnly },
        { "showNormalContentView", 2, [this] { content->showNormalContentView(); }, idle },
        { "showScreenRecordContentViewWithPresset", 0,
            [this] { content->showScreenRecordContentViewWithPresset(nullptr); }, recording },
        { "showAudioOnlyRecordContentViewWithPresset", 0,
            [this] { content->showAudioOnlyRecordContentViewWithPresset(nullptr); }, audioOnly },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.call);
        // The panel is put in another context directly, past the content view. The ASSERT then
        // proves that the wanted layout is not there yet, so that the check after the switch can
        // only pass because of the switch.
        panel->showContextWithType(c.before);
        ASSERT_FALSE(c.shows());
        c.switchIt();
        EXPECT_TRUE(c.shows());
    }
}

} // namespace
