// What the basic settings page chooses reaches the next recording: the frame rate, the bit rate
// and the output folder chosen in the settings window with XTest, then a run from the recording
// panel's start and stop buttons, on an X server of the test's own with a window manager; the
// file is found in the chosen folder and decoded back.
#include "app/MainRecordConfigView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "platform/DefaultsStore.h"
#include "platform/X11Screens.h"
#include "platform/X11WindowStack.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordWindowsInterface.h"
#include "settings/QZBasicSettingsView.h"
#include "settings/QZSettingScrollView.h"
#include "settings/QZSettingsManager.h"
#include "settings/QZSettingsView.h"
#include "tests/app/MainRecordConfigViewTestSupport.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace std::chrono_literals;
using MainRecordConfigViewTests::TestHost;
using TestSupport::pumpUntil;
using WindowLayoutCheck::clickAtWithXTest;
using WindowLayoutCheck::clickWithXTest;
using WindowLayoutCheck::keyWithXTest;
using WindowLayoutCheck::typeWithXTest;

namespace {

// Picks the menu row with the title from the menu the button opens, with XTest.
::testing::AssertionResult chooseFromMenu(
    QZBasicSettingsView *page, QZHoverButton *button, const QString &title)
{
    page->scrollView()->ensureWidgetVisible(button, 0, 0);
    if (auto pressed = clickWithXTest(button); !pressed)
        return pressed;
    if (!pumpUntil(
            [&] { return page->shownMenu() && page->shownMenu()->menuWindow()->isVisible(); }))
        return ::testing::AssertionFailure() << "no menu";
    QZMenu *menu = page->shownMenu();
    int row = -1;
    for (int i = 0; i < menu->items().size(); ++i)
        if (menu->items()[i]->title() == title)
            row = i;
    if (row < 0)
        return ::testing::AssertionFailure() << "no row " << title.toStdString();
    if (auto drawn = WindowLayoutCheck::waitUntilDrawn(menu->menuWindow()); !drawn)
        return drawn;
    if (auto pressed
        = clickAtWithXTest(menu->menuWindow()->mapToGlobal(menu->rowRect(row).center()));
        !pressed)
        return pressed;
    if (!pumpUntil([&] { return button->title() == title; }))
        return ::testing::AssertionFailure() << "the choice did not take";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(BasicSettingsRecordingE2E, FrameRateBitRateAndFolderChosenReachTheNextRecording)
{
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    const X11ScreenPtr screen = X11Screens().read().mainScreen;
    ASSERT_TRUE(screen) << "no screen on the test display";
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    QFile::remove(DefaultsStore::standard().filePath());
    DefaultsStore::standard().reload();
    AppSettings::resetRunValuesForTesting();
    AppSettings::SetRecordFileArray({});
    AppSettings::IsFirstRecord();
    AppSettings::SetPlaySoundBeforeRecordEnable(false);
    AppSettings::SetShowCountDownEnable(false);
    AppSettings::SetAutoStopRecordingEnable(false);
    AppSettings::SetAutoSplitRecordFileEnable(false);
    // a picture-only run: what is checked here is the video
    AppSettings::SetAudioRecordEnable(false);
    const QString defaultFolder = AppSettings::FileSaveFolderPath();

    // the settings window: 12 fps, 1000 kbps and the folder, chosen as a person does
    {
        QWidget parent;
        parent.resize(1100, 800);
        parent.move(60, 40);
        parent.show();
        ASSERT_TRUE(pumpUntil(
            [&] { return parent.windowHandle() && parent.windowHandle()->isExposed(); }, 10s));
        QZSubWindow *window = QZSettingsManager::defaultManager().GetSettingsWindow();
        ASSERT_TRUE(window);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            QZSettingsView *view = QZSettingsManager::defaultManager().settingsView();
            auto *page = dynamic_cast<QZBasicSettingsView *>(view->basicSettingView());
            EXPECT_TRUE(WindowLayoutCheck::waitUntilDrawn(window));
            // raised over the parent's mask 0.1 s after it shows: a click before lands on the mask
            EXPECT_TRUE(pumpUntil(
                [&] {
                    const QList<quintptr> order = X11WindowStack::stackingOrder();
                    return !order.isEmpty() && order.constLast() == quintptr(window->winId());
                },
                10s))
                << "the settings window stays under another window";
            if (!page) {
                ADD_FAILURE() << "no basic page";
                view->actionForOK();
                return;
            }
            EXPECT_TRUE(chooseFromMenu(page, page->mBtnPopVideoFrameRate, QStringLiteral("12")));
            EXPECT_TRUE(chooseFromMenu(page, page->mBtnPopVideoBitRate, QStringLiteral("1000")));
            // the folder panel runs modally: its steps start from a timer inside its run
            auto *timer = new QTimer;
            timer->setInterval(20);
            bool typed = false;
            QObject::connect(timer, &QTimer::timeout, [&, timer] {
                auto *panel = page->window()->findChild<QFileDialog *>();
                if (!panel || !panel->isVisible())
                    return;
                timer->stop();
                timer->deleteLater();
                typed = true;
                EXPECT_TRUE(WindowLayoutCheck::waitUntilDrawn(panel));
                EXPECT_TRUE(pumpUntil([&] {
                    return qobject_cast<QLineEdit *>(QApplication::focusWidget())
                        && panel->isAncestorOf(QApplication::focusWidget());
                }));
                EXPECT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
                EXPECT_TRUE(typeWithXTest(chosen.path()));
                EXPECT_TRUE(keyWithXTest(QStringLiteral("Return")));
                if (!pumpUntil([&] { return !panel->isVisible(); }, 10s))
                    panel->reject();
            });
            timer->start();
            page->scrollView()->ensureWidgetVisible(page->mBtnChangeRecordOutputPath, 0, 0);
            EXPECT_TRUE(clickWithXTest(page->mBtnChangeRecordOutputPath));
            EXPECT_TRUE(pumpUntil(
                [&] { return typed && !page->window()->findChild<QFileDialog *>(); }, 20s));
            EXPECT_EQ(page->mTextRecordOutputPath->text(), chosen.path());
            EXPECT_TRUE(clickWithXTest(view->btnSave()));
        });
        EXPECT_EQ(QZDialogPresenter::runModalDialog(window, &parent), 1);
        EXPECT_TRUE(ran);
        QZSettingsManager::defaultManager().closeVisibleShareWindow();
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(AppSettings::FileSaveFolderPath(), chosen.path());

    // the next recording, from the recording panel
    RecordWindowsRegistry::setProvider(nullptr); // no overlays over the recorded area
    RecordManager manager;
    QWidget window;
    auto host = std::make_shared<TestHost>(&window, &manager);
    auto *panel = MainRecordConfigView::LoadFromNib(&window);
    panel->setHost(host);
    window.resize(panel->size());
    window.move(600, 300);
    window.show();
    ASSERT_TRUE(pumpUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));
    panel->updateNewRegion_withScreen_withRegionType_isFixedArea(
        ScreenRect(40, 40, 320, 240), screen, kRecordRegionTypeCustom, false);
    ASSERT_TRUE(clickWithXTest(panel->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager.isRecording(); }, 20s));
    const auto run = manager.recordingPresset();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->frameRate(), 12);
    EXPECT_EQ(run->bitRate(), 1000);
    panel->showContextWithType(kRecordPanelContextRecording);
    ASSERT_TRUE(pumpUntil([&] { return panel->btnStop()->isVisible(); }, 10s));
    // until the panel shows three seconds recorded, however late the first frame came
    EXPECT_TRUE(pumpUntil(
        [&] { return panel->labelAudioOnlyDuration()->text() >= QStringLiteral("00:00:03"); },
        30s));
    ASSERT_TRUE(clickWithXTest(panel->btnStop()));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return run->state() == kRecordSessionStateCompleted
                || run->state() == kRecordSessionStateStopped;
        },
        20s));

    // the file is in the chosen folder, none in the default one, at 12 frames a second
    const QStringList files = QDir(chosen.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QFileInfo(run->outputFilePath()).absolutePath(), QDir(chosen.path()).absolutePath());
    EXPECT_EQ(QDir(defaultFolder).entryList(QDir::Files), QStringList());
    DecodedMedia media;
    ASSERT_TRUE(pumpUntil(
        [&] {
            media = decodeMedia(run->outputFilePath());
            return media.finished;
        },
        10s));
    ASSERT_TRUE(media.hasVideo);
    ASSERT_GT(media.videoDurationSeconds, 2.0);
    ASSERT_GE(media.frames.size(), 2u);
    // every gap between frames is a whole number of twelfths of a second: an unchanged screen
    // is written less often, and a grab a busy machine missed leaves a longer gap, but each
    // picture was taken on the 12 fps clock (at 10 fps a gap of 0.1 or 0.3 s, at 15 fps 0.2 s,
    // lies well off it)
    for (size_t i = 1; i < media.frames.size(); ++i) {
        const double gap = media.frames[i].timeSeconds - media.frames[i - 1].timeSeconds;
        const double periods = std::round(gap * 12);
        EXPECT_GE(periods, 1) << "frame " << i << " of " << media.frames.size();
        EXPECT_NEAR(gap, periods / 12, 0.15 / 12) << "frame " << i << " of " << media.frames.size();
    }

    // the folder removed afterwards: the next start says so first, then records into it again
    ASSERT_TRUE(QDir(chosen.path()).removeRecursively());
    const auto before = WindowLayoutCheck::visibleWindows();
    QString said;
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget *alert = nullptr;
        for (QWidget *top : WindowLayoutCheck::visibleWindows())
            // the alert, not the mask laid under it
            if (!before.count(top) && dynamic_cast<QZSubWindow *>(top) && top->windowHandle()
                && top->windowHandle()->isExposed())
                alert = top;
        if (!alert)
            return;
        timer->stop();
        timer->deleteLater();
        for (QLabel *label : alert->findChildren<QLabel *>())
            said += label->text() + QLatin1Char('\n');
        QAbstractButton *ok = nullptr;
        for (QAbstractButton *button : alert->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text() == CommLang::GetAppLang(QStringLiteral("OK")))
                ok = button;
        if (!ok) {
            ADD_FAILURE() << "the notice has no OK";
            alert->close();
            return;
        }
        EXPECT_TRUE(clickWithXTest(ok));
        EXPECT_TRUE(pumpUntil([&] { return !alert->isVisible(); }));
    });
    timer->start();
    // the ended run hands the controls back; the main window asks for the idle layout
    ASSERT_TRUE(pumpUntil([&] { return panel->btnRecordModes()->isEnabled(); }, 10s));
    panel->showContextWithType(kRecordPanelContextIdle);
    ASSERT_TRUE(pumpUntil([&] { return panel->btnStartRecord()->isVisible(); }, 10s));
    ASSERT_TRUE(clickWithXTest(panel->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager.isRecording(); }, 20s));
    EXPECT_TRUE(said.contains(chosen.path())) << said.toStdString();
    const auto second = manager.recordingPresset();
    ASSERT_TRUE(second);
    EXPECT_EQ(
        QFileInfo(second->outputFilePath()).absolutePath(), QDir(chosen.path()).absolutePath());
    panel->showContextWithType(kRecordPanelContextRecording);
    ASSERT_TRUE(pumpUntil([&] { return panel->btnStop()->isVisible(); }, 10s));
    ASSERT_TRUE(clickWithXTest(panel->btnStop()));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return second->state() == kRecordSessionStateCompleted
                || second->state() == kRecordSessionStateStopped;
        },
        20s));
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files).size(), 1);
    window.hide();
}
