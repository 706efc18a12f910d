// The auto-stop dialog as a person meets it, on an X server of the test's own with a window
// manager: its controls pressed with XTest where they are drawn, typed into with XTest, the
// values read back from the settings store after OK, Cancel or the close button; its layout in
// both languages.
#include "settings/QZAutoStopRecordSettingsView.h"

#include "foundation/AppSettings.h"
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DefaultsStore.h"
#include "tests/settings/SettingsWindowTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;
using View = QZAutoStopRecordSettingsView;

namespace {

class AutoStopDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
    }
    void TearDown() override { CommLang::setCurrentLangName(QStringLiteral("English")); }

    // Opens the dialog over a parent window, runs the steps once it is on screen, and answers
    // the run's code; the steps end it.
    int run(const std::function<void(View *)> &steps)
    {
        QWidget parent;
        parent.resize(900, 600);
        parent.move(200, 100);
        parent.show();
        pumpUntil([&] { return parent.windowHandle() && parent.windowHandle()->isExposed(); }, 10s);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QZSubWindow *window = View::shownWindow();
            const bool shown = pumpUntil(
                [&] {
                    return window && window->windowHandle() && window->windowHandle()->isExposed();
                },
                10s);
            EXPECT_TRUE(shown) << "the dialog did not show";
            ran = true;
            steps(View::shownView());
            // a step that failed leaves the dialog up: end it, so the test goes on
            if (View::shownView() && ::testing::Test::HasFailure())
                View::shownView()->actionForCancelSet();
        });
        const int code = View::ShowAutoStopRecordSetWidowWithParentWindow(&parent);
        EXPECT_TRUE(ran);
        EXPECT_EQ(View::shownWindow(), nullptr);
        return code;
    }
};

} // namespace

TEST_F(AutoStopDialog, OpensWithTheDefaultsAndDimsWhatIsOff)
{
    ON_PRIVATE_DISPLAY();
    const int code = run([](View *view) {
        EXPECT_EQ(
            View::shownWindow()->titleValue(), QStringLiteral("Stop Recording Automatically"));
        EXPECT_EQ(view->checkAutoStop()->state(), 0);
        for (QZCheckHoverButton *button :
            { view->checkAutoStop(), view->radioDuration(), view->radioFileSize() })
            EXPECT_FALSE(button->currentImage().isNull()) << describe(button);
        EXPECT_EQ(view->radioDuration()->state(), 1);
        EXPECT_EQ(view->radioFileSize()->state(), 0);
        EXPECT_EQ(view->durationPicker()->duration(), 60.0);
        EXPECT_EQ(view->fileSizeField()->text(), QStringLiteral("500"));
        EXPECT_EQ(view->completionButton()->title(), QStringLiteral("Do nothing"));
        // off: nothing below the check box takes input
        for (QWidget *control : std::initializer_list<QWidget *> { view->radioDuration(),
                 view->radioFileSize(), view->completionButton(), view->fileSizeField() })
            EXPECT_FALSE(control->isEnabled()) << describe(control);
        EXPECT_FALSE(view->durationPicker()->enable());
        for (QWidget *dimmed : std::initializer_list<QWidget *> { view->radioDuration(),
                 view->radioFileSize(), view->completionButton(), view->completionLabel(),
                 view->fileSizeUnitLabel(), view->durationBox(), view->fileSizeBox() })
            EXPECT_DOUBLE_EQ(View::alphaOf(dimmed), 0.3) << describe(dimmed);
        EXPECT_DOUBLE_EQ(View::alphaOf(view->fileSizeField()), 1.0);

        // on, through the check box: the duration stays the chosen method
        ASSERT_TRUE(clickWithXTest(view->checkAutoStop()));
        ASSERT_TRUE(pumpUntil([&] { return view->checkAutoStop()->state() == 1; }));
        EXPECT_TRUE(view->radioDuration()->isEnabled());
        EXPECT_TRUE(view->durationPicker()->enable());
        EXPECT_FALSE(view->fileSizeField()->isEnabled());
        EXPECT_DOUBLE_EQ(View::alphaOf(view->durationBox()), 1.0);
        EXPECT_DOUBLE_EQ(View::alphaOf(view->fileSizeBox()), 0.3);

        // the size chosen, then auto-stop off and on again: the size is still the method
        ASSERT_TRUE(clickWithXTest(view->radioFileSize()));
        ASSERT_TRUE(pumpUntil([&] { return view->radioFileSize()->state() == 1; }));
        EXPECT_EQ(view->radioDuration()->state(), 0);
        EXPECT_TRUE(view->fileSizeField()->isEnabled());
        EXPECT_FALSE(view->durationPicker()->enable());
        ASSERT_TRUE(clickWithXTest(view->checkAutoStop()));
        ASSERT_TRUE(pumpUntil([&] { return view->checkAutoStop()->state() == 0; }));
        EXPECT_FALSE(view->fileSizeField()->isEnabled());
        ASSERT_TRUE(clickWithXTest(view->checkAutoStop()));
        ASSERT_TRUE(pumpUntil([&] { return view->checkAutoStop()->state() == 1; }));
        EXPECT_EQ(view->radioFileSize()->state(), 1);
        EXPECT_TRUE(view->fileSizeField()->isEnabled());

        // Cancel writes nothing
        ASSERT_TRUE(clickWithXTest(view->btnCancel()));
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(AppSettings::GetAutoStopRecordingEnable());
    EXPECT_TRUE(AppSettings::GetAutoStopRecordTypeIsDuration());
    EXPECT_EQ(AppSettings::GetAutoStopRecordFileSize(), 500);
}

TEST_F(AutoStopDialog, SizeFieldKeepsItsValueInRange)
{
    ON_PRIVATE_DISPLAY();
    AppSettings::SetAutoStopRecordingEnable(true);
    AppSettings::SetAutoStopRecordTypeisDuration(false);
    const struct
    {
        const char *typed;
        const char *shown;
    } kCases[] = {
        { "20000", "10240" },
        { "0", "1" },
        { "", "1" },
        { "abc", "1" },
        { "99999999999999", "10240" },
        { "750", "750" },
    };
    const int code = run([&](View *view) {
        ASSERT_TRUE(clickWithXTest(view->fileSizeField()));
        ASSERT_TRUE(pumpUntil([&] { return view->fileSizeField()->hasFocus(); }));
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.typed);
            ASSERT_TRUE(typeWithXTest(QString::fromLatin1(c.typed)));
            // xdotool returns once the keys are sent; the field has them when the text settles
            const QString shown = QString::fromLatin1(c.shown);
            EXPECT_TRUE(pumpUntil([&] { return view->fileSizeField()->text() == shown; }))
                << view->fileSizeField()->text().toStdString();
        }
        ASSERT_TRUE(clickWithXTest(view->btnOK()));
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(AppSettings::GetAutoStopRecordFileSize(), 750);
    EXPECT_FALSE(AppSettings::GetAutoStopRecordTypeIsDuration());
}

TEST_F(AutoStopDialog, OkWritesAllFiveValuesAndCloseWritesNone)
{
    ON_PRIVATE_DISPLAY();
    // OK: every value, also the duration of the method not chosen
    int code = run([](View *view) {
        ASSERT_TRUE(clickWithXTest(view->checkAutoStop()));
        ASSERT_TRUE(pumpUntil([&] { return view->durationPicker()->enable(); }));
        ASSERT_TRUE(clickWithXTest(view->durationPicker()->mTextMinute()));
        ASSERT_TRUE(pumpUntil([&] { return view->durationPicker()->mTextMinute()->hasFocus(); }));
        ASSERT_TRUE(typeWithXTest(QStringLiteral("2")));
        ASSERT_TRUE(pumpUntil([&] { return view->durationPicker()->duration() == 120.0; }));
        ASSERT_TRUE(clickWithXTest(view->radioFileSize()));
        // the window manager holds a press until it has seen it: the next click's move may
        // reach the window before this release, and a release off the radio cancels its click
        ASSERT_TRUE(pumpUntil([&] { return view->radioFileSize()->state() == 1; }));
        ASSERT_TRUE(clickWithXTest(view->fileSizeField()));
        ASSERT_TRUE(pumpUntil([&] { return view->fileSizeField()->hasFocus(); }));
        ASSERT_TRUE(typeWithXTest(QStringLiteral("42")));
        ASSERT_TRUE(
            pumpUntil([&] { return view->fileSizeField()->text() == QStringLiteral("42"); }));

        // the completion menu opens at its button; the quit item names the application
        ASSERT_TRUE(clickWithXTest(view->completionButton()));
        ASSERT_TRUE(pumpUntil([&] { return view->shownMenu() != nullptr; }));
        QStringList titles;
        for (const auto &item : view->shownMenu()->items())
            titles.append(item->title());
        EXPECT_EQ(titles,
            (QStringList { QStringLiteral("Do nothing"), QStringLiteral("Quit Stillcast"),
                QStringLiteral("Sleep"), QStringLiteral("Shut Down") }));
        view->shownMenu()->items().at(1)->performAction();
        view->shownMenu()->closeMenu();
        EXPECT_EQ(view->completionButton()->title(), QStringLiteral("Quit Stillcast"));
        // nothing is written before OK
        EXPECT_FALSE(AppSettings::GetAutoStopRecordingEnable());
        ASSERT_TRUE(clickWithXTest(view->btnOK()));
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(AppSettings::GetAutoStopRecordingEnable());
    EXPECT_FALSE(AppSettings::GetAutoStopRecordTypeIsDuration());
    EXPECT_EQ(AppSettings::GetAutoStopRecordDuration(), 120);
    EXPECT_EQ(AppSettings::GetAutoStopRecordFileSize(), 42);
    EXPECT_EQ(AppSettings::GetRecordCompletionActionType(), 1);

    // opened again: the stored values; the close button changes them and writes nothing
    code = run([](View *view) {
        EXPECT_EQ(view->checkAutoStop()->state(), 1);
        EXPECT_EQ(view->radioFileSize()->state(), 1);
        EXPECT_EQ(view->durationPicker()->duration(), 120.0);
        EXPECT_EQ(view->fileSizeField()->text(), QStringLiteral("42"));
        EXPECT_EQ(view->completionButton()->title(), QStringLiteral("Quit Stillcast"));
        ASSERT_TRUE(clickWithXTest(view->checkAutoStop()));
        ASSERT_TRUE(pumpUntil([&] { return view->checkAutoStop()->state() == 0; }));
        auto *window = dynamic_cast<QZCustomWindow *>(view->window());
        ASSERT_TRUE(window && window->closeButton());
        ASSERT_TRUE(clickWithXTest(window->closeButton()));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(AppSettings::GetAutoStopRecordingEnable());
}

TEST_F(AutoStopDialog, FitsItsWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        for (qint64 action = 0; action <= 3; ++action) {
            AppSettings::SetRecordCompletionActionType(action);
            const int code = run([&](View *view) {
                EXPECT_EQ(view->completionButton()->title(), View::completionTitle(action));
                EXPECT_EQ(layoutFaults(View::shownWindow()), "");
                ASSERT_TRUE(clickWithXTest(view->btnCancel()));
            });
            EXPECT_EQ(code, 0);
        }
    }
}
