// The settings window's frame as a person meets it, on an X server of the test's own with a
// window manager: its tabs, OK and close button pressed with XTest, the page switch seen, its
// layout in both languages; and the stepped scroll of a page, timed on queues of its own.
#include "settings/QZSettingsView.h"
#include "settings/QZContentSettingsView.h"
#include "settings/QZSettingsManager.h"

#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "tests/settings/SettingsWindowRun.h"
#include "tests/settings/SettingsWindowTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

QZSettingsManager &manager()
{
    return QZSettingsManager::defaultManager();
}

class SettingsWindow : public ::testing::Test
{
protected:
    void TearDown() override
    {
        manager().closeVisibleShareWindow();
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }

    // Runs the settings window modally over a parent window; the steps run once it is on
    // screen. Answers the run's code.
    int run(const std::function<void(QZSettingsView *)> &steps)
    {
        return runSettingsWindowOver(QRect(100, 80, 1000, 700), [&](QZSubWindow *window) {
            EXPECT_TRUE(pumpUntil(
                [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10s))
                << "the settings window did not show";
            steps(manager().settingsView());
            if (::testing::Test::HasFailure() && manager().settingsView())
                manager().settingsView()->actionForOK();
        });
    }
};

} // namespace

TEST_F(SettingsWindow, TabsSwitchThePagesWithAFade)
{
    ON_PRIVATE_DISPLAY();
    const int code = run([](QZSettingsView *view) {
        QZSubWindow *window = manager().settingsWindow();
        EXPECT_EQ(window->titleValue(), QStringLiteral("Settings"));
        EXPECT_EQ(window->documentView(), view);
        EXPECT_FALSE(window->titleIcon().isNull());
        // asked for while shown: the same window
        EXPECT_EQ(manager().GetSettingsWindow(), window);

        QZContentSettingsView *basic = view->basicSettingView();
        QZContentSettingsView *advanced = view->advancedSettingView();
        EXPECT_TRUE(view->isInPageArea(basic));
        EXPECT_FALSE(view->isInPageArea(advanced));
        EXPECT_TRUE(view->btnBasic()->isChecked());
        EXPECT_FALSE(view->btnAdvanced()->isChecked());

        // the tab of the page shown changes nothing
        ASSERT_TRUE(clickWithXTest(view->btnBasic()));
        pumpUntil([] { return false; }, 100ms);
        EXPECT_FALSE(view->isFading());
        EXPECT_TRUE(view->isInPageArea(basic));
        EXPECT_FALSE(view->isInPageArea(advanced));

        const struct
        {
            QZHoverButton *tab;
            QZContentSettingsView *shown;
            QZContentSettingsView *gone;
        } kSwitches[] = {
            { view->btnAdvanced(), advanced, basic },
            { view->btnBasic(), basic, advanced },
            { view->btnAdvanced(), advanced, basic },
        };
        for (const auto &s : kSwitches) {
            ASSERT_TRUE(clickWithXTest(s.tab));
            ASSERT_TRUE(pumpUntil([&] { return view->isFading(); }));
            // during the fade both pages are in the area
            EXPECT_TRUE(view->isInPageArea(s.shown));
            EXPECT_TRUE(view->isInPageArea(s.gone));
            ASSERT_TRUE(pumpUntil([&] { return !view->isFading(); }));
            EXPECT_TRUE(view->isInPageArea(s.shown));
            EXPECT_FALSE(view->isInPageArea(s.gone));
            EXPECT_DOUBLE_EQ(QZSettingsView::alphaOf(s.shown), 1.0);
            EXPECT_DOUBLE_EQ(QZSettingsView::alphaOf(s.gone), 0.0);
            EXPECT_TRUE(s.tab->isChecked());
            EXPECT_TRUE(s.tab->isHoverStateLock());
            QZHoverButton *other
                = s.tab == view->btnBasic() ? view->btnAdvanced() : view->btnBasic();
            EXPECT_FALSE(other->isChecked());
            EXPECT_FALSE(other->isHoverStateLock());
        }
        ASSERT_TRUE(clickWithXTest(view->btnSave()));
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(manager().settingsWindow() && manager().settingsWindow()->isVisible());
}

TEST_F(SettingsWindow, CloseButtonEndsLikeOkAndANewWindowComesNextTime)
{
    ON_PRIVATE_DISPLAY();
    QZSubWindow *first = nullptr;
    int code = run([&](QZSettingsView *view) {
        first = manager().settingsWindow();
        auto *window = dynamic_cast<QZCustomWindow *>(view->window());
        ASSERT_TRUE(window && window->closeButton());
        ASSERT_TRUE(clickWithXTest(window->closeButton()));
    });
    EXPECT_EQ(code, 1);
    // closed: the next request builds a new window, on the basic page
    code = run([&](QZSettingsView *view) {
        EXPECT_NE(manager().settingsWindow(), first);
        EXPECT_TRUE(view->isInPageArea(view->basicSettingView()));
        // restore defaults asks both pages and leaves the window up
        ASSERT_TRUE(clickWithXTest(view->btnReset()));
        pumpUntil([] { return false; }, 100ms);
        EXPECT_TRUE(manager().settingsWindow()->isVisible());
        ASSERT_TRUE(clickWithXTest(view->btnSave()));
    });
    EXPECT_EQ(code, 1);
}

TEST_F(SettingsWindow, FitsItsWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        const int code = run([&](QZSettingsView *view) {
            EXPECT_EQ(manager().settingsWindow()->titleValue(),
                CommLang::GetAppLang(QStringLiteral("Settings")));
            EXPECT_EQ(view->btnReset()->title(),
                CommLang::GetAppLang(QStringLiteral("ResetDefaultSettings")));
            EXPECT_EQ(
                view->btnBasic()->title(), CommLang::GetAppLang(QStringLiteral("SettingsBasic")));
            EXPECT_EQ(layoutFaults(manager().settingsWindow()), "");
            ASSERT_TRUE(clickWithXTest(view->btnSave()));
        });
        EXPECT_EQ(code, 1);
    }
}

TEST(SettingsPageScroll, TenStepsFromStartToEndOnQueuesOfTheirOwn)
{
    struct Step
    {
        int index;
        QPoint point;
        std::thread::id thread;
    };
    std::mutex lock;
    std::vector<Step> first, second;
    const auto recorder = [&lock](std::vector<Step> &steps) {
        return [&lock, &steps](int index, QPoint point) {
            const std::lock_guard guard(lock);
            steps.push_back({ index, point, std::this_thread::get_id() });
        };
    };
    QZContentSettingsView::scrollingAnimationFromOffset_toOffset_Block(
        QPoint(0, 0), QPoint(0, 100), recorder(first));
    QZContentSettingsView::scrollingAnimationFromOffset_toOffset_Block(
        QPoint(5, 300), QPoint(0, -7), recorder(second));
    ASSERT_TRUE(pumpUntil([&] {
        const std::lock_guard guard(lock);
        return first.size() == 10 && second.size() == 10;
    }));
    const std::lock_guard guard(lock);
    const std::vector<QPoint> firstPoints { { 0, 0 }, { 0, 10 }, { 0, 20 }, { 0, 30 }, { 0, 40 },
        { 0, 50 }, { 0, 60 }, { 0, 70 }, { 0, 80 }, { 0, 100 } };
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(first[i].index, i);
        EXPECT_EQ(first[i].point, firstPoints[i]) << i;
        EXPECT_EQ(second[i].index, i);
        EXPECT_NE(first[i].thread, std::this_thread::get_id());
        EXPECT_EQ(first[i].thread, first[0].thread);
        EXPECT_EQ(second[i].thread, second[0].thread);
    }
    // the x of the start is kept until the last step, which is the end exactly
    EXPECT_EQ(second[1].point, QPoint(5, 269));
    EXPECT_EQ(second[8].point, QPoint(5, 54));
    EXPECT_EQ(second[9].point, QPoint(0, -7));
    // side by side: each scroll on a queue of its own
    EXPECT_NE(first[0].thread, second[0].thread);
}
