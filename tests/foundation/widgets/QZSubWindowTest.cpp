/*
 * Checks a sub window's size, level, close button and title bar, and how its level follows the
 * application's activation. Modal runs block the caller, so whatever has to happen during one is
 * queued with a zero timer first and executed by the run's own event loop. Window levels, the main
 * window setting and notifications are shared by the whole process, which is why the last test
 * clears the main window it set.
 */
#include "foundation/QZSubWindow.h"
#include "foundation/AppSettings.h"
#include "foundation/QZSubWindowHeaderBar.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Stands in for the application's own notice. The tests post 0 for losing activation and 1 for
// gaining it.
void postActivation(int state)
{
    NotificationCenter::defaultCenter().post(
        QZSubWindow::kNotificationApplicationActivateStateDidChange, QVariant(),
        { { QZSubWindow::kApplicationActivateStateKey, state } });
}

TEST(QZSubWindow, DocumentViewSizesTheWindowBelowItsHeader)
{
    auto window = QZSubWindow::LoadFromNib();
    ASSERT_TRUE(window);
    window->move(120, 80);
    auto *view = new QWidget;
    view->resize(400, 300);
    window->addDocumentView(view);
    // Adding the view keeps the window's position and takes over the view's size, with the
    // header's height on top, so the view itself keeps its full 300 pixels.
    EXPECT_EQ(window->geometry(), QRect(120, 80, 400, 300 + QZSubWindowHeaderBar::kHeaderHeight));
    EXPECT_EQ(view->window(), window.get());
    EXPECT_EQ(
        view->mapTo(window.get(), QPoint(0, 0)), QPoint(0, QZSubWindowHeaderBar::kHeaderHeight));
    EXPECT_EQ(window->headerBar()->closeButton()->pos().x(), QZSubWindowHeaderBar::kCloseButtonX);
}

TEST(QZSubWindow, LevelBelowTheHighestAssignedIsIgnored)
{
    const struct
    {
        const char *name;
        QList<qint64> calls;
        // level is the one in force and assigned the highest one set so far. After 201 and then 3
        // both stay 201, while 202 replaces them.
        qint64 level, assigned;
    } kCases[] = {
        { "raised to 201", { kDialogWindowLevel }, 201, 201 },
        { "201 then 3 keeps 201", { kDialogWindowLevel, 3 }, 201, 201 },
        { "201 then 202 takes 202", { kDialogWindowLevel, 202 }, 202, 202 },
        { "the normal level while nothing else was assigned", { 0 }, 0, 0 },
        { "201 then the normal level keeps 201", { kDialogWindowLevel, 0 }, 201, 201 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, since the highest assigned level is remembered by the window
        // and would spoil the next case.
        auto window = QZSubWindow::LoadFromNib();
        for (const qint64 level : c.calls)
            window->setLevel(level);
        EXPECT_EQ(window->level(), c.level);
        EXPECT_EQ(window->assignedLevel(), c.assigned);
        EXPECT_EQ(window->normalLevel(), QZWindowLevelRegistry::kNormalWindowLevel);
    }
}

TEST(QZSubWindow, CloseButtonEndsItsModalRunWithZeroAndTellsTheCloseBlock)
{
    // during a run: the run answers 0 and the block hears (YES, 0)
    auto window = QZSubWindow::LoadFromNib();
    QList<QPair<bool, int>> calls;
    window->setWindowCloseBlock([&](bool wasModal, int code) { calls.append({ wasModal, code }); });
    // Queued before the run starts, as runModalForWindow returns only when the run has ended. A
    // click made directly here would take the path without a run.
    QTimer::singleShot(0, [&] { QTest::mouseClick(window->closeButton(), Qt::LeftButton); });
    EXPECT_EQ(QZModalSession::runModalForWindow(window.get()), 0);
    EXPECT_EQ(calls, (QList<QPair<bool, int>> { { true, 0 } }));
    EXPECT_FALSE(window->isVisible());

    // without one: only the window closes, and the block hears (NO, 0)
    calls.clear();
    window->show();
    QTest::mouseClick(window->closeButton(), Qt::LeftButton);
    EXPECT_EQ(calls, (QList<QPair<bool, int>> { { false, 0 } }));
    EXPECT_FALSE(window->isVisible());

    // a close button clicked while another window runs modally leaves that run alone
    auto other = QZSubWindow::LoadFromNib();
    window->show();
    calls.clear();
    QTimer::singleShot(0, [&] {
        window->actionForCloseWindow();
        QZModalSession::stopModalWithCode(1);
    });
    // The answer 1 comes from stopModalWithCode. Had closing the first window ended this run, it
    // would have answered 0.
    EXPECT_EQ(QZModalSession::runModalForWindow(other.get()), 1);
    EXPECT_EQ(calls, (QList<QPair<bool, int>> { { false, 0 } }));
}

TEST(QZSubWindow, HiddenTitleBarHidesTheTitle)
{
    auto window = QZSubWindow::LoadFromNib();
    window->setTitleValue(QStringLiteral("Custom size"));
    window->show();
    EXPECT_TRUE(window->headerBar()->titleLabel()->isVisible());
    window->setHasTitleBar(false);
    EXPECT_FALSE(window->headerBar()->titleLabel()->isVisible());
    EXPECT_FALSE(window->headerBar()->isShowEnable());
    // Hiding the bar changes only what is shown; the title text is kept.
    EXPECT_EQ(window->titleValue(), QStringLiteral("Custom size")) << "shown as given";
}

TEST(QZSubWindow, ResigningDuringItsRunDropsToTheNormalLevelAndActivationRestoresIt)
{
    auto main = std::make_unique<QZCustomWindow>();
    main->resize(600, 400);
    main->show();
    // The window is ordered relative to this one after it loses activation, so it has to be
    // registered before the run.
    AppSettings::SetAppMainWindow(main.get());
    auto window = QZSubWindow::LoadFromNib();
    window->setLevel(kDialogWindowLevel);

    // no run: nothing changes
    window->show();
    postActivation(0);
    EXPECT_EQ(window->level(), kDialogWindowLevel);

    QTimer::singleShot(0, [&] {
        postActivation(0);
        // This drop goes below the highest assigned level, which setLevel alone would ignore, and
        // that assigned level is what activation brings back.
        EXPECT_EQ(window->level(), QZWindowLevelRegistry::kNormalWindowLevel);
        postActivation(1);
        EXPECT_EQ(window->level(), kDialogWindowLevel);
        postActivation(0);
        // a tenth of a second later it is ordered directly above the main window
        EXPECT_TRUE(TestSupport::pumpUntil([&] {
            // The list runs from back to front, so an index one higher means directly above.
            const auto order = QZWindowLevelRegistry::shared().orderedWindows();
            return order.indexOf(window.get()) == order.indexOf(main.get()) + 1;
        }));
        QZModalSession::stopModalWithCode(1);
    });
    EXPECT_EQ(QZModalSession::runModalForWindow(window.get()), 1);
    // hidden: nothing changes
    window->hide();
    postActivation(1);
    // The last notice during the run left the normal level. Activation does not bring back 201
    // here because the window is hidden.
    EXPECT_EQ(window->level(), QZWindowLevelRegistry::kNormalWindowLevel);
    // The setting holds a plain pointer, and main is destroyed when this test returns.
    AppSettings::SetAppMainWindow(nullptr);
}

} // namespace
