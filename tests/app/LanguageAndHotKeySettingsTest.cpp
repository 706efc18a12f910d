// The settings' language and shortcut sections as a person meets them, with the real main
// window, its tray menu and the real settings window on an X server of the test's own with a
// window manager: sections reached with their left buttons, the language menu, the shortcut
// recorders and the reset pressed with XTest, and what every open window says read back.

#include "QZToolsKit/Tools/ToolHotKey.h"
#include "app/AppDelegate.h"
#include "app/AppGuideSettings.h"
#include "app/DockMenu.h"
#include "app/HotKeyConflictNotice.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindow.h"
#include "app/MainWindowContent.h"
#include "app/MainWindowTitleBar.h"
#include "files/MainFileManagerView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuView.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZShortcutRecorderControl.h"
#include "platform/DefaultsStore.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/XcbHandles.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordWindowsInterface.h"
#include "settings/QZBasicSettingsView.h"
#include "settings/QZSettingScrollView.h"
#include "settings/QZSettingsManager.h"
#include "settings/QZSettingsView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <functional>
#include <memory>

// Texts in failures as a person reads them.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace std::chrono_literals;
using TestSupport::pumpUntil;
using namespace WindowLayoutCheck;

namespace {

// Observers are found by the text of the name, so these have to equal the names the application
// posts. A difference would show as a PostCounter that stays at 0 and as windows that ignore the
// posts made here.
const QString kLangDidChange = QStringLiteral("notification.lang.appLangDidChange");
const QString kHotkeyDidChange = QStringLiteral("notification.hotkey.hotkeyValueDidChange");
// The same modifier has three spellings in these tests: this mask in a recorder, "cmd" in the
// stored settings and "Super" on screen. "cmd R" is therefore shown as "Super+R".
constexpr quint64 kCmd = QZShortcutRecorderControl::kCommandKeyMask;

// Counts the posts of a notification while it lives.
class PostCounter
{
public:
    explicit PostCounter(const QString &name)
    {
        // The observer is registered under this object's address and the callback writes through
        // it, so a counter has to stay where it was created.
        NotificationCenter::defaultCenter().addObserver(
            this, name, [this](const Notification &) { ++count; });
    }
    // Without the removal the next post would increment the count of a destroyed object.
    ~PostCounter() { NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

// What reached a widget, and which buttons were pressed instead, for a failure's message.
class EventLog : public QObject
{
public:
    explicit EventLog(QWidget *widget)
        : m_widget(widget)
    {
        // A filter on the application object sees the events of other widgets too, which is how a
        // click that landed on the wrong button gets into the log.
        qApp->installEventFilter(this);
    }
    ~EventLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        const auto type = event->type();
        // The pointer clears itself when the widget is destroyed; from then on nothing is logged.
        if (!m_widget)
            return false;
        if (receiver != m_widget) {
            // Records the button's place and size, where the press happened and where the
            // recorder's centre is now, so a failure message shows whether the layout moved
            // between aiming and clicking.
            if (type == QEvent::MouseButtonPress && qobject_cast<QAbstractButton *>(receiver))
                text += QStringLiteral("button \"%1\" at %2,%3 %4x%5 pressed at %6,%7; ")
                            .arg(static_cast<QAbstractButton *>(receiver)->text())
                            .arg(static_cast<QWidget *>(receiver)->mapToGlobal(QPoint(0, 0)).x())
                            .arg(static_cast<QWidget *>(receiver)->mapToGlobal(QPoint(0, 0)).y())
                            .arg(static_cast<QWidget *>(receiver)->width())
                            .arg(static_cast<QWidget *>(receiver)->height())
                            .arg(static_cast<QMouseEvent *>(event)->globalPosition().x())
                            .arg(static_cast<QMouseEvent *>(event)->globalPosition().y())
                    + QStringLiteral("recorder at %1,%2; ")
                          .arg(m_widget->mapToGlobal(m_widget->rect().center()).x())
                          .arg(m_widget->mapToGlobal(m_widget->rect().center()).y());
            // False in every branch: the log only watches, and true would keep the event from its
            // receiver.
            return false;
        }
        // The numbers logged are QEvent::Type values: "mouse 2" is a press and "mouse 3" a
        // release.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
            text += QStringLiteral("mouse %1; ").arg(int(type));
        else if (type == QEvent::FocusIn || type == QEvent::FocusOut)
            text += QStringLiteral("focus %1 reason %2; ")
                        .arg(int(type))
                        .arg(int(static_cast<QFocusEvent *>(event)->reason()));
        else if (type == QEvent::Hide || type == QEvent::Show)
            text += QStringLiteral("shown %1; ").arg(int(type));
        return false;
    }
    QString text;

private:
    QPointer<QWidget> m_widget;
};

// Another X client holding a key combination on the root window, as a desktop does.
class OtherClient
{
public:
    OtherClient()
    {
        // A connection of its own, to the display named in the environment, makes this a separate
        // client for the X server. Key grabs belong to a client, so the application's grab of the
        // same combination is refused while this object lives.
        m_connection.reset(xcb_connect(nullptr, nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    }
    bool hold(xcb_keysym_t keysym, uint16_t modifiers)
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection.get());
        // The list is allocated by the library for the caller to free and ends with a 0 entry, so
        // a leading 0 means that no key produces the keysym.
        std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(
            xcb_key_symbols_get_keycode(symbols, keysym));
        xcb_key_symbols_free(symbols);
        if (!codes || codes.get()[0] == 0)
            return false;
        // The checked request is followed by a wait for the server's answer, so on return the grab
        // is either in force or known to have failed. No error object means success. The grab ends
        // with the connection, that is, with this object.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection.get(),
            xcb_grab_key_checked(m_connection.get(), 1, m_root, modifiers, codes.get()[0],
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }

private:
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = 0;
};

QJsonObject languageTable(const QString &name)
{
    QFile file(QStringLiteral(STILLCAST_TEST_SOURCE_DIR "/resources/lang/%1.json").arg(name));
    // An unreadable file gives an empty table, and englishOnlyTexts() then finds nothing to
    // compare.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The English texts that read otherwise in Chinese: one of them still shown after the switch
// is a text that was not set again.
QSet<QString> englishOnlyTexts()
{
    const QJsonObject english = languageTable(QStringLiteral("English"));
    const QJsonObject chinese = languageTable(QStringLiteral("ChineseSimplified"));
    QSet<QString> texts;
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QString text = it.value().toString();
        const QString other = chinese.value(it.key()).toString();
        // Only a text that differs between the languages can show that it was not set again.
        // "Settings" against "设置" qualifies; a name spelled the same in both would look stale even
        // after a proper switch, so it is left out, as are keys with a leading underscore.
        if (!it.key().startsWith(u'_') && !text.isEmpty() && !other.isEmpty() && other != text)
            texts.insert(text);
    }
    return texts;
}

// What a person can read in the widget and the shown controls inside it, each with its owner.
void collectTexts(const QWidget *top, const QWidget *widget, QStringList &texts)
{
    const QString owner = QString::fromLatin1(widget->metaObject()->className());
    // The owner's class name goes in front of each text so that a failure tells which control
    // still shows it; untranslated() cuts it off again.
    const auto add = [&](const QString &text) {
        if (!text.isEmpty())
            texts << owner + QStringLiteral(": ") + text;
    };
    if (widget->isWindow())
        add(widget->windowTitle());
    add(widget->toolTip());
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        add(label->text());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        add(button->text());
    if (const auto *recorder = dynamic_cast<const QZShortcutRecorderControl *>(widget))
        add(recorder->displayText());
    for (QObject *object : widget->children()) {
        // A child that is a window of its own is skipped, since the caller goes through the open
        // windows one by one. Visibility is judged relative to the top widget, so a control on a
        // hidden page is left out.
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisibleTo(top))
            collectTexts(top, child, texts);
    }
}

void collectMenuTexts(const QMenu *menu, QStringList &texts)
{
    // Unlike collectTexts, this does not ask whether an entry is visible: the menu is read while
    // it is closed.
    for (const QAction *action : menu->actions()) {
        if (!action->text().isEmpty())
            texts << QStringLiteral("tray menu: ") + action->text();
        // Goes down into submenus, whose entries get the same "tray menu: " prefix at every depth.
        if (action->menu())
            collectMenuTexts(action->menu(), texts);
    }
}

// The texts of the list that are English texts of the table with another Chinese text.
QStringList untranslated(const QStringList &texts)
{
    // Static, so the two language files are read and compared once in the process.
    static const QSet<QString> english = englishOnlyTexts();
    QStringList stale;
    for (const QString &entry : texts) {
        // Cuts at the first ": ", so a text that contains one itself stays whole. In "QLabel:
        // Settings" it is found at index 6, and the text starts at 8.
        const QString text = entry.mid(entry.indexOf(QStringLiteral(": ")) + 2);
        // Whole texts are matched; English that is only part of a longer text is not found here.
        if (english.contains(text))
            stale << entry;
    }
    return stale;
}

// Gives every test a fresh settings file and the real windows. A test calls openMainWindow() first
// and then withSettings(), whose steps run while the settings window is modal. showSection(),
// chooseLanguage() and recordWithXTest() are meant for use inside those steps, as they need the
// page that is handed in. They return an AssertionResult, so the caller decides whether a failure
// ends its steps.
class LangHotkeySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(DefaultsStore::standard().filePath());
        // Deleting the file alone would leave the values already loaded in memory; the reload
        // after it drops them.
        DefaultsStore::standard().reload();
        AppSettings::resetRunValuesForTesting();
        // Called for its effect: asking marks the guide as shown, so it does not come up over the
        // windows under test.
        AppGuideSettings::guideVersion1_3_4(); // the guide has its own tests
        AppSettings::IsFirstRecord();
        // The stored language and the one in force are set separately, here and wherever a test
        // switches languages without the menu.
        AppSettings::SetAppLanguage(QStringLiteral("English"));
        CommLang::setCurrentLangName(QStringLiteral("English"));
        // Recordings land in the temporary folder, where a test can count them.
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        // Without sound, countdown or automatic stop, a recording starts and ends on the pressed
        // keys alone.
        AppSettings::SetPlaySoundBeforeRecordEnable(false);
        AppSettings::SetShowCountDownEnable(false);
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAudioRecordEnable(true);
        AppSettings::SetSystemAudioRecordEnable(true);
        AppSettings::SetMicrophoneAudioRecordEanble(false);
        RecordWindowsRegistry::setProvider(nullptr);
        HotKeyConflictNotice::resetForTesting();
    }

    void TearDown() override
    {
        // A test that broke off may have left the settings window open, so it is closed while the
        // main window and the delegate still exist.
        QZSettingsManager::defaultManager().closeVisibleShareWindow();
        // The delegate goes first because it was given a plain pointer to the window.
        m_delegate.reset();
        m_window.reset();
        RecordWindowsRegistry::setProvider(nullptr);
        // The language in force belongs to the process, not to the fixture, and has to be put back
        // for tests that follow.
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }

    // The main window with its tray menu, set up as the start-up does: texts, then hot keys.
    ::testing::AssertionResult openMainWindow()
    {
        m_window = std::make_unique<MainWindow>();
        m_delegate = std::make_unique<AppDelegate>();
        // The window is handed over before awakeFromNib(), so the delegate's set-up already has
        // it.
        m_delegate->setWindow(m_window.get());
        m_delegate->awakeFromNib();
        NotificationCenter::defaultCenter().post(kLangDidChange);
        NotificationCenter::defaultCenter().post(kHotkeyDidChange);
        m_window->move(300, 150);
        m_window->show();
        // An exposed window alone is not enough: the audio device button has to be enabled too
        // before the tests begin to click in the panel.
        if (!pumpUntil(
                [&] {
                    return m_window->windowHandle() && m_window->windowHandle()->isExposed()
                        && panel() && panel()->btnAudioDevice()->isEnabled();
                },
                20s))
            return ::testing::AssertionFailure() << "the main window did not show";
        return waitUntilDrawn(m_window.get());
    }

    MainRecordConfigView *panel() const
    {
        // May be asked while the window is still being built, for instance by the wait in
        // openMainWindow(), and then gives null.
        auto *content = m_window ? m_window->contentView() : nullptr;
        return content ? content->configView() : nullptr;
    }

    // Opens the settings with the title bar's button and runs the steps once the window is
    // shown, inside its modal run; the steps end it (OK) or a failure does.
    void withSettings(const std::function<void(QZBasicSettingsView *)> &steps)
    {
        QZSettingsManager &manager = QZSettingsManager::defaultManager();
        bool ran = false;
        // The click that opens the settings leads into a modal run, which keeps control until the
        // window closes. A timer keeps firing in that nested event loop and can run the steps from
        // inside it.
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QZSubWindow *window = manager.settingsWindow();
            // All of it must hold in the same tick: the window exists, is on screen and its modal
            // run has begun. Steps started sooner could try to close the window before there is a
            // run to end.
            if (ran || !window || !window->windowHandle() || !window->windowHandle()->isExposed()
                || !QZModalSession::hasModalWindow())
                return;
            // Set before the steps run, because they spin the event loop themselves and another
            // tick would otherwise start them a second time.
            ran = true;
            watcher.stop();
            auto *page = manager.settingsView()
                ? dynamic_cast<QZBasicSettingsView *>(manager.settingsView()->basicSettingView())
                : nullptr;
            if (!page)
                ADD_FAILURE() << "no basic page";
            else if (waitUntilDrawn(window))
                steps(page);
            // The steps may already have closed the window. An ASSERT inside them only leaves
            // their lambda, so this point is reached after a failure as well.
            if (manager.settingsView() && manager.settingsWindow()->isVisible()) {
                // After a failure the view's OK action is called directly, without relying on the
                // mouse, so that the modal run ends. After success the real button is clicked and
                // its click becomes part of the test.
                if (::testing::Test::HasFailure())
                    manager.settingsView()->actionForOK();
                else
                    EXPECT_TRUE(clickWithXTest(manager.settingsView()->btnSave()));
            }
        });
        watcher.start();
        ASSERT_TRUE(clickWithXTest(m_window->titleBar()->settingsButton()));
        // Waits for both halves: the steps have started and no modal run is left. Checking only
        // for the missing run would succeed at once, before the window has opened.
        ASSERT_TRUE(pumpUntil([&] { return ran && !QZModalSession::hasModalWindow(); }, 60s))
            << "the settings window did not open and close";
    }

    // Brings a section into view with its left button, as a person does, and waits until the
    // stepped scroll has come to its end.
    static ::testing::AssertionResult showSection(
        QZBasicSettingsView *page, QZHoverButton *leftButton, QWidget *section, QWidget *control)
    {
        // the press is seen first: the column may already be where the section's scroll ends
        bool pressed = false;
        // The flag it sets is a local variable, so the connection is cut again before any return
        // below.
        const auto connection = QObject::connect(
            leftButton, &QAbstractButton::clicked, [&pressed] { pressed = true; });
        const auto clicked = clickWithXTest(leftButton);
        // XTest input comes back through the X server as an ordinary event, so the click is
        // handled some time after the call has returned.
        const bool seen = clicked && pumpUntil([&] { return pressed; }, 10s);
        QObject::disconnect(connection);
        // The click's own failure is passed on first, as its message is more exact than the one
        // for a press that was not seen.
        if (!clicked)
            return clicked;
        if (!seen)
            return ::testing::AssertionFailure() << "the section's button took no click";
        QWidget *viewport = page->scrollView()->viewport();
        QScrollBar *bar = page->scrollView()->verticalScrollBar();
        const bool shown = pumpUntil(
            [&] {
                // layouts waiting to be applied (a new language's titles) still move the control
                QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // The section's offset within the scrolled content is the scroll position that
                // would put it at the top of the viewport.
                const int top = section->mapTo(page->settingContentView(), QPoint(0, 0)).y();
                const QRect inViewport(control->mapTo(viewport, QPoint(0, 0)), control->size());
                const QPoint centre = control->mapToGlobal(control->rect().center());
                // Asks which widget lies under the control's centre, so that the next click
                // reaches the control and not something covering it.
                QWidget *under = QApplication::widgetAt(centre);
                // A section near the end cannot reach the top, so the target is capped. With a
                // maximum of 600, a section at 300 ends at 300 and one at 900 ends at 600. The
                // control must also lie entirely inside the viewport.
                return bar->value() == std::min(top, bar->maximum())
                    && viewport->rect().contains(inViewport)
                    && (under == control || control->isAncestorOf(under));
            },
            10s);
        if (!shown)
            return ::testing::AssertionFailure() << "the section did not scroll into view";
        return ::testing::AssertionSuccess();
    }

    // Opens the language menu from its button and chooses the language's row with XTest.
    static ::testing::AssertionResult chooseLanguage(
        QZBasicSettingsView *page, const QString &langName)
    {
        if (auto result
            = showSection(page, page->mBtnLeftLang, page->mLangSettingView, page->mBtnPopLang);
            !result)
            return result;
        // The menu is a window of its own and is recognised as the one that was not there before,
        // so this list has to be taken ahead of the click.
        const auto before = visibleWindows();
        if (auto result = clickWithXTest(page->mBtnPopLang); !result)
            return result;
        QWidget *window = waitForNewWindow(before);
        // The menu may be destroyed when it closes; this pointer then turns null, which the wait
        // below counts as closed.
        QPointer<QZMenuView> view = window ? window->findChild<QZMenuView *>() : nullptr;
        if (!view)
            return ::testing::AssertionFailure() << "the language menu did not open";
        // Created ahead of the click on the row, so the post that the choice causes cannot be
        // missed.
        PostCounter posts(kLangDidChange);
        const auto items = view->menu()->items();
        for (int row = 0; row < items.size(); ++row) {
            // Rows are told apart by their identifier, the language's internal name, since the
            // visible title is the display name.
            if (items[row]->itemIdentifier() != langName)
                continue;
            if (auto result = waitUntilDrawn(window); !result)
                return result;
            // The row's rectangle is relative to the menu view, and XTest needs a position on the
            // screen.
            const QPoint centre = view->mapToGlobal(view->menu()->rowRect(row).center());
            if (auto result = clickAtWithXTest(centre); !result)
                return result;
            // Both have to happen, in either order: the menu has closed and the change has been
            // posted.
            if (!pumpUntil([&] { return (!view || !view->isVisible()) && posts.count > 0; }, 10s))
                return ::testing::AssertionFailure() << "the menu stayed open or told nothing";
            // views that hop to the main queue to set their texts have done so before a task
            // queued after the post runs
            bool drained = false;
            DispatchQueue::main().async([&drained] { drained = true; });
            if (!pumpUntil([&] { return drained; }, 10s))
                return ::testing::AssertionFailure() << "the main queue did not come round";
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no row for " << langName.toStdString();
    }

    // Records a shortcut in the recorder with XTest: a click, then the keys.
    static ::testing::AssertionResult recordWithXTest(
        QZBasicSettingsView *page, QZShortcutRecorderControl *recorder, const QString &keys)
    {
        if (auto result
            = showSection(page, page->mBtnLeftHotkey, page->mHotkeySettingView, recorder);
            !result)
            return result;
        // Installed after the scrolling, so the log begins with the click on the recorder and
        // holds nothing from the section's button.
        EventLog events(recorder);
        if (auto result = clickWithXTest(recorder); !result)
            return result;
        // The keys may be sent only once the recorder is waiting for them; sent sooner, they would
        // go to whatever has the focus.
        if (!pumpUntil([&] { return recorder->isRecording(); }, 10s))
            return ::testing::AssertionFailure()
                << "the recorder does not wait for keys: " << events.text.toStdString();
        if (auto result = keyWithXTest(keys); !result)
            return result;
        // The end of recording means that the keys were dealt with, not that they were accepted. A
        // refused shortcut and a cleared one return success too, so the tests read the display
        // text and the stored value.
        if (!pumpUntil([&] { return !recorder->isRecording(); }, 10s))
            return ::testing::AssertionFailure() << "the recorder took no keys";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<MainWindow> m_window;
    // Declared after the window and so destroyed before it, the same order that TearDown keeps.
    std::unique_ptr<AppDelegate> m_delegate;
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

TEST_F(LangHotkeySettings, AShortcutRecordedInTheSettingsStartsARecordingAtOnce)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openMainWindow());
    // Stands in for a row of the mode menu: the panel's action gets an item whose tag is the audio
    // mode.
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    panel()->actionForSelectRecordMode(sound.get());
    PostCounter posts(kHotkeyDidChange);
    withSettings([&](QZBasicSettingsView *page) {
        QZShortcutRecorderControl *recorder = page->mShortcutControlStartOrStopRecord;
        EXPECT_EQ(recorder->displayText(), QStringLiteral("Super+R")); // the default, "cmd R"
        ASSERT_TRUE(recordWithXTest(page, recorder, QStringLiteral("super+shift+j")));
        // The modifiers appear in a fixed order, not in the order typed: super+shift+j is shown as
        // "Shift+Super+J" and stored as "shift cmd j".
        EXPECT_EQ(recorder->displayText(), QStringLiteral("Shift+Super+J"));
        EXPECT_EQ(AppSettings::GetHotkeyStartOrStopRecord(), QStringLiteral("shift cmd j"));
        EXPECT_EQ(posts.count, 1);
    });
    // An ASSERT inside the steps leaves only the lambda, so the test has to stop here itself
    // before it relies on the new shortcut.
    ASSERT_FALSE(HasFailure());

    // the new keys start a run and stop it; the old ones are free again
    RecordManager *manager = m_window->recordManager();
    // The probe can get the old default, which shows that the application let go of it when the
    // new keys were stored.
    EXPECT_EQ(ToolHotKey::probeShortcut(QStringLiteral("cmd R")), X11HotKeys::GrabStatus::Grabbed);
    ASSERT_TRUE(keyWithXTest(QStringLiteral("super+shift+j")));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
    // The same combination toggles, so the stop is sent only after the recording is known to be
    // running.
    ASSERT_TRUE(keyWithXTest(QStringLiteral("super+shift+j")));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "the run did not stop";
    // The mode button is enabled again once the panel is ready for another run; the files are
    // counted after that, and one run must have left exactly one.
    ASSERT_TRUE(pumpUntil([&] { return panel()->btnRecordModes()->isEnabled(); }, 20s));
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(LangHotkeySettings, AShortcutAnotherProgramHoldsIsToldInTheRecorderAndTheOldOneStays)
{
    ON_PRIVATE_DISPLAY();
    OtherClient other;
    // Modifier mask 4 is where Super usually sits. The grab is made before the main window opens,
    // so the combination is taken from the start.
    ASSERT_TRUE(other.hold(XK_k, XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL));
    ASSERT_TRUE(openMainWindow());
    PostCounter posts(kHotkeyDidChange);
    withSettings([&](QZBasicSettingsView *page) {
        QZShortcutRecorderControl *recorder = page->mShortcutControlPausedOrResumeRecord;
        // Succeeds although the keys are refused, because the helper waits only for the recorder
        // to finish.
        ASSERT_TRUE(recordWithXTest(page, recorder, QStringLiteral("ctrl+super+k")));
        EXPECT_EQ(
            recorder->displayText(), QStringLiteral("Ctrl+Super+K is used by another program"));
        // Only the display shows the message: the recorder's key and modifiers, the stored "cmd d"
        // and the number of posts are all as before.
        EXPECT_EQ(recorder->keyValue(), QStringLiteral("d"));
        EXPECT_EQ(recorder->modifierFlags(), kCmd);
        EXPECT_EQ(AppSettings::GetHotkeyPausedOrResumeRecord(), QStringLiteral("cmd d"));
        EXPECT_EQ(posts.count, 0);
        // The refusal is much longer than a shortcut, so the layout is examined while it is on
        // screen.
        EXPECT_EQ(layoutFaultsOf(page->mHotkeySettingView), std::vector<std::string> {});

        // the next try is free and taken
        ASSERT_TRUE(recordWithXTest(page, recorder, QStringLiteral("ctrl+super+l")));
        EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Super+L"));
        EXPECT_EQ(AppSettings::GetHotkeyPausedOrResumeRecord(), QStringLiteral("ctrl cmd l"));
        // One post for two tries: the refused one told nobody.
        EXPECT_EQ(posts.count, 1);
    });
    // The accepted shortcut is more than stored; the application also holds its key grab.
    EXPECT_EQ(ToolHotKey::grabStatusWithUserDefineName(QStringLiteral("hotkey.pauseResumeRecord")),
        X11HotKeys::GrabStatus::Grabbed);
}

TEST_F(LangHotkeySettings, TheLanguageChosenSwitchesTheTextsOfEveryOpenWindow)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openMainWindow());
    // Collects afresh on each call, so the same lambda serves before and after the switch. The
    // tray menu is added by hand, since it is not open and would not be among the visible windows.
    const auto everyText = [&] {
        QStringList texts;
        for (QWidget *window : visibleWindows())
            collectTexts(window, window, texts);
        collectMenuTexts(m_delegate->dockMenu()->menu(), texts);
        return texts;
    };
    // the file list open too, as a person may have it
    ASSERT_TRUE(clickWithXTest(panel()->btnFileList()));
    ASSERT_TRUE(pumpUntil(
        [&] { return panel()->fileManagerView() && panel()->fileManagerView()->isOpen(); }, 10s))
        << "the file list did not open";
    PostCounter posts(kLangDidChange);
    withSettings([&](QZBasicSettingsView *page) {
        // Proves that the method works before its empty result is trusted: if the collector read
        // nothing, the check after the switch would pass for no reason.
        ASSERT_TRUE(untranslated(everyText()).size() > 5) << "the check reads no texts";
        EXPECT_EQ(page->mBtnPopLang->title(), QStringLiteral("English"));

        ASSERT_TRUE(chooseLanguage(page, QStringLiteral("ChineseSimplified")));
        EXPECT_EQ(posts.count, 1);
        EXPECT_EQ(AppSettings::AppLanguage(), QStringLiteral("ChineseSimplified"));
        EXPECT_EQ(CommLang::currentLangName(), QStringLiteral("ChineseSimplified"));
        EXPECT_EQ(page->mBtnPopLang->title(),
            CommLang::GetAppLangInfoWithLangName(QStringLiteral("ChineseSimplified"))
                ->langDisplayName());
        // Empty means that no collected text is still one of the English texts that have a
        // different Chinese one; the offending entries would appear here with their owners.
        EXPECT_EQ(untranslated(everyText()), QStringList {});
        // a few by name: the main window, its tray menu, this window and this page
        EXPECT_EQ(m_window->titleBar()->settingsButton()->title(), QString::fromUtf8("设置"));
        EXPECT_EQ(QZSettingsManager::defaultManager().settingsWindow()->titleValue(),
            QString::fromUtf8("设置"));
        EXPECT_EQ(page->mLabelStartOrStopRecord->text(),
            CommLang::GetAppLang(QStringLiteral("HotkeyRecStartStop")));
        const QStringList tray = [&] {
            QStringList texts;
            collectMenuTexts(m_delegate->dockMenu()->menu(), texts);
            return texts;
        }();
        // The entry is compared with its prefix because collectMenuTexts puts "tray menu: " before
        // every text.
        EXPECT_TRUE(tray.contains(
            QStringLiteral("tray menu: ") + CommLang::GetAppLang(QStringLiteral("Record"))))
            << tray.join(u'\n').toStdString();
        saveShot(QStringLiteral("ChineseSimplified"), QStringLiteral("settings-language"));

        // the language in force, chosen again: stored and told again
        ASSERT_TRUE(chooseLanguage(page, QStringLiteral("ChineseSimplified")));
        // Choosing the language already in force is not swallowed: the count goes from 1 to 2
        // although nothing visible changes.
        EXPECT_EQ(posts.count, 2);
        EXPECT_EQ(AppSettings::AppLanguage(), QStringLiteral("ChineseSimplified"));

        // and back
        ASSERT_TRUE(chooseLanguage(page, QStringLiteral("English")));
        EXPECT_EQ(posts.count, 3);
        EXPECT_EQ(m_window->titleBar()->settingsButton()->title(), QStringLiteral("Settings"));
        EXPECT_EQ(page->mBtnPopLang->title(), QStringLiteral("English"));
    });
}

TEST_F(LangHotkeySettings, TheResetStoresTheFirstLanguageAndTheFourShortcuts)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openMainWindow());
    withSettings([&](QZBasicSettingsView *page) {
        // Moves the language and one shortcut away from their first values, so the reset has
        // something to undo.
        ASSERT_TRUE(chooseLanguage(page, QStringLiteral("ChineseSimplified")));
        ASSERT_TRUE(recordWithXTest(
            page, page->mShortcutControlCustomRecordArea, QStringLiteral("alt+F3")));
        ASSERT_EQ(AppSettings::GetHotkeyCustomRecordArea(), QStringLiteral("alt F3"));
        // Kept to show that the button's title is the same before and after the reset.
        const QString chineseName = page->mBtnPopLang->title();

        // Both counters start after the preparation above, so they count only what the reset
        // posts.
        PostCounter langPosts(kLangDidChange);
        PostCounter hotkeyPosts(kHotkeyDidChange);
        ASSERT_TRUE(clickWithXTest(QZSettingsManager::defaultManager().settingsView()->btnReset()));
        // The click is handled later, and the shortcut post is the sign that the reset has got
        // that far.
        ASSERT_TRUE(pumpUntil([&] { return hotkeyPosts.count > 0; }, 10s));

        // 1: the language of the page's set-up is stored; what is shown stays
        EXPECT_EQ(AppSettings::AppLanguage(), QStringLiteral("English"));
        EXPECT_EQ(page->mBtnPopLang->title(), chineseName);
        // The stored language and the one in force part here: the settings say English while the
        // windows go on in Chinese, and no language post is made.
        EXPECT_EQ(CommLang::currentLangName(), QStringLiteral("ChineseSimplified"));
        EXPECT_EQ(langPosts.count, 0);
        // 2: the four shortcuts, in lower case, shown with the Super key
        const struct
        {
            const char *name;
            QZShortcutRecorderControl *recorder;
            QString stored;
            const char *key;
        } kRows[] = {
            { "custom area", page->mShortcutControlCustomRecordArea,
                AppSettings::GetHotkeyCustomRecordArea(), "P" },
            { "start or stop", page->mShortcutControlStartOrStopRecord,
                AppSettings::GetHotkeyStartOrStopRecord(), "R" },
            { "pause or resume", page->mShortcutControlPausedOrResumeRecord,
                AppSettings::GetHotkeyPausedOrResumeRecord(), "D" },
            { "drawing board", page->mShortcutControlShowOrHidenDrawBoard,
                AppSettings::GetHotkeyShowOrHiddenDrawboard(), "E" },
        };
        for (const auto &row : kRows) {
            SCOPED_TRACE(row.name);
            // The stored form has a lower-case key and the recorder an upper-case one: for "P" the
            // setting is "cmd p", the recorder's key is "P" and the display reads "Super+P".
            EXPECT_EQ(row.stored, QStringLiteral("cmd ") + QString::fromLatin1(row.key).toLower());
            EXPECT_EQ(row.recorder->keyValue(), QString::fromLatin1(row.key));
            EXPECT_EQ(row.recorder->modifierFlags(), kCmd);
            EXPECT_EQ(row.recorder->displayText(), QStringLiteral("Super+") + row.key);
        }
        // 3: told once, and the main window holds the start key again
        EXPECT_EQ(hotkeyPosts.count, 1);
        EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName(QStringLiteral("hotkey.startRecord"))
                      ->hotKeyName(),
            QStringLiteral("cmd r"));
    });
}

TEST_F(LangHotkeySettings, ShortcutsWithoutAKeyOrSharedByTwoActionsNeverCrash)
{
    ON_PRIVATE_DISPLAY();
    // stored by hand or by an older version
    AppSettings::SetHotkeyCustomRecordAreaValue(QStringLiteral("cmd"));
    // Splitting at the space leaves an empty last word, so there is a modifier but no key. The
    // values are stored before the main window opens, so the start-up meets them as well as the
    // settings page.
    AppSettings::SetHotkeyShowOrHiddenDrawboardValue(QStringLiteral("cmd "));
    ASSERT_TRUE(openMainWindow());
    PostCounter posts(kHotkeyDidChange);
    withSettings([&](QZBasicSettingsView *page) {
        // the last word is the key, as stored
        EXPECT_EQ(page->mShortcutControlCustomRecordArea->keyValue(), QStringLiteral("cmd"));
        // "cmd" is the only word and is taken as the key, which leaves nothing in front of it to
        // count as a modifier.
        EXPECT_EQ(page->mShortcutControlCustomRecordArea->modifierFlags(), 0u);
        // no key at all: the prompt
        EXPECT_EQ(page->mShortcutControlShowOrHidenDrawBoard->displayText(),
            CommLang::GetAppLang(QStringLiteral("HotkeyClickToSetShortcut")));

        // the start key recorded for pause as well: stored as it is, for both
        ASSERT_TRUE(recordWithXTest(
            page, page->mShortcutControlPausedOrResumeRecord, QStringLiteral("super+r")));
        EXPECT_EQ(AppSettings::GetHotkeyPausedOrResumeRecord(), QStringLiteral("cmd r"));
        // The same keys are stored in two spellings, "cmd r" from the recorder and "cmd R" from
        // the default; recording one does not rewrite the other.
        EXPECT_EQ(AppSettings::GetHotkeyStartOrStopRecord(), QStringLiteral("cmd R"));
        EXPECT_EQ(posts.count, 1);
        // no alert blames another program for the shared key: the check is queued on the main
        // queue by the post, so a task queued after it runs once the check is done
        bool checked = false;
        DispatchQueue::main().async([&checked] { checked = true; });
        const auto alertShown = [] {
            // The settings window is modal too, so a modal window alone proves nothing; an alert
            // is recognised by the view the window holds.
            auto *modal = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
            return modal && dynamic_cast<QZAlertView *>(modal->documentView());
        };
        // Ends at the first of the two, because an alert would start a modal run of its own and
        // might keep the queued task from being reached.
        ASSERT_TRUE(pumpUntil([&] { return checked || alertShown(); }, 10s));
        EXPECT_FALSE(alertShown()) << "an alert came up";

        // the same keys again: told again
        ASSERT_TRUE(recordWithXTest(
            page, page->mShortcutControlPausedOrResumeRecord, QStringLiteral("super+r")));
        EXPECT_EQ(posts.count, 2);
        // cleared: the stored shortcut stays and nothing is told
        ASSERT_TRUE(recordWithXTest(
            page, page->mShortcutControlPausedOrResumeRecord, QStringLiteral("BackSpace")));
        EXPECT_EQ(page->mShortcutControlPausedOrResumeRecord->displayText(),
            CommLang::GetAppLang(QStringLiteral("HotkeyClickToSetShortcut")));
        // The emptied recorder and the setting differ from here on: the display asks for a
        // shortcut while "cmd r" stays stored.
        EXPECT_EQ(AppSettings::GetHotkeyPausedOrResumeRecord(), QStringLiteral("cmd r"));
        EXPECT_EQ(posts.count, 2);
    });
    // the start key still works and the pause key shares it
    EXPECT_EQ(ToolHotKey::grabStatusWithUserDefineName(QStringLiteral("hotkey.startRecord")),
        X11HotKeys::GrabStatus::Grabbed);
    // HeldHere sets a combination this program already holds for another action apart from one
    // that belongs to another client, which is why no alert was due.
    EXPECT_EQ(ToolHotKey::grabStatusWithUserDefineName(QStringLiteral("hotkey.pauseResumeRecord")),
        X11HotKeys::GrabStatus::HeldHere);
}

TEST_F(LangHotkeySettings, BothSectionsFitInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openMainWindow());
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        // Done without the menu, in three parts: the stored language, the language in force and
        // the post that makes the open windows set their texts again.
        AppSettings::SetAppLanguage(language);
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        NotificationCenter::defaultCenter().post(kLangDidChange);
        withSettings([&](QZBasicSettingsView *page) {
            EXPECT_EQ(page->mLabelCustomRecordArea->text(),
                CommLang::GetAppLang(QStringLiteral("HotkeyRecCustomRegion")));
            EXPECT_EQ(page->mBtnPopLang->title(),
                CommLang::GetAppLangInfoWithLangName(language)->langDisplayName());
            // Scrolls until the drawing board recorder is fully visible, as the click below needs
            // it under the pointer.
            ASSERT_TRUE(showSection(page, page->mBtnLeftHotkey, page->mHotkeySettingView,
                page->mShortcutControlShowOrHidenDrawBoard));
            // Joined into one text, so a failure prints the faults themselves; no faults give an
            // empty text.
            EXPECT_EQ(joined(layoutFaultsOf(page->mLangSettingView)), "");
            EXPECT_EQ(joined(layoutFaultsOf(page->mHotkeySettingView)), "");
            // while a recorder waits for keys its prompt fits too
            ASSERT_TRUE(clickWithXTest(page->mShortcutControlShowOrHidenDrawBoard));
            // The prompt changes only when the click has come back from the X server, so the state
            // is awaited before the text is read.
            ASSERT_TRUE(pumpUntil(
                [&] { return page->mShortcutControlShowOrHidenDrawBoard->isRecording(); }));
            EXPECT_EQ(page->mShortcutControlShowOrHidenDrawBoard->displayText(),
                CommLang::GetAppLang(QStringLiteral("HotkeyTypeShortcut")));
            saveShot(language, QStringLiteral("settings-shortcuts"));
            // Ends the recording without a new shortcut, so the recorder no longer waits for keys
            // when the window is closed and the next language starts.
            ASSERT_TRUE(keyWithXTest(QStringLiteral("Escape")));
            ASSERT_TRUE(pumpUntil(
                [&] { return !page->mShortcutControlShowOrHidenDrawBoard->isRecording(); }));
        });
    }
}
