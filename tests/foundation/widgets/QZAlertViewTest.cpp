/*
 * Exercises the ready-made alerts through the windows that QZAlertManager builds, looking at
 * texts, layout, settings and the code a modal run returns. A modal run blocks the test body, so
 * clicks and checks meant for the middle of a run are queued with a zero timer beforehand and
 * carried out by the run's own event loop. The fixture supplies a shown parent window and switches
 * to English, since texts are compared with the current language table. The language and the
 * tables are process-wide, so a test that changes them puts them back before it ends.
 */
#include "foundation/QZAlertView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZRecordCompletionAlertView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Gives null when the window's document view is of another type; the test of the ready-made alerts
// turns that into a failure with its ASSERT_TRUE on the view.
QZAlertView *alertViewOf(QZSubWindow *window)
{
    return dynamic_cast<QZAlertView *>(window->documentView());
}

// Clicks the button once the alert is the modal window (an alert may wait behind another).
void clickWhenModal(QZSubWindow *window, QAbstractButton *button)
{
    // Both pointers are captured by value because the callback runs after this function has
    // returned. The window and the button must therefore outlive the modal run that the caller
    // starts next.
    QTimer::singleShot(0, [window, button] {
        // Waiting here goes on handling events, so a run that is still in front can finish in the
        // meantime. The ASSERT leaves only the lambda: if the window never becomes modal, no click
        // is sent.
        ASSERT_TRUE(
            TestSupport::pumpUntil([&] { return QZModalSession::modalWindow() == window; }));
        QTest::mouseClick(button, Qt::LeftButton);
    });
}

class QZAlertViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no text is compared in the
        // wrong language.
        ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
        main.resize(800, 600);
        main.show();
    }
    QZCustomWindow main;
};

// Runs the same alert twice, once for each button: OK must make runModalAlert return 1 and Cancel
// 0. The parent's child windows are counted during and after the run to show that the mask comes
// and goes with the alert.
TEST_F(QZAlertViewTest, OkAnswersOneAndCancelZeroOverTheParentsMask)
{
    const struct
    {
        const char *name;
        bool ok;
        int expected;
    } kCases[] = { { "OK", true, 1 }, { "Cancel", false, 0 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto alert = QZAlertManager::GetExitAppWhenRecordingAlert();
        ASSERT_TRUE(alert);
        QZAlertView *view = alertViewOf(alert.get());
        // Starts false and is set only inside the run, so a callback that never ran also fails the
        // test.
        bool maskedDuringRun = false;
        // Queued ahead of the click, so that the count is taken while the alert is still up.
        // Capturing locals by reference works because runModalAlert does not return to this scope
        // before the run is over.
        QTimer::singleShot(0, [&] {
            maskedDuringRun = QZWindowLevelRegistry::shared().childWindows(&main).size() == 2;
        });
        clickWhenModal(alert.get(), c.ok ? view->okButton() : view->cancelButton());
        EXPECT_EQ(QZDialogPresenter::runModalAlert(alert.get(), &main), c.expected);
        EXPECT_TRUE(maskedDuringRun) << "the mask and the alert are the parent's children";
        EXPECT_TRUE(QZWindowLevelRegistry::shared().childWindows(&main).isEmpty());
        EXPECT_FALSE(alert->isVisible());
        // centred on the parent
        EXPECT_EQ(alert->geometry().center(), main.geometry().center());
    }
}

TEST_F(QZAlertViewTest, EachReadyMadeAlertHasItsTitleMessageAndButtons)
{
    // Each row names a factory, the language keys of its title and message, and which optional
    // parts the alert has. Only the delete alert has a check box and a title icon, and only the
    // invalid task alert has no Cancel.
    const struct
    {
        const char *name;
        std::function<std::unique_ptr<QZSubWindow>()> make;
        const char *titleId;
        const char *messageId;
        bool checkBox, cancel, titleIcon;
    } kCases[] = {
        { "delete", QZAlertManager::GetDeleteFileAlertWindow, "Delete", "DeleteTip", true, true,
            true },
        { "exit while recording", QZAlertManager::GetExitAppWhenRecordingAlert,
            "CloseActionExitProgram", "RecordingWillNotSave", false, true, false },
        { "sound device", QZAlertManager::GetSystemSoundDeviceNoFoundAlert, "DeviceNotDetected",
            "VirtualAudioDeviceInstallFailedAlert", false, true, false },
        { "invalid task", QZAlertManager::GetTaskCreateInvalidAlert, "InvalidTaskSet",
            "TaskNeedSetRec", false, false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto alert = c.make();
        ASSERT_TRUE(alert);
        EXPECT_FALSE(alert->isVisible()) << "factories answer a window not yet shown";
        QZAlertView *view = alertViewOf(alert.get());
        ASSERT_TRUE(view);
        // The expected text is looked up with the same key, so rewording a table entry does not
        // break the test, while using the wrong key does.
        EXPECT_EQ(alert->titleValue(), CommLang::GetAppLang(QLatin1String(c.titleId)));
        EXPECT_EQ(view->noticeMessage(), CommLang::GetAppLang(QLatin1String(c.messageId)));
        EXPECT_FALSE(view->noticeTypeIcon()->pixmap().isNull()) << "the icon infoErro";
        EXPECT_EQ(view->isNeedCheckButton(), c.checkBox);
        // The alert has not been shown, so isVisible() would be false for every button;
        // isVisibleTo(view) tells whether the button would appear once the view does.
        EXPECT_EQ(view->cancelButton()->isVisibleTo(view), c.cancel);
        EXPECT_EQ(!alert->titleIcon().isNull(), c.titleIcon);
        EXPECT_EQ(view->OKButtonTitle(), CommLang::GetAppLang(QStringLiteral("OK")));
    }
}

TEST_F(QZAlertViewTest, WithoutCancelTheOkButtonTakesItsPlaceAndAnswersOne)
{
    // OK stands where Cancel stands in an alert that has both
    auto alert = QZAlertManager::GetTaskCreateInvalidAlert();
    auto withCancel = QZAlertManager::GetExitAppWhenRecordingAlert();
    QZAlertView *view = alertViewOf(alert.get());
    for (QZSubWindow *window : { alert.get(), withCancel.get() }) {
        window->show();
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return alertViewOf(window)->okButton()->geometry().right() > 0; }));
    }
    // A widget's geometry is relative to its parent, so the two buttons can be compared although
    // their alerts are separate windows.
    EXPECT_EQ(
        view->okButton()->geometry(), alertViewOf(withCancel.get())->cancelButton()->geometry());
    withCancel->hide();
    clickWhenModal(alert.get(), view->okButton());
    EXPECT_EQ(QZDialogPresenter::runModalAlert(alert.get(), &main), 1);
}

TEST_F(QZAlertViewTest, MessageFitsOneLineOrWrapsToTwoAt370Points)
{
    QZAlertView view;
    const QFontMetrics metrics(view.noticeTypeMessageLabel()->font());
    const QString shortText = QStringLiteral("Delete the selected files?");
    const QString longText = QString(QStringLiteral("A recording is in progress. ")).repeated(3);
    // Guards the premise of the test: the width depends on the font in use, and a text that fitted
    // the limit would never wrap.
    ASSERT_GT(metrics.horizontalAdvance(longText), QZAlertView::kMessageMaxWidth);

    view.setNoticeMessage(shortText);
    const QSize oneLine = view.noticeTypeMessageLabel()->size();
    EXPECT_LT(oneLine.width(), QZAlertView::kMessageMaxWidth);
    EXPECT_GE(oneLine.width(), metrics.horizontalAdvance(shortText));

    view.setNoticeMessage(longText);
    view.show();
    const QLabel *label = view.noticeTypeMessageLabel();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return label->x() > 0; }));
    EXPECT_EQ(label->width(), QZAlertView::kMessageMaxWidth);
    EXPECT_EQ(label->height(), 2 * oneLine.height());
    // beside the icon, centred on it
    const QRect icon = view.noticeTypeIcon()->geometry();
    // QRect::right() is x + width - 1, so the 1 steps to the first pixel past the icon and 8 is
    // the gap. An icon at x 20 and 40 wide has right() 59, which puts the label at 68.
    EXPECT_EQ(label->x(), icon.right() + 1 + 8);
    EXPECT_EQ(label->geometry().center().y(), icon.center().y());
}

// Type 1 swaps the plain message for the one with the check box; 5 must leave that choice alone,
// neither going back to the plain message nor hiding both. The view is shown first because
// isVisible() is false in a hidden parent.
TEST_F(QZAlertViewTest, MessageTypeFiveChangesNothing)
{
    QZAlertView view;
    view.show();
    view.setMessageType(1);
    view.setMessageType(5);
    EXPECT_FALSE(view.noticeMessageView()->isVisible());
    EXPECT_TRUE(view.checkMessageView()->isVisible());
}

TEST_F(QZAlertViewTest, DeleteAlertsCheckBoxSwitchesTheConfirmationAtOnce)
{
    // Fixes the starting value, since the setting may hold anything. The check box means the
    // opposite of the setting: checked turns the confirmation off, and the second click turns it
    // on again.
    AppSettings::SetShowAlertWhenDeleteFileEnable(true);
    auto alert = QZAlertManager::GetDeleteFileAlertWindow();
    QZAlertView *view = alertViewOf(alert.get());
    alert->show();
    QTest::mouseClick(view->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(view->checkButtonState());
    EXPECT_FALSE(AppSettings::GetShowAlertWhenDeleteFileEnable()) << "before OK or Cancel";
    QTest::mouseClick(view->checkButton(), Qt::LeftButton);
    EXPECT_FALSE(view->checkButtonState());
    EXPECT_TRUE(AppSettings::GetShowAlertWhenDeleteFileEnable());
}

TEST_F(QZAlertViewTest, OkWithoutAModalRunOnlyClosesTheWindow)
{
    auto alert = QZAlertManager::GetExitAppWhenRecordingAlert();
    alert->show();
    QTest::mouseClick(alertViewOf(alert.get())->okButton(), Qt::LeftButton);
    EXPECT_FALSE(alert->isVisible());

    // nor is another window's run answered by this alert (its input is held back by that run;
    // the action is called as code would)
    auto other = QZSubWindow::LoadFromNib();
    alert->show();
    QTimer::singleShot(0, [&] {
        alertViewOf(alert.get())->actionForOK();
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(QZModalSession::modalWindow(), other.get());
        // 7 is a code that neither OK nor Cancel gives, so getting it back shows that this call
        // ended the other window's run and not the alert's OK, which would have answered 1.
        QZModalSession::stopModalWithCode(7);
    });
    EXPECT_EQ(QZModalSession::runModalForWindow(other.get()), 7);
}

// Nests two runs. The first alert's loop starts the second run, which has to wait; a callback
// handled during that wait ticks the countdown and cancels the first alert. Then the second alert
// becomes modal and is cancelled by its own queued click.
TEST_F(QZAlertViewTest, AlertAskedForDuringAnotherRunWaitsAndBothAnswersArrive)
{
    auto first = QZAlertManager::GetDeleteFileAlertWindow();
    auto second = QZAlertManager::GetRecordCompletionActionAlertWithActionType(2);
    // Starts as a value no button answers, so a second run that never returned cannot pass for
    // Cancel.
    int secondCode = -99;
    bool countedWhileWaiting = true;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            // the completion alert is waiting: its countdown must not run
            auto *countdown = dynamic_cast<QZRecordCompletionAlertView *>(second->documentView());
            countdown->updateCountDownOnMainThread();
            countedWhileWaiting
                = countdown->countDown() != QZRecordCompletionAlertView::kCountDownSeconds;
            QTest::mouseClick(alertViewOf(first.get())->cancelButton(), Qt::LeftButton);
        });
        clickWhenModal(second.get(),
            dynamic_cast<QZRecordCompletionAlertView *>(second->documentView())->cancelButton());
        secondCode = QZDialogPresenter::runCompletionAlert(second.get(), &main);
    });
    // The second run happens in a callback on top of this call, so secondCode is already set when
    // this returns.
    EXPECT_EQ(QZDialogPresenter::runModalAlert(first.get(), &main), 0);
    EXPECT_EQ(secondCode, 0);
    EXPECT_FALSE(countedWhileWaiting);
    EXPECT_FALSE(QZModalSession::hasModalWindow());
}

TEST_F(QZAlertViewTest, SoundDeviceAlertHasATextOfItsOwnWhereTheTableHasNone)
{
    QTemporaryDir tables;
    QFile english(tables.filePath(QStringLiteral("English.json")));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.write(R"({"_displayName": "English", "_code": "en", "OK": "OK"})");
    // Closing flushes the buffered text to disk, where reloadTables has to find it. The table
    // leaves out the message's key on purpose.
    english.close();
    CommLang::reloadTables(tables.path());
    auto alert = QZAlertManager::GetSystemSoundDeviceNoFoundAlert();
    // The alert took its text while the small table was loaded, so the tables can be reloaded
    // before the check and later tests do not run on the small one.
    CommLang::reloadTables();
    EXPECT_EQ(alertViewOf(alert.get())->noticeMessage(),
        QString::fromUtf8("Virtual sound card can\u2019t be detected, fix it now? Otherwise the "
                          "program cannot run normally."));
}

TEST_F(QZAlertViewTest, TextsFollowALanguageChange)
{
    auto alert = QZAlertManager::GetDeleteFileAlertWindow();
    QZAlertView *view = alertViewOf(alert.get());
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("ChineseSimplified")));
    // The alert already exists at this point, so its texts have to be replaced in place and not
    // just chosen when it is built.
    NotificationCenter::defaultCenter().post(QZLangBinding::kNotificationAppLangDidChange);
    // Compared with literal text, which proves that the table really changed; a lookup on both
    // sides would also agree if the language had stayed English.
    EXPECT_EQ(alert->titleValue(), QString::fromUtf8("删除"));
    EXPECT_EQ(view->noticeMessage(), CommLang::GetAppLang(QStringLiteral("DeleteTip")));
    EXPECT_EQ(view->checkButtonTitle(), QString::fromUtf8("不再提示"));
    EXPECT_EQ(view->OKButtonTitle(), QString::fromUtf8("确定"));
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
}

} // namespace
