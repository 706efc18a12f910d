// The advanced settings page as a person meets it, on an X server of the test's own with a window
// manager and a sound server of the test's own: its tab, section buttons, check boxes, device
// menus, sound-settings link and the reset pressed with XTest; what they wrote read back from the
// store and from the sound server.
#include "settings/QZAdvancedSettingsView.h"
#include "settings/QZSettingsManager.h"
#include "settings/QZSettingsView.h"

#include "QZToolsKit/Tools/UserDefaults.h"
#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuView.h"
#include "libs/QZCustomUI/QZMenuWindow.h"
#include "libs/QZCustomUI/QZUnderlinedButton.h"
#include "platform/NotificationCenter.h"
#include "platform/X11WindowStack.h"
#include "settings/MouseClickCustomColorButton.h"
#include "settings/MouseClickMultImageButton.h"
#include "settings/QZSettingScrollView.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/X11Screens.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSession.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/SoundFeed.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/settings/SettingsWindowRun.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

// The settings window is opened, found and closed through this one shared manager. A view pointer
// taken from it is good only while that window lives, so the code asks again wherever the window
// may have closed in between.
QZSettingsManager &manager()
{
    return QZSettingsManager::defaultManager();
}

// Waits up to ten seconds for the tool and gives back its output without the trailing newline, so
// an answer can be compared with a bare device name. On failure the test is marked failed and an
// empty string comes back; the caller goes on, since nothing here stops it.
QString pactl(const QStringList &arguments)
{
    QProcess tool;
    // The server is named outright from the variable that the macro below sets before the child
    // run starts, so the loaded modules and changed defaults land on the test's own sound server.
    tool.start(QStringLiteral("pactl"),
        QStringList { QStringLiteral("-s"), qEnvironmentVariable("PULSE_SERVER") } + arguments);
    // A tool that could not be started ends here too, as the wait then answers false. The exit
    // code is looked at second because it means something only once the process has finished.
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        // The failure is a non-fatal one: the fatal gtest macros return without a value and so
        // cannot stand in a function that returns a string.
        ADD_FAILURE() << "pactl " << arguments.join(u' ').toStdString()
                      << " failed: " << tool.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs the test again with an X server and a sound server of its own.
#define ON_PRIVATE_DISPLAY_AND_SOUND()                                                             \
    if (!TestSupport::inPrivateDisplayChild()) {                                                   \
        TestSupport::PrivatePulseServer sound;                                                     \
        ASSERT_TRUE(sound.start());                                                                \
        TestSupport::PrivateXServer server;                                                        \
        TestSupport::PrivateXServer::Options options;                                              \
        options.windowManager = true;                                                              \
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));                        \
        qputenv("PULSE_SERVER", sound.address().toUtf8());                                         \
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display())) << sound.log();        \
        return;                                                                                    \
    }

// A test first moves itself onto its own display and sound server, then hands its steps to
// runOnAdvancedPage, which opens the window, runs them and closes it. The two static helpers
// answer an AssertionResult instead of asserting, so that the calling step can stop itself with
// ASSERT_TRUE and show the reason.
class AdvancedPage : public ::testing::Test
{
protected:
    // Runs after a test that stopped at a failed assertion as well, and also in the outer process,
    // where the macro has returned without opening a window. Both calls therefore have to work
    // with no settings window there.
    void TearDown() override
    {
        manager().closeVisibleShareWindow();
        // The language test ends on ChineseSimplified, and others read titles; the language is put
        // back here so that a test that stops halfway restores it as well.
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }

    // Runs the settings window modally over a parent window, turns to the advanced page with
    // its tab and runs the steps there. Answers the run's code.
    int runOnAdvancedPage(
        const std::function<void(QZSettingsView *, QZAdvancedSettingsView *)> &steps)
    {
        // The steps run from inside the modal run, so this call returns only when the window has
        // been closed. The code it answers is what the tests compare with 1 after the OK at the
        // end.
        return runSettingsWindowOver(QRect(100, 80, 1000, 700), [&](QZSubWindow *window) {
            QZSettingsView *view = manager().settingsView();
            // The cast gives null if the frame holds another kind of page. That is asserted
            // further down, inside the inner lambda, so that the window is still closed
            // afterwards.
            auto *page = dynamic_cast<QZAdvancedSettingsView *>(view->advancedSettingView());
            // A failed ASSERT returns from the function it stands in. This lambda, called on the
            // spot, keeps that return to itself, so the OK below still runs; without it a failed
            // step would leave the modal window open and the run would not come back.
            [&] {
                ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(window));
                // XTest moves the real pointer and presses whatever window lies on top at that
                // point, so a press before the window is raised could land on another one.
                ASSERT_TRUE(pumpUntil([&] { return isRaisedOverAll(window); }, 10s))
                    << "the settings window stays under another window";
                ASSERT_NE(page, nullptr) << "the frame holds the advanced page";
                ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(view->btnAdvanced()));
                // Two waits are needed: the press is handled later by the event loop, so "not
                // fading" is true both before the fade and after it. Seeing the fade begin first
                // makes the second wait mean that the page change is over.
                ASSERT_TRUE(pumpUntil([&] { return view->isFading(); }, 10s));
                ASSERT_TRUE(pumpUntil([&] { return !view->isFading(); }, 10s));
                ASSERT_TRUE(view->isInPageArea(page));
                ASSERT_FALSE(view->isInPageArea(view->basicSettingView()));
                steps(view, page);
            }();
            // Asked for again rather than using the pointer from above, because the steps may have
            // closed the window and the view with it.
            if (manager().settingsView())
                manager().settingsView()->actionForOK();
        });
    }

    // Presses the section's left button and waits until its scroll is over.
    static ::testing::AssertionResult turnTo(QZAdvancedSettingsView *page, QZHoverButton *button)
    {
        // The press goes through the X server, so a true answer here says nothing yet about the
        // page; the wait that follows tells when the page has acted on it.
        if (auto pressed = WindowLayoutCheck::clickWithXTest(button); !pressed)
            return pressed;
        if (!pumpUntil(
                [&] {
                    // The chosen item alone could change while the column still moves, and the
                    // scroll flag alone is also false before the press is handled. The knob lying
                    // exactly on the button shows that its own move has ended too. For a section
                    // that is already current, all three can hold from the start.
                    return page->lastShowItem() == button && !page->isScrollByLeftKnob()
                        && page->leftKnobView()->geometry() == button->geometry();
                },
                10s))
            return ::testing::AssertionFailure() << "the section's scroll did not end";
        return ::testing::AssertionSuccess();
    }

    // Presses the pop-up button; in the menu it shows, the row titled so is pressed. The menu's
    // rows are given back.
    static ::testing::AssertionResult chooseFromMenu(QZAdvancedSettingsView *page,
        QZHoverButton *button, const QString &title, QStringList *titles)
    {
        // Holding the old menu by a shared pointer keeps it alive during the wait, so a new menu
        // cannot be given the same address and be taken for the old one. It is null before the
        // first menu.
        const std::shared_ptr<QZMenu> before = page->lastPoppedMenu();
        if (auto pressed = WindowLayoutCheck::clickWithXTest(button); !pressed)
            return pressed;
        if (!pumpUntil(
                [&] {
                    // The menu object may be there before its window is; both are needed, as the
                    // window is used straight after.
                    return page->lastPoppedMenu() != before && page->lastPoppedMenu()->menuWindow();
                },
                10s))
            return ::testing::AssertionFailure() << "no menu came";
        std::shared_ptr<QZMenu> menu = page->lastPoppedMenu();
        auto *window = static_cast<QZMenuWindow *>(menu->menuWindow());
        if (auto drawn = WindowLayoutCheck::waitUntilDrawn(window); !drawn)
            return drawn;
        // Stays -1 if no title matches. The loop does not stop at a match, because the caller
        // wants the whole list of rows; with rows A, B, A and the title A, the last match wins and
        // row is 2. Titles are appended, so the caller hands in an empty list.
        int row = -1;
        const auto items = menu->items();
        for (int i = 0; i < items.size(); ++i) {
            titles->append(items[i]->title());
            if (items[i]->title() == title)
                row = i;
        }
        if (row < 0)
            return ::testing::AssertionFailure() << "no row " << title.toStdString();
        // Choosing a row may hide the window or delete it. The guarded pointer turns null on
        // deletion, so the wait below can ask about the window without touching freed memory, and
        // takes either outcome as closed.
        QPointer<QWidget> shown(window);
        // The row's rectangle is in the coordinates of the menu's view, while XTest needs a point
        // on the screen.
        const QPoint centre = window->view()->mapToGlobal(menu->rowRect(row).center());
        if (auto pressed = WindowLayoutCheck::clickAtWithXTest(centre); !pressed)
            return pressed;
        if (!pumpUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10s))
            return ::testing::AssertionFailure() << "the menu stayed open";
        return ::testing::AssertionSuccess();
    }
};

// Holds the latest change only, with a count beside it: two posts for one choice would leave the
// same name and flag behind, and the count is what tells them apart.
struct DeviceChange
{
    QString name;
    bool isSystem = false;
    int posts = 0;
};

// Records the audio-device changes posted while it lives.
class DeviceChangeWatch
{
public:
    // Counting starts at zero with each new watch, so a watch made just before a press sees what
    // that press causes and not earlier changes.
    DeviceChangeWatch()
    {
        NotificationCenter::defaultCenter().addObserver(
            this, kNotificationRecordAudioDeviceDidChange, [this](const Notification &n) {
                const QVariantMap info = n.object.toMap();
                last.name = info.value(kAudioDeviceChangeInfoNameKey).toString();
                last.isSystem = info.value(kAudioDeviceChangeInfoIsSystemKey).toBool();
                ++last.posts;
            });
    }
    // The registered callback writes into this object, so it has to be taken off before the object
    // goes; a later post would otherwise write into dead memory.
    ~DeviceChangeWatch() { NotificationCenter::defaultCenter().removeObserver(this); }
    DeviceChange last;
};

} // namespace

// The page opens on the mouse section, so the presses begin with audio and come to mouse last;
// that way each press has to bring a real change of section. The second pass drives the scroll bar
// directly and checks the way back, from the column to the knob.
TEST_F(AdvancedPage, SectionButtonsScrollToTheirSectionsAndTheKnobFollowsAScroll)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    const int code = runOnAdvancedPage([this](QZSettingsView *, QZAdvancedSettingsView *page) {
        EXPECT_EQ(page->lastShowItem(), page->btnLeftMouse()) << "opens on the mouse section";
        const struct
        {
            QZHoverButton *button;
            QWidget *section;
        } kSections[] = {
            { page->btnLeftAudio(), page->audioSettingView() },
            { page->btnLeftRecord(), page->recordSettingView() },
            { page->btnLeftVideo(), page->videoSettingView() },
            { page->btnLeftMouse(), page->mouseSettingView() },
        };
        // The bar's value is the content position at the top of the visible part, so it can be
        // compared directly with a section's y in the column.
        QScrollBar *bar = page->scrollView()->verticalScrollBar();
        for (const auto &s : kSections) {
            SCOPED_TRACE(s.button->title().toStdString());
            ASSERT_TRUE(turnTo(page, s.button));
            pumpUntil([&] { return bar->value() == s.section->y(); }, 10s);
            EXPECT_EQ(bar->value(), s.section->y()) << "the section's top at the top";
            EXPECT_TRUE(s.button->isChecked());
        }
        // a scroll of the column's own moves the knob to the section at the top
        for (const auto &s : kSections) {
            SCOPED_TRACE(s.button->title().toStdString());
            // Half way down a section is a place where that section still covers the top of the
            // view: with y 400 and height 300 the bar goes to 550. There is no wait afterwards, so
            // the current item has to change while setValue is still running.
            bar->setValue(s.section->y() + s.section->height() / 2);
            EXPECT_EQ(page->lastShowItem(), s.button);
        }
    });
    EXPECT_EQ(code, 1);
}

// Goes through the boxes from the press to the stored key, starting from an empty store. The last
// part presses a box that has no key and shows that the store file keeps the same bytes.
TEST_F(AdvancedPage, EachCheckBoxPressedWritesItsKey)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    const int code = runOnAdvancedPage([this](QZSettingsView *, QZAdvancedSettingsView *page) {
        const struct
        {
            QZCheckHoverButton *box;
            QZHoverButton *section;
            const char *key;
            // What is read while the key is absent is not the same as what a reset writes: the
            // start sound reads false here, but the reset test expects it to be true.
            bool stored; // what the store answers before the press
        } kBoxes[] = {
            { page->cbtnShowMouse(), page->btnLeftMouse(), "userdefault.record.recordMouseEnable",
                true },
            { page->cbtnRecordMouseClick(), page->btnLeftMouse(),
                "userdefault.settings.boolShowMouseClickAnimation", false },
            { page->cbtnShowCountdownBeforeRecord(), page->btnLeftRecord(),
                "userdefault.record.showCountDownEnable", true },
            { page->cbtnPlayStartRecordSound(), page->btnLeftRecord(),
                "userdefault.record.playSoundBeforeRecordEnable", false },
            { page->cbtnShowRecordAreaSquare(), page->btnLeftRecord(),
                "userdefault.record.showRecordAreaWhenRecordingEnable", true },
            { page->cbtnAutoRecordWhenAppLaunch(), page->btnLeftRecord(),
                "userdefault.record.autoRecordWhenAppLaunchEnable", false },
        };
        for (const auto &b : kBoxes) {
            SCOPED_TRACE(b.key);
            const QString key = QLatin1String(b.key);
            ASSERT_TRUE(turnTo(page, b.section));
            EXPECT_EQ(b.box->state(), b.stored ? 1 : 0) << "opens as stored";
            // The invalid QVariant given as the fallback tells an absent key from a stored false.
            // Opening the page must therefore write nothing on its own.
            EXPECT_FALSE(UserDefaultGetObject(key, QVariant()).isValid()) << "never written";
            // Two presses, one each way: a box stored as true is expected to give false and then
            // true. Both values are seen in the store, and the box ends as it began.
            for (const bool expected : { !b.stored, b.stored }) {
                ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(b.box));
                // The key is read right after the box's state turns, with no further wait, so the
                // write must be done by the time the new state can be seen.
                ASSERT_TRUE(pumpUntil([&] { return b.box->state() == (expected ? 1 : 0); }, 10s));
                const QVariant written = UserDefaultGetObject(key, QVariant());
                ASSERT_TRUE(written.isValid());
                EXPECT_EQ(written.toBool(), expected);
            }
        }
        // the fill-mouse-area box has no setting
        ASSERT_TRUE(turnTo(page, page->btnLeftMouse()));
        // The whole file is kept, not one key, so a write under any name would show. It is read
        // after the turn to the mouse section, so that only the press lies between the two
        // readings.
        const QByteArray file = [] {
            QFile stored(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/Stillcast/defaults.cbor"));
            return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
        }();
        ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(page->cbtnFillMouseArea()));
        // The condition is never true, so this simply runs the event loop for 200 ms. There is no
        // change to wait for; a wrong write is given time to happen.
        pumpUntil([] { return false; }, 200ms);
        QFile stored(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Stillcast/defaults.cbor"));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), file) << "the store is unchanged";
    });
    EXPECT_EQ(code, 1);
}

TEST_F(AdvancedPage, ClickColourSwatchesStoreTheChosenColour)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    const int code = runOnAdvancedPage([this](QZSettingsView *, QZAdvancedSettingsView *page) {
        MouseClickMultImageButton *const swatches[]
            = { page->btnRedMouseClick(), page->btnBlueMouseClick(), page->btnYellowMouseClick(),
                  page->btnUserDefineMouseClick() };
        // Red is marked although the swatches are off: being chosen and being enabled are
        // separate, and the choice is shown even while it cannot be changed.
        EXPECT_TRUE(page->btnRedMouseClick()->isSelected()) << "the stored red";
        for (auto *swatch : swatches)
            EXPECT_FALSE(swatch->isEnabled()) << "off while the click rings are";
        // The swatches follow the click-ring box, which is off in a fresh store. One press turns
        // them on, and a press on a swatch before that would do nothing.
        ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(page->cbtnRecordMouseClick()));
        ASSERT_TRUE(pumpUntil([&] { return swatches[0]->isEnabled(); }, 10s));

        const struct
        {
            MouseClickMultImageButton *swatch;
            QString id;
            QColor color;
        } kChoices[] = {
            { page->btnBlueMouseClick(), kMouseClickColorBlueId, MouseClickEntity::blueColor() },
            { page->btnYellowMouseClick(), kMouseClickColorYellowId,
                MouseClickEntity::yellowColor() },
            { page->btnRedMouseClick(), kMouseClickColorRedId, MouseClickEntity::redColor() },
        };
        // Red comes last because it is already chosen at the start; beginning with blue makes the
        // first press a real change. The user's own swatch is not pressed, only checked to stay
        // unchosen.
        for (const auto &c : kChoices) {
            SCOPED_TRACE(c.id.toStdString());
            ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(c.swatch));
            ASSERT_TRUE(pumpUntil([&] { return c.swatch->isSelected(); }, 10s));
            // Compares all four swatches, so the one chosen before must have let go: after yellow,
            // blue has to be unselected again.
            for (auto *other : swatches)
                EXPECT_EQ(other->isSelected(), other == c.swatch);
            const auto stored = AppSettings::MouseClickColorEntity();
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->identifier(), c.id);
            EXPECT_EQ(stored->clickColor(), c.color);
        }
    });
    EXPECT_EQ(code, 1);
}

TEST_F(AdvancedPage, DeviceMenusListTheServersDevicesAndAChoiceBecomesTheDefault)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    // a second microphone and a second output, beside the server's own
    pactl({ "load-module", "module-null-sink", "sink_name=second_out",
        "sink_properties=device.description=Second_Speakers" });
    // This output exists to feed the microphone loaded next. It has to be loaded first, since the
    // microphone names its monitor as master.
    pactl({ "load-module", "module-null-sink", "sink_name=second_feed", "channels=1",
        "sink_properties=device.description=Second_Mic_Feed" });
    // The monitor is wrapped in a source of its own because the page does not list monitors as
    // microphones. The description is the name that people see; second_mic is the name the server
    // goes by.
    pactl({ "load-module", "module-remap-source", "source_name=second_mic",
        "master=second_feed.monitor", "source_properties=device.description=Second_Microphone" });
    const QString firstSink = pactl({ "get-default-sink" });
    const QString firstSource = pactl({ "get-default-source" });
    // If the new devices were the defaults already, the later check of the server's default would
    // pass without any choice being made.
    ASSERT_NE(firstSink, QStringLiteral("second_out"));
    ASSERT_NE(firstSource, QStringLiteral("second_mic"));

    const int code = runOnAdvancedPage([this](QZSettingsView *, QZAdvancedSettingsView *page) {
        // The stored name need not be one of the server's devices: the button shows the stored
        // text and does not look it up.
        EXPECT_EQ(page->btnPopMicrophone()->title(), kDefaultSystemAudioInputDeviceName)
            << "the stored name, shown as it is";
        const struct
        {
            const char *name;
            QZHoverButton *button;
            // Filled when the table is built, before a menu is opened, so the rows are compared
            // with the list as it was before the first choice.
            QStringList listed;
            const char *choice;
            const char *defaultQuery;
            const char *serverName;
            const char *key;
            bool isSystem;
        } kMenus[] = {
            { "microphone", page->btnPopMicrophone(), AudioPlugInTool::getAllInputDeviceNames(),
                "Second_Microphone", "get-default-source", "second_mic",
                "userdefault.settings.audioInputDeviceName", false },
            { "output", page->btnPopSystemSound(), AudioPlugInTool::getAllOutputDeviceNames(),
                "Second_Speakers", "get-default-sink", "second_out",
                "userdefault.settings.audioOutputDeviceName", true },
        };
        ASSERT_TRUE(turnTo(page, page->btnLeftAudio()));
        for (const auto &m : kMenus) {
            SCOPED_TRACE(m.name);
            EXPECT_TRUE(m.listed.contains(QLatin1String(m.choice)))
                << m.listed.join(u',').toStdString();
            // Made anew for each menu, so that the count of one applies to this choice alone and
            // the output is not counted together with the microphone.
            DeviceChangeWatch watch;
            QStringList rows;
            ASSERT_TRUE(chooseFromMenu(page, m.button, QLatin1String(m.choice), &rows));
            EXPECT_EQ(rows, m.listed) << "one row per device, in the server's order";
            EXPECT_EQ(m.button->title(), QLatin1String(m.choice));
            EXPECT_EQ(
                UserDefaultGetString(QLatin1String(m.key), QString()), QLatin1String(m.choice));
            // Asks the server itself and not the application. The names differ by design: choosing
            // "Second_Speakers" in the menu must make the server answer "second_out".
            EXPECT_EQ(pactl({ m.defaultQuery }), QLatin1String(m.serverName));
            EXPECT_EQ(watch.last.posts, 1);
            EXPECT_EQ(watch.last.name, QLatin1String(m.choice));
            EXPECT_EQ(watch.last.isSystem, m.isSystem);
        }
        // monitors are no microphones
        for (const QString &name : AudioPlugInTool::getAllInputDeviceNames())
            EXPECT_FALSE(name.contains(QStringLiteral("Monitor"))) << name.toStdString();
    });
    EXPECT_EQ(code, 1);
}

TEST_F(AdvancedPage, MicrophoneChosenIsWhatTheNextRecordingRecords)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    const X11ScreenPtr screen = X11Screens().read().mainScreen;
    ASSERT_TRUE(screen) << "no screen on the test display";
    // a second microphone that alone hears a 440 Hz tone; the server's own one hears nothing
    pactl({ "load-module", "module-null-sink", "sink_name=second_feed", "channels=1",
        "sink_properties=device.description=Second_Mic_Feed" });
    pactl({ "load-module", "module-remap-source", "source_name=second_mic",
        "master=second_feed.monitor", "source_properties=device.description=Second_Microphone" });
    ASSERT_NE(pactl({ "get-default-source" }), QStringLiteral("second_mic"));
    // The tone is played into the feed behind the second microphone, so the feed must be loaded
    // first. The default microphone has no part in that path, and a recording made from it would
    // lack the tone.
    SoundFeedTest::SoundFeed tone("second_feed", 1);
    // 109 is the length of one wave in samples; at 48000 samples a second that gives about 440.4
    // Hz, the value looked for in the recording at the end.
    tone.setSquare(0.4f, 109);
    tone.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(tone.start(&error)) << error;

    const int code = runOnAdvancedPage([](QZSettingsView *, QZAdvancedSettingsView *page) {
        ASSERT_TRUE(turnTo(page, page->btnLeftAudio()));
        QStringList rows;
        ASSERT_TRUE(chooseFromMenu(
            page, page->btnPopMicrophone(), QStringLiteral("Second_Microphone"), &rows));
    });
    EXPECT_EQ(code, 1);
    // A failed ASSERT inside the steps ends only the steps, not this test. Without this stop, a
    // recording would be made and judged although the microphone was never chosen.
    ASSERT_FALSE(::testing::Test::HasFailure());

    // the next recording: the picture and the microphone alone, three seconds
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The recording goes into the temporary folder, which is deleted when the test ends, so the
    // file has to be decoded before this function returns.
    AppSettings::SetFileSaveFolderPath(folder.path());
    AppSettings::SetRecordFileArray({});
    AppSettings::SetAutoSplitRecordFileEnable(false);
    // The recording ends by itself: nothing below stops it. The limit of three seconds has to be
    // set before the start.
    AppSettings::SetAutoStopRecordingEnable(true);
    AppSettings::SetAutoStopRecordTypeisDuration(true);
    AppSettings::SetAutoStopRecordDuration(3);
    auto region = RecordRegionInfo::init();
    region->setRecordScreen(screen);
    region->setRecordRegion(ScreenRect(40, 40, 320, 240));
    region->setRegionType(kRecordRegionTypeCustom);
    auto run = RecordPresset::init();
    run->setIsRecordScreen(true);
    run->setIsRecordCamera(false);
    // With system sound off, the microphone is the one way for the tone to get into the file, so
    // finding it there shows which microphone was recorded.
    run->setIsRecordSystemAudio(false);
    run->setIsRecordMicrophoneAudio(true);
    run->setRegionInfo(region);
    run->setFrameRate(15);
    auto session = RecordSession::initWithRecordPresset(run);
    ASSERT_TRUE(session->startRecord());
    // The wait is much longer than the three seconds recorded, as the session has to finish its
    // work after the stop before it counts as completed. The file is decoded only after that.
    ASSERT_TRUE(pumpUntil([&] { return run->state() == kRecordSessionStateCompleted; }, 60s));
    AppSettings::SetAutoStopRecordingEnable(false);
    tone.stop();

    const DecodedMedia media = decodeMedia(run->outputFilePath());
    ASSERT_TRUE(media.opened) << run->outputFilePath().toStdString();
    ASSERT_TRUE(media.hasAudio);
    // Half a second less than the limit is allowed. It also covers the stretch from 1.0 to 2.5
    // seconds in which the tone is measured, away from the start of the recording.
    EXPECT_GE(media.durationSeconds, 2.5);
    // The measured tone may lie from about 420 to 460 Hz.
    EXPECT_NEAR(media.toneFrequency(1.0, 2.5), 48000.0 / 109, 20.0)
        << "the tone of the chosen microphone is not in the recording";
}

TEST_F(AdvancedPage, ResetPutsThePageBackAndPicksAListedMicrophone)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    pactl({ "load-module", "module-null-sink", "sink_name=second_feed", "channels=1",
        "sink_properties=device.description=Second_Mic_Feed" });
    pactl({ "load-module", "module-remap-source", "source_name=second_mic",
        "master=second_feed.monitor", "source_properties=device.description=Second_Microphone" });
    pactl({ "set-default-source", "second_mic" });
    // everything away from its default before the page is built
    AppSettings::SetMouseRecordEnable(false);
    // These values are stored before the window opens because the page takes its first state from
    // the store. With a value left at its default, the check after the reset would prove nothing.
    AppSettings::SetShowCountDownEnable(false);
    AppSettings::SetPlaySoundBeforeRecordEnable(false);
    AppSettings::SetShowRecordAreaWhenRecordingEnable(false);
    AppSettings::SetAutoRecordWhenAppLaunchEnable(true);
    // The reset is expected to leave this one alone, so it is set to true, away from what a fresh
    // store answers, and looked for unchanged afterwards.
    AppSettings::SetShowMouseClickAnimationEnable(true);
    AppSettings::SetSelectedFrameRate(QStringLiteral("60"));
    AppSettings::SetSelectedBitRate(QStringLiteral("512"));
    // Neither name belongs to a device on this server, so the reset has to replace a choice that
    // can no longer be met.
    AppSettings::SetSelectedAudioOuputDeviceName(QStringLiteral("Gone_Speakers"));
    AppSettings::SetSelectedAudioInputDeviceName(QStringLiteral("Gone_Microphone"));

    const int code = runOnAdvancedPage([](QZSettingsView *view, QZAdvancedSettingsView *page) {
        EXPECT_EQ(page->btnPopSystemSound()->title(), QStringLiteral("Gone_Speakers"));
        EXPECT_EQ(page->btnPopMicrophone()->title(), QStringLiteral("Gone_Microphone"));
        const QStringList inputs = AudioPlugInTool::getAllInputDeviceNames();
        ASSERT_FALSE(inputs.isEmpty());
        // The default input name is not a real device here. The reset therefore has to store the
        // first listed microphone, and this check keeps the two possible results apart.
        ASSERT_FALSE(inputs.contains(kDefaultSystemAudioInputDeviceName));
        DeviceChangeWatch watch;
        ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(view->btnReset()));
        // The first box turning on is the sign that the reset has run. The rest is read with no
        // further wait, so the reset must have done all of it by then.
        ASSERT_TRUE(pumpUntil([&] { return page->cbtnShowMouse()->state() == 1; }, 10s));

        // The stored values are copied when the table is built, so it has to stand after the wait;
        // built earlier, it would hold the values from before the reset.
        const struct
        {
            const char *name;
            bool stored;
            bool expected;
            QZCheckHoverButton *box;
        } kBoxes[] = {
            { "show mouse", AppSettings::MouseRecordEnable(), true, page->cbtnShowMouse() },
            { "countdown", AppSettings::ShowCountDownEnable(), true,
                page->cbtnShowCountdownBeforeRecord() },
            { "start sound", AppSettings::PlaySoundBeforeRecordEnable(), true,
                page->cbtnPlayStartRecordSound() },
            { "boundary", AppSettings::ShowRecordAreaWhenRecordingEnable(), true,
                page->cbtnShowRecordAreaSquare() },
            { "record on start", AppSettings::AutoRecordWhenAppLaunchEnable(), false,
                page->cbtnAutoRecordWhenAppLaunch() },
            { "click rings are left as they are", AppSettings::ShowMouseClickAnimationEnable(),
                true, page->cbtnRecordMouseClick() },
        };
        for (const auto &b : kBoxes) {
            SCOPED_TRACE(b.name);
            EXPECT_EQ(b.stored, b.expected);
            EXPECT_EQ(b.box->state(), b.expected ? 1 : 0);
        }
        const struct
        {
            const char *name;
            QString stored;
            QString expected;
            QZHoverButton *button;
        } kChoices[] = {
            { "frame rate", AppSettings::GetSelectedFrameRateString(), "30",
                page->btnPopVideoFrameRate() },
            { "bit rate", AppSettings::GetSelectedBitRateString(), "8000",
                page->btnPopVideoBitRate() },
            { "output", AppSettings::GetSelectedAudioOutputDeviceName(),
                kDefaultSystemAudioOutputDeviceName, page->btnPopSystemSound() },
            { "microphone: the first listed", AppSettings::GetSelectedAudioInputDeviceName(),
                inputs.first(), page->btnPopMicrophone() },
        };
        for (const auto &c : kChoices) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.stored, c.expected);
            EXPECT_EQ(c.button->title(), c.expected);
        }
        // The reset must reach the sound server too and not just the store, as the microphone in
        // use is read back from it here.
        EXPECT_EQ(AudioPlugInTool::getCurrentAudioInputDeviceName(), inputs.first());
        // only the output's change is posted, and not as the system device's
        EXPECT_EQ(watch.last.posts, 1);
        EXPECT_EQ(watch.last.name, kDefaultSystemAudioOutputDeviceName);
        // The same output setting is posted with true when it is chosen from the menu; after a
        // reset, false is expected.
        EXPECT_FALSE(watch.last.isSystem);
    });
    EXPECT_EQ(code, 1);
}

TEST_F(AdvancedPage, SoundLinkStartsTheDesktopsSoundSettingsOrLogsThatThereAreNone)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    // a folder of programs: a sound-settings program that leaves a mark, and xdotool for the
    // presses; nothing else of the system is found
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    // Looked up while the old PATH is still in place. Once PATH is narrowed to the new folder,
    // xdotool can be found only through the link made here, and the presses depend on it.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());
    ASSERT_TRUE(QFile::link(xdotool, programs.filePath(QStringLiteral("xdotool"))));
    const QString mark = programs.filePath(QStringLiteral("started"));
    const QString soundSettings = programs.filePath(QStringLiteral("pavucontrol"));
    const QByteArray path = qgetenv("PATH");
    // Changes the whole process, so programs started from here on are searched for in this folder
    // alone. A sound-settings program installed on the machine can no longer be found in place of
    // the test's own.
    qputenv("PATH", QFile::encodeName(programs.path()));

    const int code = runOnAdvancedPage([&](QZSettingsView *, QZAdvancedSettingsView *page) {
        ASSERT_TRUE(turnTo(page, page->btnLeftAudio()));
        {
            // Its block ends after the first press, which is made while no sound-settings program
            // can be found; the outcome then shows only in the log.
            LogCapture log;
            ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(page->lbtnOpenSystemSound()));
            // the press is taken by this thread's event loop: it runs while the log is waited on
            EXPECT_TRUE(pumpUntil(
                [&] { return log.contains(QStringLiteral("[ToolScript::loadScriptWithSource]")); },
                20s))
                << log.text();
            EXPECT_TRUE(page->isVisible()) << "the window stays";
        }
        QFile program(soundSettings);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script writes its arguments into the mark file. The test looks only for the file's
        // existence, so the arguments do not matter to the result.
        program.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(mark).toUtf8());
        // Closing writes out what is still buffered and lets go of the file. Linux can refuse to
        // execute a file that is still open for writing.
        program.close();
        // A newly created file is not executable, and without that right a search through PATH
        // passes over it.
        program.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The same window and link are used again, so the search has to be made at each press: a
        // "none found" remembered from the first press would fail here.
        ASSERT_TRUE(WindowLayoutCheck::clickWithXTest(page->lbtnOpenSystemSound()));
        EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(mark); }, 20s))
            << "the sound settings did not start";
    });
    // Put back after the run has come back, which it does even when a step fails, since the window
    // is closed in that case too.
    qputenv("PATH", path);
    EXPECT_EQ(code, 1);
}

TEST_F(AdvancedPage, FitsItsWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY_AND_SOUND();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        // Set before the window is built, so the page is made with its texts in this language. The
        // two titles checked first show that the language is really in use before the layout is
        // judged.
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        const int code = runOnAdvancedPage([&](QZSettingsView *, QZAdvancedSettingsView *page) {
            EXPECT_EQ(page->btnLeftAudio()->title(), CommLang::GetAppLang(QStringLiteral("Audio")));
            EXPECT_EQ(page->lbtnOpenSystemSound()->title(),
                CommLang::GetAppLang(QStringLiteral("OpenSoundDialog")));
            // Audio comes last, so the picture saved after the loop shows the audio section.
            for (QZHoverButton *section : { page->btnLeftMouse(), page->btnLeftRecord(),
                     page->btnLeftVideo(), page->btnLeftAudio() }) {
                ASSERT_TRUE(turnTo(page, section));
                // The check covers the whole settings window, not the page alone. The faults are
                // joined into one string, so a failure prints them instead of a bare false.
                EXPECT_EQ(WindowLayoutCheck::joined(
                              WindowLayoutCheck::settledLayoutFaultsOf(manager().settingsWindow())),
                    "");
            }
            WindowLayoutCheck::saveShot(language, QStringLiteral("settings-advanced"));
        });
        EXPECT_EQ(code, 1);
    }
}
