/*
 * Checks the volume dialog against a running sound server in both directions: what the dialog
 * shows of the server, and what its sliders, OK and Cancel write to it. The fixture gives the sink
 * 80 percent and the source 60 and waits until the plug-in reports both, so tests start from known
 * numbers. Results are read back through pactl where volumes matter, which bypasses the plug-in
 * under the dialog. Default devices and volumes belong to the server and are shared by all tests,
 * so they are reset after each one, and two runs against one server would disturb each other.
 */
#include "app/QZAudioControlView.h"
#include "app/QZAudioControlManager.h"
#include "capture/QZAudioLevelCapture.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCustomUI/QZAudioImageSlider.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace SoundFeedTest;

namespace {

// The volume in percent that pactl reports for a sink or a source; -1 when it answers nothing.
int serverVolume(const char *kind, const std::string &name)
{
    int status = 0;
    const std::string out = run(std::string("pactl get-") + kind + "-volume " + name, &status);
    // The first percentage in the answer counts, which is that of the first channel. With both
    // channels of a sink at 37%, the result is 37; a difference between channels goes unnoticed.
    const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    const auto match = percent.match(QString::fromStdString(out));
    return status == 0 && match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A failed assertion here marks the test as failed but returns only from this helper; the caller
// carries on with its next line.
void setServerVolume(const char *kind, const std::string &name, int percent)
{
    int status = 0;
    run(std::string("pactl set-") + kind + "-volume " + name + " " + std::to_string(percent) + "%",
        &status);
    ASSERT_EQ(status, 0);
}

class QZAudioControlViewTest : public testing::Test
{
protected:
    // The order matters: the device names come from services(), and the volumes must be set before
    // the wait that looks for them. A fatal failure in this body skips the test, but TearDown
    // still runs.
    void SetUp() override
    {
        m_services = services();
        ASSERT_TRUE(m_services.failure.empty()) << m_services.failure;
        ASSERT_TRUE(AudioPlugInTool::activateAudioDriver());
        setServerVolume("sink", m_services.sink, 80);
        setServerVolume("source", m_services.mic, 60);
        // The plug-in's picture of the server follows the server's events: a dialog opened
        // before it has caught up would take an earlier test's devices and volumes as its own.
        ASSERT_TRUE(TestSupport::pumpUntil(
            [] {
                // Asked again on every poll, because the default input may still change while
                // events come in. Volumes are fractions, so they are scaled and rounded: 0.7999
                // counts as 80.
                const QString mic = AudioPlugInTool::getCurrentAudioInputDeviceName();
                return std::lround(100 * AudioPlugInTool::getAudioDeviceVolume_isInput(
                           AudioPlugInTool::getAudioDriverDeviceName(), false))
                    == 80
                    && AudioPlugInTool::getAllInputDeviceNames().contains(mic)
                    && std::lround(100 * AudioPlugInTool::getAudioDeviceVolume_isInput(mic, true))
                    == 60;
            },
            kTimeout))
            << "the sound server's state did not reach the plug-in";
    }
    // Leaves 100 percent on both devices, which differs from the 80 and 60 of SetUp. The next
    // test's wait therefore cannot be satisfied by old values and has to see the new ones arrive.
    void TearDown() override
    {
        int status = 0;
        run("pactl set-default-sink " + m_services.sink, &status);
        run("pactl set-default-source " + m_services.mic, &status);
        setServerVolume("sink", m_services.sink, 100);
        setServerVolume("source", m_services.mic, 100);
    }

    // Opens both rows without a modal run, so a test calls the dialog's actions directly. The
    // caller owns the view.
    std::unique_ptr<QZAudioControlView> openedView()
    {
        std::unique_ptr<QZAudioControlView> view(QZAudioControlView::loadForNib());
        view->showAudioControlWithSystemSound_showMicrophone(true, true);
        return view;
    }

    Services m_services;
};

} // namespace

TEST_F(QZAudioControlViewTest, OpeningShowsTheDevicesAndTheirVolumes)
{
    auto view = openedView();
    EXPECT_EQ(view->mBtnPopSystemList()->title(), AudioPlugInTool::getAudioDriverInputDeviceName());
    EXPECT_EQ(view->mBtnPopMicList()->title(), AudioPlugInTool::getCurrentAudioInputDeviceName());
    // The stored volume, the slider and the label each hold the number separately, so each is
    // checked against the 80 set on the server.
    EXPECT_EQ(view->sysVolume(), 80);
    EXPECT_EQ(view->sysVolumeSlider()->value(), 80);
    EXPECT_EQ(view->labelCurSysVolume()->text(), QStringLiteral("80"));
    EXPECT_EQ(view->micVolume(), 60);
    EXPECT_EQ(view->micVolumeSlider()->value(), 60);
    EXPECT_TRUE(view->sysVolumeSlider()->isEnabled());
    // the menus list what the server has
    EXPECT_EQ(view->GetAudioDeviceListMenuWithIsInput(false)->items().size(),
        AudioPlugInTool::getAllOutputDeviceNames().size());
    EXPECT_EQ(view->GetAudioDeviceListMenuWithIsInput(true)->items().size(),
        AudioPlugInTool::getAllInputDeviceNames().size());
}

TEST_F(QZAudioControlViewTest, SlidersMoveTheServerVolumesAndCancelPutsThemBack)
{
    auto view = openedView();
    // The server is read straight after setValue, with no event loop in between, so the slider has
    // to write its volume at once.
    view->sysVolumeSlider()->setValue(37);
    EXPECT_EQ(serverVolume("sink", m_services.sink), 37);
    EXPECT_EQ(view->labelCurSysVolume()->text(), QStringLiteral("37"));
    view->micVolumeSlider()->setValue(25);
    EXPECT_EQ(serverVolume("source", m_services.mic), 25);
    // Cancel has to return to the volumes found at opening: 37 goes back to 80 and 25 back to 60.
    view->actionForCancelAudioSet();
    EXPECT_EQ(serverVolume("sink", m_services.sink), 80);
    EXPECT_EQ(serverVolume("source", m_services.mic), 60);

    // OK keeps what the sliders say
    auto second = openedView();
    second->sysVolumeSlider()->setValue(45);
    second->actionForSetAudioSet();
    EXPECT_EQ(serverVolume("sink", m_services.sink), 45);
}

TEST_F(QZAudioControlViewTest, MetersShowTheLevelAndStopOnClose)
{
    SoundFeed speakers(m_services.sink, 2);
    // The microphone's sound is played into micFeed, while volumes are set and read on mic.
    SoundFeed microphone(m_services.micFeed, 1);
    speakers.setSquare(0.5f, 48);
    microphone.setSquare(0.5f, 48);
    std::string error;
    // Both feeds play before the dialog opens, so its captures have sound to measure from the
    // start.
    ASSERT_TRUE(speakers.start(&error)) << error;
    ASSERT_TRUE(microphone.start(&error)) << error;

    auto view = openedView();
    ASSERT_TRUE(view->sysAudioLevelCapture());
    ASSERT_TRUE(view->micAudioLevelCapture());
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return view->sysVolumeSlider()->dynamicVolume() > 50; }, kTimeout));
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return view->micVolumeSlider()->dynamicVolume() > 50; }, kTimeout));

    view->actionForCancelAudioSet();
    EXPECT_EQ(view->sysAudioLevelCapture(), nullptr);
    EXPECT_EQ(view->micAudioLevelCapture(), nullptr);
    // The captures are gone but the meters may still show their last level, so they are zeroed by
    // hand. Both feeds keep playing, so a level still being delivered would lift a meter above 0
    // again.
    view->sysVolumeSlider()->setDynamicVolume(0);
    view->micVolumeSlider()->setDynamicVolume(0);
    // The condition is never true, so events are handled for the whole quiet period; the false
    // result is expected and ignored.
    TestSupport::pumpUntil([] { return false; }, kQuietPeriod);
    EXPECT_EQ(view->sysVolumeSlider()->dynamicVolume(), 0);
    EXPECT_EQ(view->micVolumeSlider()->dynamicVolume(), 0);
}

TEST_F(QZAudioControlViewTest, ARowWithoutDeviceIsDisabledAndNotWritten)
{
    auto view = openedView();
    // A menu choice is imitated by an item with only a title; the view gets a plain pointer while
    // the item stays owned here.
    auto none = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    none->setTitle(QZAudioControlView::kNoneDeviceName);
    view->actionForChangeMicAudioDevice(none.get());
    EXPECT_FALSE(view->micVolumeSlider()->isEnabled());
    EXPECT_FALSE(view->mBtnPopMicList()->isEnabled());
    EXPECT_EQ(view->micVolumeSlider()->value(), 0);
    EXPECT_EQ(view->labelCurMicroVolume()->text(), QStringLiteral("0"));
    // The disabled slider stands at 0, so an OK that wrote this row would silence the microphone.
    // The 60 from SetUp must survive.
    view->actionForSetAudioSet();
    // nothing was written for the row without a device
    EXPECT_EQ(serverVolume("source", m_services.mic), 60);
}

TEST_F(QZAudioControlViewTest, TheSystemSoundAsDefaultInputIsNoMicrophone)
{
    // the default input is the speakers' monitor, as on a machine without a microphone
    int status = 0;
    // A sink's monitor is itself a source for the server, so it can be made the default input.
    run("pactl set-default-source " + m_services.sink + ".monitor", &status);
    ASSERT_EQ(status, 0);
    // The view reads the default input when it opens, so the plug-in must know of the change
    // first.
    ASSERT_TRUE(TestSupport::pumpUntil(
        [] {
            return AudioPlugInTool::getCurrentAudioInputDeviceName()
                == AudioPlugInTool::getAudioDriverDeviceName();
        },
        kTimeout));
    auto view = openedView();
    EXPECT_EQ(view->mBtnPopMicList()->title(), QZAudioControlView::kNoneDeviceName);
    EXPECT_FALSE(view->micVolumeSlider()->isEnabled());
    EXPECT_FALSE(view->mBtnPopMicList()->isEnabled());
    for (const auto &item : view->GetAudioDeviceListMenuWithIsInput(true)->items())
        EXPECT_NE(item->title(), AudioPlugInTool::getAudioDriverDeviceName());
    // OK writes nothing for the row, and leaves the default input alone
    view->actionForSetAudioSet();
    EXPECT_EQ(AudioPlugInTool::getCurrentAudioInputDeviceName(),
        AudioPlugInTool::getAudioDriverDeviceName());
    // the microphone back as the default, and seen so, before the next test opens a dialog
    run("pactl set-default-source " + m_services.mic, &status);
    EXPECT_TRUE(TestSupport::pumpUntil(
        [] {
            return AudioPlugInTool::getAllInputDeviceNames().contains(
                AudioPlugInTool::getCurrentAudioInputDeviceName());
        },
        kTimeout));
}

TEST_F(QZAudioControlViewTest, AnOutputThatGoesAwayLeavesTheDialogWorking)
{
    // Taken before the extra sink exists, so the wait below can tell the new default output from
    // the old one.
    const QString before = AudioPlugInTool::getCurrentAudioOuputDeviceName();
    NullSink vanishing("stillcast_volume_vanishing");
    ASSERT_TRUE(vanishing.failure().empty()) << vanishing.failure();
    int status = 0;
    run("pactl set-default-sink " + vanishing.name(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(AudioPlugInTool::runAudioDriver()); // device-change reports
    // An empty name does not count as the new device, since it would also differ from the old
    // name.
    ASSERT_TRUE(TestSupport::pumpUntil([&] {
        const QString now = AudioPlugInTool::getCurrentAudioOuputDeviceName();
        return !now.isEmpty() && now != before;
    }));

    auto view = openedView();
    const QString shown = view->mBtnPopSystemList()->title();
    // If the row already showed no device, the change of title awaited below would prove nothing
    // about the removal.
    ASSERT_NE(shown, QZAudioControlView::kNoneDeviceName);
    ASSERT_TRUE(vanishing.unload());
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return view->mBtnPopSystemList()->title() != shown; }, kTimeout));
    const QString now = view->mBtnPopSystemList()->title();
    // The server decides which sink becomes the default next, so either no device or one that is
    // still listed is accepted.
    EXPECT_TRUE(now == QZAudioControlView::kNoneDeviceName
        || AudioPlugInTool::getAllOutputDeviceNames().contains(now))
        << now.toStdString();
    // the controls still work, and the menu lists what exists
    view->sysVolumeSlider()->setValue(50);
    EXPECT_FALSE(view->GetAudioDeviceListMenuWithIsInput(false)->items().isEmpty());
    view->actionForCancelAudioSet();
    // Ends the device-change reports that runAudioDriver() began above.
    AudioPlugInTool::stopAudioDriver();
}

TEST_F(QZAudioControlViewTest, TheWindowsCloseButtonIsCancelAndEndsTheRunWithZero)
{
    QZAudioControlManager &manager = QZAudioControlManager::defaultManager();
    QZSubWindow *window = manager.getAudioControlWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->titleValue(), QStringLiteral("Volume"));
    auto *view = dynamic_cast<QZAudioControlView *>(window->documentView());
    ASSERT_TRUE(view);
    ASSERT_TRUE(window->closeButton());

    // Both timers are set before the modal run, which blocks until the dialog ends, and fire
    // inside it. The slider moves to 20 at 50 ms and the close button is clicked at 150 ms, so the
    // close has a change to undo and the server must read 80 again.
    QTimer::singleShot(50, window, [view] { view->sysVolumeSlider()->setValue(20); });
    QTimer::singleShot(150, window, [window] { window->closeButton()->click(); });
    EXPECT_EQ(QZModalSession::runModalForWindow(window), 0);
    EXPECT_EQ(serverVolume("sink", m_services.sink), 80);
    EXPECT_FALSE(window->isVisible());

    // a second dialog replaces a shown first one, whose run ends with 0
    QZSubWindow *first = manager.getAudioControlWindow();
    // Asks for a new dialog while the first is still in its modal run; that request, not a click,
    // has to end the run.
    QTimer::singleShot(50, first, [&manager] { manager.getAudioControlWindow(); });
    EXPECT_EQ(QZModalSession::runModalForWindow(first), 0);
    QZSubWindow *second = manager.audioControlWindow();
    ASSERT_TRUE(second);
    // The first window is only compared by address from here on, because it has been replaced.
    EXPECT_NE(second, first);
    QTimer::singleShot(50, second, [second] {
        dynamic_cast<QZAudioControlView *>(second->documentView())->mBtnOK()->click();
    });
    // OK ends the run with 1, where the close button and the replacement gave 0; callers can tell
    // acceptance from cancelling by this number.
    EXPECT_EQ(QZModalSession::runModalForWindow(second), 1);
    manager.closeVisibleShareWindow();
}
