// The windows' level displays while the sound server (one of the test's own) is killed and
// started again: the volume dialog's meters and the recording panel's level plot open their
// streams again on the server that is back, without the user doing anything.
#include "app/MainRecordConfigView.h"
#include "app/QZAudioControlView.h"
#include "capture/QZAuidoWaveCapture.h"
#include "foundation/AppSettings.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCustomUI/QZAudioImageSlider.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "tests/app/MainRecordConfigViewTestSupport.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A server starts in a fraction of a second, and the device looks for it every second; a busy
// machine takes longer.
constexpr auto kComeBack = 30s;

class SoundServerReturn : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new TestSupport::PrivatePulseServer;
        ASSERT_TRUE(s_server->start());
        // before the device's first use: the process talks only to this server
        qputenv("PULSE_SERVER", s_server->address().toUtf8());
        ASSERT_TRUE(AudioPlugInTool::runAudioDriver());
    }
    static void TearDownTestSuite()
    {
        AudioPlugInTool::stopAudioDriver();
        delete s_server;
        s_server = nullptr;
    }
    void TearDown() override
    {
        // the next test finds the server up, whatever this one left
        ASSERT_TRUE(s_server->start());
        ASSERT_TRUE(TestSupport::pumpUntil(
            [] { return AudioPlugInTool::getAudioDriverCaptureDevice().has_value(); }, kComeBack));
    }

    // Kills the server, waits until the device has seen it go, and starts it again.
    void restartServer()
    {
        s_server->kill();
        ASSERT_TRUE(TestSupport::pumpUntil(
            [] { return AudioPlugInTool::getAllOutputDeviceNames().isEmpty(); }, kComeBack));
        ASSERT_TRUE(s_server->start());
    }

    static TestSupport::PrivatePulseServer *s_server;
};

TestSupport::PrivatePulseServer *SoundServerReturn::s_server = nullptr;

} // namespace

TEST_F(SoundServerReturn, VolumeDialogMetersComeBack)
{
    std::unique_ptr<QZAudioControlView> view(QZAudioControlView::loadForNib());
    view->showAudioControlWithSystemSound_showMicrophone(true, true);
    ASSERT_TRUE(view->sysAudioLevelCapture());
    const auto metersShowSound = [&] {
        return TestSupport::pumpUntil(
            [&] {
                return view->sysVolumeSlider()->dynamicVolume() > 50
                    && view->micVolumeSlider()->dynamicVolume() > 50;
            },
            kComeBack);
    };
    {
        SoundFeedTest::SoundFeed speakers(TestSupport::PrivatePulseServer::kSink, 2);
        SoundFeedTest::SoundFeed microphone(TestSupport::PrivatePulseServer::kMicFeed, 1);
        speakers.setSquare(0.5f, 48);
        microphone.setSquare(0.5f, 48);
        std::string error;
        ASSERT_TRUE(speakers.start(&error)) << error;
        ASSERT_TRUE(microphone.start(&error)) << error;
        ASSERT_TRUE(metersShowSound()) << "the meters show nothing before the restart";
        restartServer();
    }
    view->sysVolumeSlider()->setDynamicVolume(0);
    view->micVolumeSlider()->setDynamicVolume(0);

    // sound on the server that is back reaches the same dialog's meters
    SoundFeedTest::SoundFeed speakers(TestSupport::PrivatePulseServer::kSink, 2);
    SoundFeedTest::SoundFeed microphone(TestSupport::PrivatePulseServer::kMicFeed, 1);
    speakers.setSquare(0.5f, 48);
    microphone.setSquare(0.5f, 48);
    std::string error;
    ASSERT_TRUE(speakers.start(&error)) << error;
    ASSERT_TRUE(microphone.start(&error)) << error;
    EXPECT_TRUE(metersShowSound()) << "the meters did not come back with the server";
    EXPECT_FALSE(view->mBtnPopSystemList()->title().isEmpty());
    view->actionForCancelAudioSet();
}

TEST_F(SoundServerReturn, RecordingPanelLevelPlotComesBack)
{
    AppSettings::resetRunValuesForTesting();
    AppSettings::SetAudioRecordEnable(true);
    AppSettings::SetSystemAudioRecordEnable(true);
    AppSettings::SetMicrophoneAudioRecordEanble(false);
    QWidget window;
    auto host = std::make_shared<MainRecordConfigViewTests::TestHost>(&window, nullptr);
    auto *panel = MainRecordConfigView::LoadFromNib(&window);
    panel->setHost(host);
    window.show();

    // the plot's stream opens a while after the panel shows
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            return panel->audioWaveCapture() && panel->audioWaveCapture()->audioConnection() != 0;
        },
        kComeBack))
        << "the level plot never opened";
    const quint64 before = panel->audioWaveCapture()->audioConnection();
    restartServer();
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] {
            const quint64 now = panel->audioWaveCapture()->audioConnection();
            return now != 0 && now != before;
        },
        kComeBack))
        << "the level plot did not open again on the server that is back";
    EXPECT_TRUE(panel->audioWaveCapture()->isRunning());
    window.hide();
}
