// The settings window's first page as a person meets it, on an X server of the test's own with a
// window manager: check boxes, radios, menus, swatches and number fields pressed and typed with
// XTest, every change read back from the defaults file on the disk; the reset; the folder and
// colour choosers; the section buttons and the knob; the layout in both languages.
#include "settings/QZBasicSettingsView.h"
#include "settings/QZSettingsManager.h"
#include "settings/QZSettingsView.h"

#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/X11WindowStack.h"
#include "settings/MouseClickCustomColorButton.h"
#include "settings/MouseClickMultImageButton.h"
#include "settings/QZSettingScrollView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/settings/SettingsWindowRun.h"
#include "tests/support/PrivateDisplayTest.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCborMap>
#include <QCborValue>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;
using WindowLayoutCheck::clickAtWithXTest;
using WindowLayoutCheck::clickWithXTest;
using WindowLayoutCheck::keyWithXTest;
using WindowLayoutCheck::typeWithXTest;

namespace {

// Shorthand for the shared manager through which the tests reach the window and its page.
// settingsView() is tested for null before the final OK in run(), because the steps may already
// have closed the window by then.
QZSettingsManager &manager()
{
    return QZSettingsManager::defaultManager();
}

// The value the defaults file on the disk holds for the key; undefined when it holds none.
QCborValue stored(const QString &key)
{
    // An unset variable and an empty one both read as an empty string here, so either falls back
    // to .config in the home folder, as the XDG base directory convention has it.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    // Opened afresh on every call, so an answer reflects what has reached the disk by now and not
    // what the settings store holds in memory.
    QFile file(config + QStringLiteral("/Stillcast/defaults.cbor"));
    if (!file.open(QIODevice::ReadOnly))
        return QCborValue(QCborSimpleType::Undefined);
    // Content that is no CBOR map turns into an empty map, and a key missing from a map gives
    // undefined. Both therefore look the same to the caller as a missing file, and storedNumber()
    // makes -1 of them.
    return QCborValue::fromCbor(file.readAll()).toMap().value(key);
}

// A stored BOOL or number as a number; -1 when the key holds neither.
qint64 storedNumber(const QString &key)
{
    // Switches may be stored as BOOL or as a number, so both come out as 1 or 0 and the tables
    // below need one column of numbers for them. A double loses its fraction. Text, a missing key
    // and a missing file all give -1, which the tests read as "not written yet".
    const QCborValue value = stored(key);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return -1;
}

// Fixture that puts the real settings window on screen for each test and hands its first page to
// the test's steps. The steps run inside the window's modal run, so run() is also what ends that
// run once they return.
class BasicSettingsPage : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Closes the window if a test left it up, and puts the language back. The language is
        // shared by the whole process, so a test that ends in Chinese would otherwise hand Chinese
        // titles to the next one.
        manager().closeVisibleShareWindow();
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }

    // Runs the settings window modally over a parent window; the steps run once it is on
    // screen. Answers the run's code.
    int run(const std::function<void(QZBasicSettingsView *)> &steps)
    {
        // A failed ASSERT in the steps returns from the steps' own lambda and not from this one.
        // Control still comes back here and reaches the OK below, so a failing test does not stay
        // stuck in the modal run.
        return runSettingsWindowOver(QRect(60, 40, 1100, 800), [&](QZSubWindow *window) {
            EXPECT_TRUE(WindowLayoutCheck::waitUntilDrawn(window));
            // XTest moves the real pointer and presses whatever lies under it on the screen. With
            // another window on top, the presses of the steps would land in that one, so the steps
            // wait for the settings window to be raised.
            EXPECT_TRUE(pumpUntil([&] { return isRaisedOverAll(window); }, 10s))
                << "the settings window stays under another window";
            // The first page is handed out under a more general type. The cast gives null for a
            // page of another class, which is reported as a failure instead of being passed to the
            // steps.
            auto *page
                = dynamic_cast<QZBasicSettingsView *>(manager().settingsView()->basicSettingView());
            if (!page)
                ADD_FAILURE() << "the first page is not the basic page";
            else
                steps(page);
            // Ends the modal run so that run() can return. The view is asked for again, not
            // remembered from above, because the steps may have closed the window and then there
            // is nothing left to end.
            if (manager().settingsView())
                manager().settingsView()->actionForOK();
        });
    }
};

// Brings a control into the visible part of the column as a person does: the section's button
// on the left, then a scroll to the control when the section is taller than the view.
::testing::AssertionResult bringIntoView(QZBasicSettingsView *page, QWidget *control)
{
    // Finds the section that holds the control and presses its button. A control outside every
    // section causes no press, and the loop just runs out; the scroll after it then does the whole
    // work.
    for (const QZBasicSettingsView::Section &section : page->sections()) {
        if (!section.view->isAncestorOf(control))
            continue;
        if (auto pressed = clickWithXTest(section.button); !pressed)
            return pressed;
        // Both conditions are needed. The page names the pressed button as its last shown item
        // while the column is still moving, so the flag tells when the movement is over. Going on
        // earlier would let the running scroll carry the control away again.
        if (!pumpUntil([&] {
                return page->lastShowItem() == section.button && !page->isScrollByLeftKnob();
            }))
            return ::testing::AssertionFailure() << "the section's scroll did not end";
        break;
    }
    // With margins of 0 the column moves just as far as it takes to show the control, and stays
    // put when the section's own scroll has already shown it.
    page->scrollView()->ensureWidgetVisible(control, 0, 0);
    QWidget *viewport = page->scrollView()->viewport();
    // The control's rectangle is taken over into the viewport's coordinates and must lie inside it
    // completely. A half hidden control does not count, since its centre, or the edge next to it,
    // could be out of reach of a press.
    const bool shown = pumpUntil([&] {
        const QRect at(control->mapTo(viewport, QPoint(0, 0)), control->size());
        return viewport->rect().contains(at);
    });
    if (!shown)
        return ::testing::AssertionFailure() << "the control stays out of sight";
    return ::testing::AssertionSuccess();
}

// Runs the steps once the finder finds a shown window. A chooser runs modally: steps started
// from the code that opened it would wait beneath its run, so they start from a timer, which
// fires inside whatever run is current.
void whenShown(const std::function<QWidget *()> &find, const std::function<void(QWidget *)> &steps)
{
    // The timer has no parent, because this function returns long before the window appears. It
    // looks every 20 ms and removes itself after the first hit. The finder and the steps are
    // copied into the lambda for the same reason, but what they refer to must outlive the wait:
    // callers hold their locals in scope by waiting for a flag that the steps set.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, find, steps] {
        QWidget *window = find();
        // A dialog can already exist as a child object before it is on screen, so being found is
        // not enough.
        if (!window || !window->isVisible())
            return;
        // Stopped before the steps run, because the steps handle events while they wait and a
        // timer still running would start them a second time inside themselves. The deletion is
        // deferred, as this lambda belongs to the timer's connection and is still executing.
        timer->stop();
        timer->deleteLater();
        steps(window);
    });
    timer->start();
}

::testing::AssertionResult press(QZBasicSettingsView *page, QWidget *control)
{
    // The first failure is handed on with its own message, so a failed ASSERT around press() tells
    // whether the section button, the scroll or the press on the control itself went wrong.
    if (auto seen = bringIntoView(page, control); !seen)
        return seen;
    return clickWithXTest(control);
}

} // namespace

// Presses each check box twice and each radio once, and compares the drawn state with the number
// on the disk after every press. The defaults file starts without these keys, which is how the
// test can tell a default that is merely shown from one that has been written.
TEST_F(BasicSettingsPage, EachCheckBoxWritesItsKeyWhenPressed)
{
    ON_PRIVATE_DISPLAY();
    run([](QZBasicSettingsView *page) {
        const struct
        {
            const char *name;
            QZCheckHoverButton *box;
            const char *key;
            // The state drawn while the key is still missing from the file. It also fixes the two
            // values the presses must give: a box that starts at 1 goes to 0 and back to 1, one
            // that starts at 0 goes to 1 and back to 0.
            int shownAtStart;
        } kBoxes[] = {
            { "launch at log-in", page->mCbtnPowerOn, "userdefault.app.boolAutoLaunch", 1 },
            { "hide for screenshots", page->mCbtnHideWhenScreenshots,
                "userdefault.screenshot.hiddenMainPanel", 0 },
            { "mini panel while recording", page->mCbtnHiddenWhenRecording,
                "userdefault.settings.boolHiddenFloatingWindowWhenRecording", 0 },
            { "mini panel while minimised", page->mCbtnPanelMinIsHidden,
                "userdefault.settings.boolHiddenFloatingWindowWhenMainPanelMin", 0 },
            { "open the uploaded page", page->mCbtnUploadCompletedOpenFile,
                "userdefault.settings.boolUploadCompletedOpenFile", 1 },
            { "record the pointer", page->mCbtnShowMouse, "userdefault.record.recordMouseEnable",
                1 },
            { "click rings", page->mCbtnRecordMouseClick,
                "userdefault.settings.boolShowMouseClickAnimation", 0 },
            { "countdown", page->mCbtnShowCountdownBeforeRecord,
                "userdefault.record.showCountDownEnable", 1 },
            { "start sound", page->mCbtnPlayStartRecordSound,
                "userdefault.record.playSoundBeforeRecordEnable", 0 },
            { "region boundary", page->mCbtnShowRecordAreaSquare,
                "userdefault.record.showRecordAreaWhenRecordingEnable", 1 },
            { "split", page->mCbtnAutoSplitRecordFile, "userdefault.splitRecordFile.splitEnable",
                0 },
        };
        for (const auto &b : kBoxes) {
            SCOPED_TRACE(b.name);
            EXPECT_EQ(b.box->state(), b.shownAtStart) << "the default is not shown";
            // Showing a default must not store it. A -1 here proves that building the page left
            // the key alone, so the number read after the press comes from the press.
            EXPECT_EQ(storedNumber(QString::fromLatin1(b.key)), -1) << "written before a press";
            for (int expected : { 1 - b.shownAtStart, b.shownAtStart }) {
                ASSERT_TRUE(press(page, b.box));
                // The wait is for the drawn state alone; the file is then read once with no
                // further wait. The page therefore has to have the new value on the disk by the
                // time the box shows it.
                ASSERT_TRUE(pumpUntil([&] { return b.box->state() == expected; }));
                EXPECT_EQ(storedNumber(QString::fromLatin1(b.key)), expected);
            }
        }
        // the click rings switch the four swatches on and off
        for (QWidget *swatch :
            QList<QWidget *> { page->mBtnRedMouseClick, page->mBtnUserDefineMouseClick })
            EXPECT_FALSE(swatch->isEnabled());
        // The loop above pressed the click rings twice and left them at 0, which is why the
        // swatches were expected to be disabled. This press takes them to 1.
        ASSERT_TRUE(press(page, page->mCbtnRecordMouseClick));
        ASSERT_TRUE(pumpUntil([&] { return page->mBtnRedMouseClick->isEnabled(); }));
        EXPECT_TRUE(page->mBtnUserDefineMouseClick->isEnabled());

        // the pairs of radios: the pressed one ticked, the other cleared, the choice stored
        const struct
        {
            const char *name;
            QZCheckHoverButton *radio;
            QZCheckHoverButton *other;
            const char *key;
            // Both radios of a pair share one key and differ in the number they store. The rows of
            // a pair follow each other, so the second row presses the radio that the first has
            // just cleared and has to turn the stored number round. The split radios are pressed
            // while the split box is off.
            int stored;
        } kRadios[] = {
            { "quit on close", page->mRbtnExitApp, page->mRbtnMinMainPanel,
                "userdefault.settings.boolCloseMainPanelToExitApp", 1 },
            { "minimise on close", page->mRbtnMinMainPanel, page->mRbtnExitApp,
                "userdefault.settings.boolCloseMainPanelToExitApp", 0 },
            { "split by size", page->mCbtnAutoSplitByFileSize, page->mCbtnAutoSplitByFileDuration,
                "userdefault.splitRecordFile.splitTypeIsDuration", 0 },
            { "split by duration", page->mCbtnAutoSplitByFileDuration,
                page->mCbtnAutoSplitByFileSize, "userdefault.splitRecordFile.splitTypeIsDuration",
                1 },
        };
        for (const auto &r : kRadios) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(press(page, r.radio));
            ASSERT_TRUE(pumpUntil([&] { return r.radio->state() == 1; }));
            EXPECT_EQ(r.other->state(), 0);
            EXPECT_EQ(storedNumber(QString::fromLatin1(r.key)), r.stored);
        }
    });
}

// Stores values that differ from what the reset writes, opens the page on them, presses Reset and
// then compares file and controls key by key. The click rings and their colour are set as well, to
// show that the reset passes them by.
TEST_F(BasicSettingsPage, ResetPutsEveryKeyBackAndTheControlsShowIt)
{
    ON_PRIVATE_DISPLAY();
    // every setting of the page away from its default before the window is built
    const QString elsewhere
        = QDir(TestSupport::processFolder()).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    AppSettings::SetAppAutoLaunchEnable(false);
    AppSettings::SetHiddenMainPanelWhenScreenshotsEnable(true);
    AppSettings::SetCloseMainPanelToExitAppEnable(true);
    AppSettings::SetFloatingWindowHiddenWhenRecordingEnable(true);
    AppSettings::SetFloatingWindowHiddenWhenMainPanelMinEnable(true);
    AppSettings::SetUploadCompletedOpenFileEnable(false);
    AppSettings::SetFileSaveFolderPath(elsewhere);
    AppSettings::SetMouseRecordEnable(false);
    AppSettings::SetShowCountDownEnable(false);
    AppSettings::SetAutoSplitRecordFileEnable(true);
    AppSettings::SetAutoSplitRecordFileTypeIsDuration(false);
    // Durations are stored in seconds and shown in minutes. 90 is not a whole number of minutes on
    // purpose, so the page's rounding shows up below.
    AppSettings::SetSplitRecordFileDuration(90);
    AppSettings::SetSplitRecordFileSize(42);
    // A store without this key answers false too, so this value differs from what the reset
    // writes, not from the unwritten default.
    AppSettings::SetPlaySoundBeforeRecordEnable(false);
    AppSettings::SetShowRecordAreaWhenRecordingEnable(false);
    AppSettings::SetSelectedFrameRate(QStringLiteral("60"));
    AppSettings::SetSelectedBitRate(QStringLiteral("512"));
    AppSettings::SetShowMouseClickAnimationEnable(true);
    AppSettings::SetMouseClickColorEntity(
        std::make_shared<MouseClickEntity>(MouseClickEntity::blueColor(), kMouseClickColorBlueId));

    run([&](QZBasicSettingsView *page) {
        // what was stored is shown
        EXPECT_EQ(page->mCbtnPowerOn->state(), 0);
        EXPECT_EQ(page->mRbtnExitApp->state(), 1);
        EXPECT_EQ(page->mRbtnMinMainPanel->state(), 0);
        EXPECT_EQ(page->mTextRecordOutputPath->text(), elsewhere);
        // 90 seconds are 1.5 minutes, and the field drops the fraction: 90 / 60 gives 1.
        EXPECT_EQ(page->mAutoSplitFileDurationNumberText->text(), QStringLiteral("1"));
        EXPECT_EQ(page->mAutoSplitFileSizeNumberText->text(), QStringLiteral("42"));
        EXPECT_EQ(page->mCbtnAutoSplitByFileSize->state(), 1);
        EXPECT_EQ(page->mBtnPopVideoFrameRate->title(), QStringLiteral("60"));
        EXPECT_EQ(page->mBtnPopVideoBitRate->title(), QStringLiteral("512"));
        EXPECT_TRUE(page->mBtnBlueMouseClick->isSelected());
        EXPECT_FALSE(page->mBtnRedMouseClick->isSelected());

        ASSERT_TRUE(clickWithXTest(manager().settingsView()->btnReset()));
        // The box was 0 before the press, so 1 can come from the reset alone. Nothing after this
        // waits again: the remaining keys and controls must have been set in the same go as this
        // first one.
        ASSERT_TRUE(pumpUntil([&] { return page->mCbtnPowerOn->state() == 1; }));

        const struct
        {
            const char *key;
            // The kind of this value picks the comparison below: an integer is compared as a
            // number, anything else as text.
            QCborValue value;
            // A function and not a bool, so that the control is asked when the row is checked. The
            // answer would be fixed at the moment the table is built otherwise, and a failure
            // could not be told apart by row.
            std::function<bool()> shown;
        } kKeys[] = {
            { "userdefault.app.boolAutoLaunch", 1,
                [&] { return page->mCbtnPowerOn->state() == 1; } },
            { "userdefault.screenshot.hiddenMainPanel", 0,
                [&] { return page->mCbtnHideWhenScreenshots->state() == 0; } },
            { "userdefault.settings.boolCloseMainPanelToExitApp", 0,
                [&] {
                    return page->mRbtnMinMainPanel->state() == 1
                        && page->mRbtnExitApp->state() == 0;
                } },
            { "userdefault.settings.boolHiddenFloatingWindowWhenRecording", 0,
                [&] { return page->mCbtnHiddenWhenRecording->state() == 0; } },
            { "userdefault.settings.boolHiddenFloatingWindowWhenMainPanelMin", 0,
                [&] { return page->mCbtnPanelMinIsHidden->state() == 0; } },
            { "userdefault.settings.boolUploadCompletedOpenFile", 1,
                [&] { return page->mCbtnUploadCompletedOpenFile->state() == 1; } },
            { "userdefault.setting.fileSaveFolderPath", AppSettings::defaultFileSaveFolderPath(),
                [&] {
                    return page->mTextRecordOutputPath->text()
                        == AppSettings::defaultFileSaveFolderPath();
                } },
            { "userdefault.record.recordMouseEnable", 1,
                [&] { return page->mCbtnShowMouse->state() == 1; } },
            { "userdefault.record.showCountDownEnable", 1,
                [&] { return page->mCbtnShowCountdownBeforeRecord->state() == 1; } },
            { "userdefault.splitRecordFile.splitEnable", 0,
                [&] { return page->mCbtnAutoSplitRecordFile->state() == 0; } },
            { "userdefault.splitRecordFile.splitTypeIsDuration", 1,
                [&] {
                    return page->mCbtnAutoSplitByFileDuration->state() == 1
                        && page->mCbtnAutoSplitByFileSize->state() == 0;
                } },
            { "userdefault.splitRecordFile.splitDurationValue", 3600,
                [&] { return page->mAutoSplitFileDurationNumberText->text() == "60"; } },
            { "userdefault.splitRecordFile.splitSizeValue", 500,
                [&] { return page->mAutoSplitFileSizeNumberText->text() == "500"; } },
            // written YES, although a never-written store answers NO
            { "userdefault.record.playSoundBeforeRecordEnable", 1,
                [&] { return page->mCbtnPlayStartRecordSound->state() == 1; } },
            { "userdefault.record.showRecordAreaWhenRecordingEnable", 1,
                [&] { return page->mCbtnShowRecordAreaSquare->state() == 1; } },
            { "userdefault.settings.recordVideoFrameRateString", QStringLiteral("30"),
                [&] { return page->mBtnPopVideoFrameRate->title() == "30"; } },
            { "userdefault.settings.recordVideoBitRateString", QStringLiteral("8000"),
                [&] { return page->mBtnPopVideoBitRate->title() == "8000"; } },
        };
        for (const auto &k : kKeys) {
            SCOPED_TRACE(k.key);
            const QCborValue value = stored(QString::fromLatin1(k.key));
            // Switches may be stored as BOOL, and a CBOR true does not equal the integer 1. Going
            // through storedNumber() lets one column serve switches and numbers alike. In the text
            // branch a missing key gives an empty string, which differs from the expected text and
            // so fails.
            if (k.value.isInteger())
                EXPECT_EQ(storedNumber(QString::fromLatin1(k.key)), k.value.toInteger());
            else
                EXPECT_EQ(value.toString(), k.value.toString());
            EXPECT_TRUE(k.shown()) << "the control does not show it";
        }
        // the click rings and their colour are left as they were
        EXPECT_EQ(
            storedNumber(QStringLiteral("userdefault.settings.boolShowMouseClickAnimation")), 1);
        // Blue was stored before the window opened and differs from the default red, so a reset
        // that touched the colour would be seen here and in the swatch below.
        EXPECT_EQ(AppSettings::MouseClickColorEntity()->identifier(), kMouseClickColorBlueId);
        EXPECT_TRUE(page->mBtnBlueMouseClick->isSelected());
    });
}

// Types into the two split fields and follows four things after each row: the text shown, the
// stored number, the split switch and the chosen kind. The rows depend on their order, because
// typing in a field also changes the switch and the kind that the next row starts from.
TEST_F(BasicSettingsPage, NumberFieldsKeepTheirBoundsAsTyped)
{
    ON_PRIVATE_DISPLAY();
    run([](QZBasicSettingsView *page) {
        QZTextField *duration = page->mAutoSplitFileDurationNumberText;
        QZTextField *size = page->mAutoSplitFileSizeNumberText;
        const QString durationKey
            = QStringLiteral("userdefault.splitRecordFile.splitDurationValue");
        const QString sizeKey = QStringLiteral("userdefault.splitRecordFile.splitSizeValue");
        const QString splitKey = QStringLiteral("userdefault.splitRecordFile.splitEnable");
        const QString kindKey = QStringLiteral("userdefault.splitRecordFile.splitTypeIsDuration");
        // rows in order: each starts where the row before it left the page
        const struct
        {
            const char *name;
            QZTextField *field;
            const char *typed;
            // Without Return the value must be taken over while typing. With it, the same rules
            // must hold when the editing ends.
            bool pressReturn;
            const char *shown;
            const QString *key;
            // Seconds for a duration, the typed number itself for a size. So 25 minutes are stored
            // as 1500, and the upper bound 9999 becomes 9999 * 60 = 599940 for a duration but
            // stays 9999 for a size.
            qint64 stored;
            qint64 split; // -1: never written
            // 1 for duration, 0 for size. Typing a number in a field makes its kind the chosen
            // one. The two size rows with 0 show the order: the first finds duration chosen, so it
            // switches the kind to size and leaves splitting at 1; the second finds size already
            // chosen, and then 0 turns splitting off. A number above 0 turns it on again.
            qint64 byDuration;
        } kRows[] = {
            { "text is refused", duration, "abc", false, "60", &durationKey, -1, -1, -1 },
            { "a huge duration is set back", duration, "10000", false, "9999", &durationKey, 599940,
                1, 1 },
            { "0 switches splitting off", duration, "0", false, "0", &durationKey, 0, 0, 1 },
            { "a minus sign is refused", duration, "-5", false, "5", &durationKey, 300, 1, 1 },
            { "digits past any bound", duration, "123456789012345678901234", false, "9999",
                &durationKey, 599940, 1, 1 },
            { "Return applies the same rules", duration, "25", true, "25", &durationKey, 1500, 1,
                1 },
            { "0 in the other kind's field", size, "0", false, "0", &sizeKey, 0, 1, 0 },
            { "0 in the chosen kind's field", size, "0", true, "0", &sizeKey, 0, 0, 0 },
            { "a huge size is set back", size, "10000", true, "9999", &sizeKey, 9999, 1, 0 },
        };
        for (const auto &r : kRows) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(press(page, r.field));
            // Keys go to whatever has the keyboard focus, so nothing is typed before the field has
            // it. Ctrl+A then selects the old number, and the first accepted character replaces
            // it; typed behind the old text, "25" would make another number.
            ASSERT_TRUE(pumpUntil([&] { return r.field->hasFocus(); }));
            ASSERT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
            ASSERT_TRUE(typeWithXTest(QString::fromLatin1(r.typed)));
            if (r.pressReturn) {
                ASSERT_TRUE(keyWithXTest(QStringLiteral("Return")));
                // Return has to end the editing and give up the focus. The next row presses its
                // field again, so it starts from an unfocused one.
                ASSERT_TRUE(pumpUntil([&] { return !r.field->hasFocus(); }));
            }
            // the last key typed has been taken when the field shows what the row expects
            EXPECT_TRUE(pumpUntil([&] { return r.field->text() == QLatin1String(r.shown); }))
                << "shows " << r.field->text().toStdString();
            EXPECT_EQ(storedNumber(*r.key), r.stored);
            EXPECT_EQ(storedNumber(splitKey), r.split);
            EXPECT_EQ(storedNumber(kindKey), r.byDuration);
            // While the switch has not been written there is no stored number to compare the box
            // with. From the second row on the box must agree with the file.
            if (r.split >= 0) {
                EXPECT_EQ(page->mCbtnAutoSplitRecordFile->state(), r.split);
            }
        }
        // OK ends the editing of a field
        ASSERT_TRUE(press(page, duration));
        ASSERT_TRUE(pumpUntil([&] { return duration->hasFocus(); }));
        // The focus is checked right after the call with no events handled in between, so close()
        // must take it from the field itself before it returns.
        page->close();
        EXPECT_FALSE(duration->hasFocus());
    });
}

// Opens both menus, compares their rows with the lists the settings offer, order included, and
// picks one row with the pointer. The pick shows on the button and in the file.
TEST_F(BasicSettingsPage, FrameRateAndBitRateChosenFromTheirMenus)
{
    ON_PRIVATE_DISPLAY();
    run([](QZBasicSettingsView *page) {
        const struct
        {
            const char *name;
            QZHoverButton *button;
            QStringList choices;
            // Neither choice is the default, which is 30 for the frame rate and 8000 for the bit
            // rate, so the title can reach this text through the pick alone.
            const char *pick;
            const char *key;
        } kMenus[] = {
            { "frame rate", page->mBtnPopVideoFrameRate, AppSettings::avaliableVideoFrameRates(),
                "12", "userdefault.settings.recordVideoFrameRateString" },
            { "bit rate", page->mBtnPopVideoBitRate, AppSettings::avaliableVideoBitRates(), "15000",
                "userdefault.settings.recordVideoBitRateString" },
        };
        for (const auto &m : kMenus) {
            SCOPED_TRACE(m.name);
            ASSERT_TRUE(press(page, m.button));
            ASSERT_TRUE(pumpUntil(
                [&] { return page->shownMenu() && page->shownMenu()->menuWindow()->isVisible(); }));
            QZMenu *menu = page->shownMenu();
            QStringList titles;
            for (const auto &item : menu->items())
                titles << item->title();
            EXPECT_EQ(titles, m.choices);
            const int row = titles.indexOf(QLatin1String(m.pick));
            // indexOf() gives -1 for a missing title. The test stops here in that case, before a
            // row that does not exist is asked for its rectangle.
            ASSERT_GE(row, 0);
            QWidget *window = menu->menuWindow();
            ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(window));
            // hangs from its button however far the column is scrolled
            const int buttonBottom = m.button->mapToGlobal(QPoint(0, m.button->height())).y();
            // The button's lower edge is taken in screen coordinates after the scroll. The menu
            // may start right at that edge or up to 12 pixels below it; a position worked out from
            // the unscrolled column would miss this range.
            EXPECT_GE(window->geometry().top(), buttonBottom);
            EXPECT_LE(window->geometry().top(), buttonBottom + 12);
            ASSERT_TRUE(clickAtWithXTest(window->mapToGlobal(menu->rowRect(row).center())));
            ASSERT_TRUE(pumpUntil([&] { return m.button->title() == QLatin1String(m.pick); }));
            EXPECT_EQ(stored(QString::fromLatin1(m.key)).toString(), QLatin1String(m.pick));
        }
    });
}

// Walks through the three fixed colours and then the user's own one, which is chosen in a colour
// dialog. After every step one swatch is selected and the stored entity carries its identifier and
// colour.
TEST_F(BasicSettingsPage, SwatchesChooseTheClickColour)
{
    ON_PRIVATE_DISPLAY();
    // Set before the page is built, because the swatches take no presses while the click rings are
    // off.
    AppSettings::SetShowMouseClickAnimationEnable(true);
    run([](QZBasicSettingsView *page) {
        // red is the default choice
        EXPECT_TRUE(page->mBtnRedMouseClick->isSelected());
        const struct
        {
            const char *name;
            MouseClickMultImageButton *swatch;
            QString id;
            QColor color;
        } kSwatches[] = {
            { "blue", page->mBtnBlueMouseClick, kMouseClickColorBlueId,
                MouseClickEntity::blueColor() },
            { "yellow", page->mBtnYellowMouseClick, kMouseClickColorYellowId,
                MouseClickEntity::yellowColor() },
            { "red", page->mBtnRedMouseClick, kMouseClickColorRedId, MouseClickEntity::redColor() },
        };
        // Red is selected at the start and comes last in the table, so each press is a real
        // change. It also leaves red selected, which is the colour the dialog is expected to open
        // with further down.
        for (const auto &s : kSwatches) {
            SCOPED_TRACE(s.name);
            ASSERT_TRUE(press(page, s.swatch));
            ASSERT_TRUE(pumpUntil([&] { return s.swatch->isSelected(); }));
            // The user's own swatch is checked along with the other three: it must lose, or never
            // gain, the selection when a fixed colour is pressed. The cast gives the list one
            // element type.
            for (MouseClickMultImageButton *other :
                { page->mBtnRedMouseClick, page->mBtnBlueMouseClick, page->mBtnYellowMouseClick,
                    static_cast<MouseClickMultImageButton *>(page->mBtnUserDefineMouseClick) })
                EXPECT_EQ(other->isSelected(), other == s.swatch);
            const auto entity = AppSettings::MouseClickColorEntity();
            EXPECT_EQ(entity->identifier(), s.id);
            EXPECT_EQ(entity->clickColor(), s.color);
        }
        EXPECT_TRUE(
            stored(QStringLiteral("userdefault.settings.mouseClickColorEntity")).isByteArray()
            || stored(QStringLiteral("userdefault.settings.mouseClickColorEntity")).isMap());

        // the user's own colour: the panel starts at red, OK gives its colour to the swatch
        const QColor green(0, 200, 0);
        // Cancel has to come first. Its checks expect that no colour of the user's own has been
        // stored yet, and that no longer holds once the OK pass has run.
        for (const bool accept : { false, true }) {
            SCOPED_TRACE(accept ? "OK" : "Cancel");
            bool answered = false;
            // Set up before the press, since the dialog's modal run begins while the test is
            // waiting for events and does not give control back until the dialog closes. The steps
            // must already be waiting by then.
            whenShown([page] { return page->window()->findChild<QColorDialog *>(); },
                [&](QWidget *window) {
                    auto *panel = static_cast<QColorDialog *>(window);
                    answered = true;
                    EXPECT_TRUE(WindowLayoutCheck::waitUntilDrawn(panel));
                    EXPECT_EQ(panel->currentColor(), MouseClickEntity::redColor());
                    panel->setCurrentColor(green);
                    QAbstractButton *button = nullptr;
                    // A button's text may carry an ampersand that marks its shortcut key, so "&OK"
                    // and "OK" are made equal before the comparison. text() returns a copy, and
                    // the button keeps its label.
                    for (QAbstractButton *candidate : panel->findChildren<QAbstractButton *>())
                        if (candidate->text().remove(QLatin1Char('&'))
                            == (accept ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                            button = candidate;
                    if (!button) {
                        ADD_FAILURE() << "no such button in the colour panel";
                        // Without this the dialog would stay open, and its modal run would hold up
                        // everything after it.
                        panel->reject();
                        return;
                    }
                    EXPECT_TRUE(clickWithXTest(button));
                    EXPECT_TRUE(pumpUntil([&] { return !panel->isVisible(); }));
                });
            ASSERT_TRUE(press(page, page->mBtnUserDefineMouseClick));
            // Waits until the dialog object is gone and not merely hidden, so that the next pass
            // cannot find the one from this pass. The longer limit covers the steps, which wait
            // for several things of their own.
            ASSERT_TRUE(pumpUntil(
                [&] { return answered && !page->window()->findChild<QColorDialog *>(); }, 20s));
            if (!accept) {
                EXPECT_TRUE(page->mBtnRedMouseClick->isSelected());
                // A colour that was not set is an invalid QColor. After Cancel the swatch must
                // still hold none, even though green had already been picked in the dialog.
                EXPECT_FALSE(page->mBtnUserDefineMouseClick->clickColor().isValid());
                EXPECT_EQ(AppSettings::UserDefineMouseClickColorEntity(), nullptr);
                continue;
            }
            EXPECT_TRUE(page->mBtnUserDefineMouseClick->isSelected());
            EXPECT_FALSE(page->mBtnRedMouseClick->isSelected());
            EXPECT_EQ(page->mBtnUserDefineMouseClick->clickColor(), green);
            EXPECT_EQ(
                AppSettings::MouseClickColorEntity()->identifier(), kMouseClickColorUserDefineId);
            EXPECT_EQ(AppSettings::MouseClickColorEntity()->clickColor(), green);
            ASSERT_NE(AppSettings::UserDefineMouseClickColorEntity(), nullptr);
            EXPECT_EQ(AppSettings::UserDefineMouseClickColorEntity()->clickColor(), green);
        }
    });
}

// Chooses two folders in the folder dialog, first one the page must refuse and then a good one.
// The text field, the setting and the message must agree after each.
TEST_F(BasicSettingsPage, OutputFolderChosenInThePanelAndAnUnwritableOneRefused)
{
    ON_PRIVATE_DISPLAY();
    const QString chosen = QDir(TestSupport::processFolder()).filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    run([&](QZBasicSettingsView *page) {
        const QString before = AppSettings::FileSaveFolderPath();
        EXPECT_EQ(page->mTextRecordOutputPath->text(), before);

        // the panel opens at the current folder; a folder typed there and Return chooses it
        const struct
        {
            const char *name;
            QString typed;
            // The folder in force afterwards. The refused row keeps the old one, which makes it
            // the folder the dialog has to open at for the second row; current carries it over.
            QString kept;
            bool said;
        } kChoices[] = {
            { "nothing can be written there", QStringLiteral("/proc"), before, true },
            { "a folder of the user's", chosen, chosen, false },
        };
        QString current = before;
        for (const auto &c : kChoices) {
            SCOPED_TRACE(c.name);
            bool answered = false;
            whenShown([page] { return page->window()->findChild<QFileDialog *>(); },
                [&](QWidget *window) {
                    auto *panel = static_cast<QFileDialog *>(window);
                    answered = true;
                    EXPECT_TRUE(WindowLayoutCheck::waitUntilDrawn(panel));
                    EXPECT_EQ(
                        QDir(panel->directory()).absolutePath(), QDir(current).absolutePath());
                    // The path is typed with real keys, so the dialog's own line edit must have
                    // the focus first. Ctrl+A and the text would go to another widget otherwise.
                    EXPECT_TRUE(pumpUntil([&] {
                        return qobject_cast<QLineEdit *>(QApplication::focusWidget())
                            && panel->isAncestorOf(QApplication::focusWidget());
                    }));
                    EXPECT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
                    EXPECT_TRUE(typeWithXTest(c.typed));
                    EXPECT_TRUE(keyWithXTest(QStringLiteral("Return")));
                    // The dialog closes in both rows, because /proc exists and is a valid choice
                    // for it. The refusal is the page's own and comes after the dialog has
                    // answered.
                    if (!pumpUntil([&] { return !panel->isVisible(); }, 10s)) {
                        ADD_FAILURE() << "the folder panel stayed open";
                        panel->reject();
                    }
                });
            ASSERT_TRUE(press(page, page->mBtnChangeRecordOutputPath));
            ASSERT_TRUE(pumpUntil(
                [&] { return answered && !page->window()->findChild<QFileDialog *>(); }, 20s));
            EXPECT_EQ(page->mTextRecordOutputPath->text(), c.kept);
            EXPECT_EQ(AppSettings::FileSaveFolderPath(), c.kept);
            // Visible after the refused row and hidden again after the good one, so a successful
            // choice also has to clear the earlier message.
            EXPECT_EQ(page->folderMessage()->isVisible(), c.said);
            if (c.said) {
                EXPECT_TRUE(page->folderMessage()->text().contains(c.typed))
                    << page->folderMessage()->text().toStdString();
                // The message takes up room on the page just in this state, so the layout is
                // checked here with the message in place.
                EXPECT_EQ(WindowLayoutCheck::joined(
                              WindowLayoutCheck::settledLayoutFaultsOf(page->window())),
                    "");
            } else {
                // The file is compared for the accepted folder alone. After a refusal the key may
                // not have been written at all, since the folder kept may be the default.
                EXPECT_EQ(
                    stored(QStringLiteral("userdefault.setting.fileSaveFolderPath")).toString(),
                    c.kept);
            }
            current = c.kept;
        }
        // Three cases of the check by itself: a folder that exists but takes no new files, one
        // that does not exist, and one that works. /proc is a kernel file system and refuses new
        // files even to root, so the result does not hang on the user who runs the test.
        EXPECT_FALSE(QZBasicSettingsView::isWritableFolder(QStringLiteral("/proc")));
        EXPECT_FALSE(QZBasicSettingsView::isWritableFolder(chosen + QStringLiteral("/missing")));
        EXPECT_TRUE(QZBasicSettingsView::isWritableFolder(chosen));
        // nothing is left behind by the probe
        EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    });
}

// Checks both directions of the link between the section buttons and the column: a pressed button
// scrolls the column and keeps the knob on itself, while a scroll by the wheel moves the knob to
// the section that comes to the top.
TEST_F(BasicSettingsPage, SectionButtonsScrollAndTheKnobFollowsTheUser)
{
    ON_PRIVATE_DISPLAY();
    run([](QZBasicSettingsView *page) {
        // the knob starts at the output folder
        EXPECT_EQ(page->lastShowItem(), page->mBtnFileManager);
        EXPECT_EQ(page->leftKnobView()->geometry(), page->mBtnFileManager->geometry());
        QScrollBar *bar = page->scrollView()->verticalScrollBar();
        const QList<QZBasicSettingsView::Section> sections = page->sections();
        // Starting from the top, these go down, up and down again, and pass over other sections on
        // the way. That gives the knob a chance to stop at a section in between, which it must not
        // do.
        for (int index : { 7, 2, 5 }) {
            const QZBasicSettingsView::Section &s = sections[index];
            SCOPED_TRACE(s.caption->text().toStdString());
            QList<QZHoverButton *> seen;
            // Notes which button the page regards as current at each step of the scroll bar. The
            // lambda refers to the list of this round, so it is disconnected before the round
            // ends.
            QMetaObject::Connection watch = QObject::connect(
                bar, &QScrollBar::valueChanged, [&] { seen << page->lastShowItem(); });
            ASSERT_TRUE(clickWithXTest(s.button));
            ASSERT_TRUE(pumpUntil(
                [&] { return page->lastShowItem() == s.button && !page->isScrollByLeftKnob(); }));
            // A section near the end cannot reach the top, because the bar stops at its maximum:
            // with a section at 900 and a maximum of 700 the value must be 700, with a section at
            // 300 it must be 300.
            QObject::disconnect(watch);
            // the section's top edge at the top of the visible part
            EXPECT_EQ(bar->value(), std::min(s.view->y(), bar->maximum()));
            // A jump would change the bar once. More than two changes show a scroll in steps, and
            // they also give the check of the knob below something to look at.
            EXPECT_GT(seen.size(), 2) << "the column did not scroll in steps";
            for (QZHoverButton *knob : seen)
                EXPECT_EQ(knob, s.button) << "the knob jumped during the scroll";
            EXPECT_EQ(page->lastShowItem(), s.button);
            // Polled, as the knob may still be on its way to the button when the scroll has ended.
            ASSERT_TRUE(pumpUntil(
                [&] { return page->leftKnobView()->geometry() == s.button->geometry(); }));
        }
        // a user's scroll: the knob goes to the section at the top of what is shown
        const QPoint over = page->scrollView()->mapToGlobal(page->scrollView()->rect().center());
        // X reports a wheel turned down as a click of button 5. The pointer is over the middle of
        // the column, so the wheel event goes there and not to the buttons on the left.
        ASSERT_TRUE(clickAtWithXTest(over, 5));
        // The bar's value is the height in the column that lies at the upper edge of the view, so
        // the section containing that point is the one the knob must show. It is worked out anew
        // on each try, because the value may still change; a point between two sections counts as
        // not there yet.
        ASSERT_TRUE(pumpUntil([&] {
            for (const auto &s : sections)
                if (s.view->geometry().contains(QPoint(0, bar->value())))
                    return page->lastShowItem() == s.button;
            return false;
        }));
    });
}

// Builds the window anew in each language and checks texts and layout. The language is set before
// the window opens, so this covers the first build; the change while the window is open has its
// own test.
TEST_F(BasicSettingsPage, FitsItsWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        run([&](QZBasicSettingsView *page) {
            EXPECT_EQ(
                page->mBtnFileManager->title(), CommLang::GetAppLang(QStringLiteral("FileManage")));
            EXPECT_EQ(
                page->mLabelRecord->text(), CommLang::GetAppLang(QStringLiteral("Recording")));
            EXPECT_EQ(page->mCbtnAutoSplitByFileSize->title(),
                CommLang::GetAppLang(QStringLiteral("untilRecordSize")));
            EXPECT_EQ(page->mBtnFloatingWindow->toolTip(),
                CommLang::GetAppLang(QStringLiteral("FloatWindow")));
            EXPECT_EQ(page->mLabelKbps->text(), QStringLiteral("Kbps"));
            EXPECT_EQ(page->mBtnChangeRecordOutputPath->title(), QStringLiteral("..."));
            // The faults are joined into one text, so an empty text means none, and a failure
            // prints what was found.
            EXPECT_EQ(WindowLayoutCheck::joined(
                          WindowLayoutCheck::settledLayoutFaultsOf(manager().settingsWindow())),
                "");
            for (const QZBasicSettingsView::Section &s : page->sections()) {
                EXPECT_FALSE(s.button->title().isEmpty());
                EXPECT_EQ(s.caption->text(), s.button->title());
            }
            // shown over the mask once it has been raised to the dialogs' level
            QWidget *window = manager().settingsWindow();
            ASSERT_TRUE(pumpUntil([&] {
                return QZWindowLevelRegistry::shared().level(window) == kDialogWindowLevel;
            }));
            QZWindowLevelRegistry::shared().restack();
            WindowLayoutCheck::saveShot(language, QStringLiteral("settings-basic"));
            // The first picture shows the top of the column. Scrolling to this field brings the
            // part further down into view for the second one.
            ASSERT_TRUE(bringIntoView(page, page->mAutoSplitFileSizeNumberText));
            WindowLayoutCheck::saveShot(language, QStringLiteral("settings-basic-recording"));
        });
    }
}

// Changes the language while the page is open. The texts must follow, while the ticks, the chosen
// frame rate and the texts that are the same in both languages stay as they are.
TEST_F(BasicSettingsPage, ALanguageChangeSetsEveryTextAgainAndKeepsTheStates)
{
    ON_PRIVATE_DISPLAY();
    // One tick comes from the store before the window is built and the other from a press on the
    // open page. Both must survive the change.
    AppSettings::SetHiddenMainPanelWhenScreenshotsEnable(true);
    run([](QZBasicSettingsView *page) {
        ASSERT_TRUE(press(page, page->mCbtnPlayStartRecordSound));
        ASSERT_TRUE(pumpUntil([&] { return page->mCbtnPlayStartRecordSound->state() == 1; }));
        const QString englishFolder = page->mBtnFileManager->title();
        ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("ChineseSimplified")));
        // Setting the language changes what the lookup answers; this notification tells the open
        // page to fetch its texts again. The title noted before it serves as the sign that this
        // has happened.
        NotificationCenter::defaultCenter().post(QZLangBinding::kNotificationAppLangDidChange);
        ASSERT_TRUE(pumpUntil([&] { return page->mBtnFileManager->title() != englishFolder; }));
        const struct
        {
            const char *id;
            // The texts are copied while the table is built, so the table has to stand after the
            // wait above. Further up it would hold the English ones.
            QString shown;
        } kTexts[] = {
            { "FileManage", page->mBtnFileManager->title() },
            { "FileManage", page->mLabelFileManager->text() },
            { "FloatWindow", page->mBtnFloatingWindow->toolTip() },
            { "Beep", page->mCbtnPlayStartRecordSound->title() },
            { "ClosingMainPanel", page->mLabelCloseMainPanel->text() },
            { "untilRecordSize", page->mCbtnAutoSplitByFileSize->title() },
            { "minutesWhen", page->mLabelAutoSplitFileDurationFormat->text() },
            { "Bitrate", page->mLabelVideoBitRate->text() },
            { "Hotkey", page->mLabelHotkey->text() },
        };
        for (const auto &t : kTexts)
            EXPECT_EQ(t.shown, CommLang::GetAppLang(QString::fromLatin1(t.id))) << t.id;
        EXPECT_EQ(page->mLabelKbps->text(), QStringLiteral("Kbps"));
        EXPECT_EQ(page->mBtnChangeRecordOutputPath->title(), QStringLiteral("..."));
        EXPECT_EQ(page->mCbtnPlayStartRecordSound->state(), 1);
        EXPECT_EQ(page->mCbtnHideWhenScreenshots->state(), 1);
        EXPECT_EQ(page->mBtnPopVideoFrameRate->title(), QStringLiteral("30"));
        // The new texts differ in length from the old ones, so the layout is checked again in the
        // window that was built for English.
        EXPECT_EQ(WindowLayoutCheck::joined(
                      WindowLayoutCheck::settledLayoutFaultsOf(manager().settingsWindow())),
            "");
    });
}
