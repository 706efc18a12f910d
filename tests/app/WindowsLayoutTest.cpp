// The application's smaller windows as a person meets them, on an X server of the test's own
// with a window manager: the mini panel, the volume dialog, the webcam-only panel, the alerts
// and the rename sheet, in each of their states and in both languages, have no control outside
// their window or over a sibling and no text larger than its control; they are at least the
// sizes they are drawn for and grow when a language needs it, also while they are open. With
// STILLCAST_GALLERY_DIR set, a screenshot of each state is written there (scripts/gallery).

#include "app/QZAudioControlManager.h"
#include "app/QZAudioControlView.h"
#include "app/QZCameraRecordView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZRecordCompletionAlertView.h"
#include "foundation/QZRenameWindow.h"
#include "foundation/QZSubWindow.h"
#include "foundation/QZSubWindowHeaderBar.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordingDurationLabelView.h"
#include "recording/RecordingMiniPanel.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace WindowLayoutCheck;

namespace {

const QString kEnglish = QStringLiteral("English");
const QString kChinese = QStringLiteral("ChineseSimplified");

void setLanguage(const QString &language)
{
    ASSERT_TRUE(CommLang::setCurrentLangName(language)) << language.toStdString();
    // as the application does once its language is read
    NotificationCenter::defaultCenter().post(QStringLiteral("notification.lang.appLangDidChange"));
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Shows the window at a fixed place, checks its layout and writes its screenshot.
void checkShown(QWidget *window, const QString &language, const QString &state)
{
    SCOPED_TRACE(state.toStdString());
    window->move(300, 200);
    window->show();
    window->raise();
    ASSERT_TRUE(waitUntilDrawn(window));
    EXPECT_EQ(joined(settledLayoutFaultsOf(window)), "");
    saveShot(language, state);
}

// The lines of light text the screen shows in the label's area, read back from the X server.
int textLinesShown(const QLabel *label)
{
    const QRect area(label->mapToGlobal(QPoint(0, 0)), label->size());
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < shot.height(); ++y) {
        bool light = false;
        for (int x = 0; x < shot.width() && !light; ++x)
            light = qRed(shot.pixel(x, y)) > 120;
        lines += light && !inLine ? 1 : 0;
        inLine = light;
    }
    return lines;
}

// The window is the size its content is drawn for (with the header of a sub-window) in
// English, and at least that in other languages.
void expectAimedSize(const QWidget *window, QSize aimed, bool withHeader, const QString &language)
{
    if (withHeader)
        aimed.rheight() += QZSubWindowHeaderBar::kHeaderHeight;
    if (language == kEnglish) {
        EXPECT_EQ(window->size(), aimed);
        return;
    }
    EXPECT_GE(window->width(), aimed.width());
    EXPECT_GE(window->height(), aimed.height());
}

class WindowsLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
        AppSettings::resetRunValuesForTesting();
        qputenv("STILLCAST_TEST_CAMERA", "1");
    }

    void TearDown() override { CommLang::setCurrentLangName(kEnglish); }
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

std::unique_ptr<QZSubWindow> completionAlert(qint64 action)
{
    return QZAlertManager::GetRecordCompletionActionAlertWithActionType(action);
}

// The ready-made alerts, each a new window not yet shown, and the size its content is drawn for.
const struct
{
    const char *state;
    std::function<std::unique_ptr<QZSubWindow>()> make;
    QSize aimed;
} kAlerts[] = {
    { "alert-delete", QZAlertManager::GetDeleteFileAlertWindow, { 470, 150 } },
    { "alert-exit-while-recording", QZAlertManager::GetExitAppWhenRecordingAlert, { 470, 150 } },
    { "alert-sound-device", QZAlertManager::GetSystemSoundDeviceNoFoundAlert, { 470, 150 } },
    { "alert-invalid-task", QZAlertManager::GetTaskCreateInvalidAlert, { 470, 150 } },
    { "alert-completion-quit", [] { return completionAlert(1); }, { 440, 150 } },
    { "alert-completion-sleep", [] { return completionAlert(2); }, { 440, 150 } },
    { "alert-completion-shut-down", [] { return completionAlert(3); }, { 440, 150 } },
};

} // namespace

TEST_F(WindowsLayout, MiniPanelFitsItsRowInEachState)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language : { kEnglish, kChinese }) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);
        RecordingMiniPanel panel;
        // the row is drawn for 330 x 70 and needs no more
        EXPECT_EQ(panel.size(), QSize(RecordingMiniPanel::kWidth, RecordingMiniPanel::kHeight));
        panel.durationLabel()->setFormatDurationString(QStringLiteral("01:23:45"));
        checkShown(&panel, language, QStringLiteral("mini-panel"));
        panel.setIsPaused(true);
        checkShown(&panel, language, QStringLiteral("mini-panel-paused"));
        // a webcam-only run: no drawing board
        panel.setIsPaused(false);
        panel.setDrawboardEnable(false);
        checkShown(&panel, language, QStringLiteral("mini-panel-webcam-only"));
        // the buttons lie in a row, left to right, none over the duration
        const QWidget *row[] = { panel.pauseButton(), panel.stopButton(), panel.durationLabel(),
            panel.screenshotButton(), panel.mBtnDraw(), panel.panelMaxButton() };
        for (size_t i = 1; i < std::size(row); ++i)
            EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right()) << i;
    }
}

TEST_F(WindowsLayout, VolumeDialogAndWebcamPanelFitTheirTexts)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language : { kEnglish, kChinese }) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);

        QZAudioControlManager &volumes = QZAudioControlManager::defaultManager();
        QZSubWindow *volume = volumes.getAudioControlWindow();
        ASSERT_TRUE(volume);
        expectAimedSize(volume, QSize(440, 200), true, language);
        checkShown(volume, language, QStringLiteral("volume"));
        volumes.closeVisibleShareWindow();

        auto window = QZSubWindow::LoadFromNib();
        auto *view = QZCameraRecordView::LoadFromNib();
        ASSERT_TRUE(window && view);
        window->setTitleValue(CommLang::GetAppLang(QStringLiteral("TaskRecWebcam")));
        window->addDocumentView(view);
        expectAimedSize(window.get(), QSize(480, 470), true, language);
        checkShown(window.get(), language, QStringLiteral("webcam-only"));
        view->setRecordStatus(true);
        view->setRecordingDurationString(QStringLiteral("01:23:45"));
        view->setRecordingSizeString(QStringLiteral("123.4 MB"));
        checkShown(window.get(), language, QStringLiteral("webcam-only-run"));
        view->setRecordStatus(false);
        view->actionForWindowShouldClose();
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return !window->isVisible(); }, 10s));
    }
}

TEST_F(WindowsLayout, AlertsAndRenameSheetFitTheirTexts)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language : { kEnglish, kChinese }) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);
        for (const auto &alert : kAlerts) {
            std::unique_ptr<QZSubWindow> window = alert.make();
            ASSERT_TRUE(window) << alert.state;
            expectAimedSize(window.get(), alert.aimed, true, language);
            checkShown(window.get(), language, QLatin1String(alert.state));
            window->hide();
        }

        // alerts that name what they are about grow in height for their longer texts
        const struct
        {
            const char *state;
            const char *title;
            const char *message;
            const char *placeholder;
            const char *value;
        } kNamed[] = {
            { "alert-hotkey-held", "HotkeyTakenTitle", "HotkeyTakenMessage", "[#Hotkey#]",
                "Shift+Super+J" },
            { "alert-hotkeys-held", "HotkeysTakenTitle", "HotkeysTakenMessage", "[#Hotkey#]",
                "Super+D, Super+E, Shift+Super+J" },
            { "alert-edit-no-program", "FileEditFailed", "FileEditNoProgram", "[#FilePath#]",
                "/home/user/Videos/Recording 2026-12-19 at 10.11.12.mp4" },
        };
        for (const auto &named : kNamed) {
            SCOPED_TRACE(named.state);
            auto window = QZAlertManager::GetNoticeAlert(QLatin1String(named.title),
                QLatin1String(named.message),
                { { QLatin1String(named.placeholder), QLatin1String(named.value) },
                    { QStringLiteral("[#AppName#]"), QStringLiteral("Stillcast") } });
            ASSERT_TRUE(window);
            EXPECT_GE(window->width(), 470);
            checkShown(window.get(), language, QLatin1String(named.state));
            window->hide();
        }

        // an alert with a message of several lines grows instead of cutting it
        auto window = QZAlertManager::GetExitAppWhenRecordingAlert();
        auto *view = dynamic_cast<QZAlertView *>(window->documentView());
        ASSERT_TRUE(view);
        const QString longMessage
            = CommLang::GetAppLang(QStringLiteral("RecordingWillNotSave")).repeated(6);
        view->setNoticeMessage(longMessage);
        EXPECT_GT(view->height(), 150);
        checkShown(window.get(), language, QStringLiteral("alert-long-message"));
        window->hide();

        // a word longer than a line (a file name with no spaces) breaks into lines instead of
        // running past the edge or widening the alert
        auto longWord = QZAlertManager::GetExitAppWhenRecordingAlert();
        auto *wordView = dynamic_cast<QZAlertView *>(longWord->documentView());
        ASSERT_TRUE(wordView);
        const QString word = QStringLiteral("Recording_") + QString(160, QLatin1Char('x'));
        wordView->setNoticeMessage(word);
        EXPECT_EQ(wordView->noticeMessage(), word);
        EXPECT_EQ(longWord->width(), QZAlertManager::GetExitAppWhenRecordingAlert()->width());
        EXPECT_GT(wordView->height(), 150);
        checkShown(longWord.get(), language, QStringLiteral("alert-long-word"));
        // read once the alert's pixels have reached the screen
        int lines = 0;
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] { return (lines = textLinesShown(wordView->noticeTypeMessageLabel())) >= 3; },
            10s))
            << "lines shown: " << lines;
        longWord->hide();

        auto sheet = QZRenameWindow::loadForNib();
        ASSERT_TRUE(sheet);
        expectAimedSize(sheet.get(), QSize(360, 150), false, language);
        sheet->setFileName(QStringLiteral("Recording 2026-12-19 at 10.11.12"));
        checkShown(sheet.get(), language, QStringLiteral("rename"));
        sheet->hide();
    }
}

TEST_F(WindowsLayout, OpenWindowsFollowALanguageChange)
{
    ON_PRIVATE_DISPLAY();
    setLanguage(kEnglish);
    std::vector<std::unique_ptr<QZSubWindow>> alerts;
    for (const auto &alert : kAlerts) {
        alerts.push_back(alert.make());
        ASSERT_TRUE(alerts.back()) << alert.state;
    }
    auto sheet = QZRenameWindow::loadForNib();
    QZAudioControlManager &volumes = QZAudioControlManager::defaultManager();
    QZSubWindow *volume = volumes.getAudioControlWindow();
    ASSERT_TRUE(sheet && volume);

    std::vector<QWidget *> windows { sheet.get(), volume };
    for (const auto &alert : alerts)
        windows.push_back(alert.get());
    for (QWidget *window : windows) {
        window->show();
        ASSERT_TRUE(waitUntilDrawn(window));
    }

    // each window, open in English, is laid out again in Chinese
    setLanguage(kChinese);
    for (QWidget *window : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        EXPECT_EQ(joined(settledLayoutFaultsOf(window)), "");
    }
    volumes.closeVisibleShareWindow();
}
