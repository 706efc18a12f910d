/*
 * Exercises the sheet that offers to install the audio device, from its first message through
 * installing to the result and the relaunch. The relaunch and the installer are replaced through
 * static hooks, so the tests can count calls and supply a failure without restarting anything.
 * Installer callbacks move the view from its not-found group to the installing group and then to
 * the completed one. Results arrive through the event loop, so the tests pump it until the
 * expected state appears.
 */
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInInstaller.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZViewSlider.h"
#include "recording/QZInstallAudioDeviceAlert.h"
#include "recording/QZInstallAudioDeviceAlertView.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The sheet on a parent window, with the relaunch and the installer counted.
class QZInstallAudioDeviceAlertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before the hooks are set, so a run without the sound server stops here; TearDown
        // still runs and clears them.
        ASSERT_FALSE(TestSupport::serviceVariable("PULSE_SERVER").isEmpty())
            << "PULSE_SERVER: run under scripts/test, which starts the sound server";
        QZInstallAudioDeviceAlert::setRelaunchHandler([this] { ++relaunches; });
        parent.resize(800, 500);
        parent.show();
    }
    void TearDown() override
    {
        // Both hooks are static and may hold lambdas that capture this fixture, so they must be
        // cleared before it goes away or a later call would reach a destroyed object.
        QZInstallAudioDeviceAlert::setRelaunchHandler(nullptr);
        QZInstallAudioDeviceAlert::setInstallerForTesting(nullptr);
    }

    // The real per-user installer, counted.
    void countRealInstaller()
    {
        // Only the count is added: the three callbacks pass through unchanged, so the real
        // installation still runs.
        QZInstallAudioDeviceAlert::setInstallerForTesting(
            [this](auto progress, auto failed, auto completed) {
                ++installs;
                AudioPlugInInstaller::
                    AsyncInstallPlugInSilentWithInstallProgressBlock_failedBlock_completedBlock(
                        progress, failed, completed);
            });
    }

    QWidget parent;
    int relaunches = 0;
    int installs = 0;
};

} // namespace

TEST_F(QZInstallAudioDeviceAlertTest, CancelEndsTheSheetWithoutInstalling)
{
    countRealInstaller();
    // A QPointer becomes null when its object is deleted, which is how the test sees that the
    // sheet was released and not merely hidden.
    QPointer<QZSubWindow> sheet;
    {
        auto alert = QZInstallAudioDeviceAlert::init();
        alert->ShowInstallAudioDeviceAlertSheetWithParentWindow(&parent);
        sheet = alert->sheetWindow();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(alert->alertView()->noFoundView()->isVisible());
        EXPECT_FALSE(alert->alertView()->installingView()->isVisible());
        EXPECT_FALSE(alert->alertView()->noFoundMessageLabel()->text().isEmpty());
    } // the caller lets go at once; the sheet keeps its controller
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    // The alert handle is gone by now, so the view is reached through the sheet's document view.
    auto *view = dynamic_cast<QZInstallAudioDeviceAlertView *>(sheet->documentView());
    ASSERT_TRUE(view);
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !sheet; })) << "closed and released";
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(relaunches, 0);
}

TEST_F(QZInstallAudioDeviceAlertTest, InstallWithTheSoundServerUpFinishesWithSuccessAndRelaunches)
{
    // A precondition of the success path: if the driver cannot be activated, the test stops here
    // instead of failing later on the result icon.
    ASSERT_TRUE(AudioPlugInTool::activateAudioDriver()) << "the test sound server answers";
    countRealInstaller();
    auto alert = QZInstallAudioDeviceAlert::init();
    alert->ShowInstallAudioDeviceAlertSheetWithParentWindow(&parent);
    QZInstallAudioDeviceAlertView *view = alert->alertView();
    QTest::mouseClick(view->installButton(), Qt::LeftButton);
    // Checked without pumping, so the click itself has to start the installer and switch the
    // groups.
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(view->installingView()->isVisible());
    EXPECT_FALSE(view->noFoundView()->isVisible());
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return view->completedView()->isVisible(); }));
    EXPECT_DOUBLE_EQ(view->progressBar()->progress(), 1.0);
    EXPECT_EQ(view->completedIconName(), QStringLiteral("infoRight"));
    // The expected text comes from the same language lookup, so the check does not depend on the
    // language in use.
    EXPECT_EQ(view->completedMessageLabel()->text(),
        CommLang::GetAppLang(QStringLiteral("AudioDeviceInstallSucc")));
    QTest::mouseClick(view->restartButton(), Qt::LeftButton);
    EXPECT_EQ(relaunches, 0) << "the relaunch waits 3 s";
    // The 6 s limit leaves room for the 3 s delay.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return relaunches == 1; }, std::chrono::seconds(6)));
}

TEST_F(QZInstallAudioDeviceAlertTest, AFailedInstallShowsTheFailureAndStillRelaunches)
{
    // an installer of the test's own that fails as the real one reports it
    QZInstallAudioDeviceAlert::setInstallerForTesting([](auto progress, auto failed, auto) {
        // The callbacks are copied into the thread because the installer returns at once, while
        // the detached thread may still be running. They are called off the main thread, so the
        // view changes only show up after pumping.
        std::thread([progress, failed] {
            progress(45);
            failed(QStringLiteral("The sound server could not be started"));
        }).detach();
    });
    auto alert = QZInstallAudioDeviceAlert::init();
    alert->ShowInstallAudioDeviceAlertSheetWithParentWindow(&parent);
    QZInstallAudioDeviceAlertView *view = alert->alertView();
    view->actonForInstallAuido();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return view->progressBar()->progress() > 0; }));
    // The installer reports percent and the bar holds a fraction: 45 becomes 0.45.
    EXPECT_DOUBLE_EQ(view->progressBar()->progress(), 0.45);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return view->completedView()->isVisible(); }));
    EXPECT_EQ(view->completedIconName(), QStringLiteral("infoErro"));
    EXPECT_EQ(view->completedMessageLabel()->text(),
        CommLang::GetAppLang(QStringLiteral("AudioDeviceInstallFailed")));
    // Restart is offered after a failure too, and goes through the same delayed relaunch as after
    // a success.
    view->actionForRestartApplication();
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return relaunches == 1; }, std::chrono::seconds(6)));

    // a state outside the three leaves the groups as they are
    view->setAlertState(3);
    EXPECT_TRUE(view->completedView()->isVisible());
    EXPECT_FALSE(view->noFoundView()->isVisible());
}
