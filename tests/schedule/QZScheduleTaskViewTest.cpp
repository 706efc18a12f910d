// The schedule window's task list as a person meets it, on an X server of the test's own with a
// window manager: rows pressed with XTest and the tool bar's buttons read back, the context
// menu opened with a right press and its items pressed, a rename typed into the sheet, and what
// each action sent on to the helper. The helper's side of the link answers the list request
// with the tasks the test gave it and keeps every message it was sent. With STILLCAST_GALLERY_DIR
// set, a screenshot of each language is written there (scripts/gallery).

#include "schedule/QZScheduleTaskView.h"
#include "foundation/AppServiceMessage.h"
#include "foundation/QZRenameWindow.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "platform/NotificationCenter.h"
#include "schedule/QZScheduleTaskCreateView.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/schedule/ScheduleTaskWindow.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/PrivateDisplayTest.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace WindowLayoutCheck;
using TestSupport::pumpUntil;

namespace {

// A negative number of seconds puts the start in the past. Starts count from the moment of the
// call, so tests should rely on past or future and not on an exact time.
std::shared_ptr<QZScheduleTask> makeTask(const QString &name, qint64 status, qint64 startInSeconds)
{
    auto task = QZScheduleTask::init();
    task->setTaskName(name);
    task->setStatus(status);
    task->setStartTime(QDateTime::currentDateTime().addSecs(startInSeconds));
    task->setDuration(90);
    return task;
}

// The list in a window of its own, over its own manager, loaded from the helper.
class ListWindow : public ScheduleTaskWindow
{
public:
    // The tasks are the list the helper's side answers with. The size is fixed, so that rows and
    // buttons lie within the window when they are pressed.
    explicit ListWindow(const QList<std::shared_ptr<QZScheduleTask>> &tasks)
        : ScheduleTaskWindow(tasks, QSize(900, 480))
    { }

    // The point is 60 pixels from the left and half way down the row, in global coordinates
    // because XTest presses on the screen and not in a widget. The row has to be scrolled into
    // view, since nothing here scrolls to it.
    QPoint rowPoint(int row) const
    {
        auto *table = view->taskTable();
        return table->viewport()->mapToGlobal(
            QPoint(60, table->rowViewportPosition(row) + table->rowHeight() / 2));
    }
    // Row numbers, not tasks. The tests compare them with ascending lists.
    QList<int> selected() const { return view->selectedRows(); }
    // The order is enable, stop, edit, delete, the same as in ButtonCase::buttons, so both vectors
    // can be compared directly.
    std::vector<bool> buttons() const
    {
        return { view->btnPlayTask()->isEnabled(), view->btnStopTask()->isEnabled(),
            view->btnEditTask()->isEnabled(), view->btnDeleteTask()->isEnabled() };
    }
    // Reads through the table's model and so sees what the list would show, even if the manager
    // already holds something newer. A value that has no text form comes back as an empty string.
    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        auto *model = view->taskTable()->model();
        return model->data(model->index(row, column), role).toString();
    }
};

// A press with the control key held, which adds the row to the selection.
::testing::AssertionResult ctrlClickAt(const QPoint &global)
{
    // Each call is a process of its own that ends at once. The key stays down in the X server
    // between the two calls, which is what makes the press in between a control press.
    auto xdotool = [](const QStringList &args) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        // Waits at most ten seconds. A tool that is not installed, crashes or returns a code other
        // than 0 counts as a failure.
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit
            && tool.exitCode() == 0;
    };
    if (!xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl") }))
        return ::testing::AssertionFailure() << "xdotool keydown failed";
    // The result is kept and not returned yet: the key must be released even when the press
    // failed, or later presses would still be made with control held.
    auto clicked = clickAtWithXTest(global);
    if (!xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl") }))
        return ::testing::AssertionFailure() << "xdotool keyup failed";
    return clicked;
}

// A right press at the point, and the new context menu it opened, drawn.
::testing::AssertionResult openMenuAt(QZScheduleTaskView *view, const QPoint &global)
{
    // the menu of an earlier press may still be on its way out
    const auto earlier = view->shownMenu();
    // Button 3 is the right one. The menu shown before was copied first, and holding that pointer
    // keeps the old menu alive, so a new one cannot be mistaken for it by having the same address.
    if (auto pressed = clickAtWithXTest(global, 3); !pressed)
        return pressed;
    // Three things must come together: a menu exists, it is not the earlier one, and it already
    // has a window whose drawing can be waited for.
    if (!pumpUntil([&] {
            const auto menu = view->shownMenu();
            return menu && menu != earlier && menu->menuWindow();
        }))
        return ::testing::AssertionFailure() << "no context menu";
    if (!waitUntilDrawn(view->shownMenu()->menuWindow()))
        return ::testing::AssertionFailure() << "the menu was not drawn";
    return ::testing::AssertionSuccess();
}

// Presses the item with that title of the menu openMenuAt opened.
::testing::AssertionResult pressMenuItem(QZScheduleTaskView *view, const QString &title)
{
    // The title must match exactly and in the current language, so callers pass lang() texts.
    // Success means only that the press was sent, not that the item was enabled or acted; callers
    // wait for the effect themselves.
    const auto menu = view->shownMenu();
    QWidget *window = menu ? menu->menuWindow() : nullptr;
    if (!window)
        return ::testing::AssertionFailure() << "no context menu";
    const auto items = menu->items();
    for (int i = 0; i < items.size(); ++i) {
        // The first item with the title is taken. Its rectangle is relative to the menu's window
        // and has to be mapped to the screen before pressing.
        if (items[i]->title() == title)
            return clickAtWithXTest(window->mapToGlobal(menu->rowRect(i).center()));
    }
    return ::testing::AssertionFailure() << "no item " << title.toStdString();
}

class TaskList : public ::testing::Test
{
protected:
    // The language is shared by the whole process, and the last test here leaves it on Chinese.
    // googletest runs TearDown after a failed assertion too, so a test that stops early cannot
    // pass its language on.
    void TearDown() override { CommLang::setCurrentLangName(kEnglish); }
};

// ---------------------------------------------------------------------------------------------
// What the cells say

struct RepeatCase
{
    const char *name;
    bool daily;
    // Days are numbered from 0 for Sunday to 6 for Saturday. The order matters, as the two weekend
    // cases show.
    QList<qint32> weeks;
    QString shown;
    bool tip; // the text is also the cell's tool tip
};

// Calls the static text functions on plain task objects, so it needs neither a window nor a
// helper.
TEST(TaskListTexts, RepeatStartAndDuration)
{
    // Set here because this test does not use the TaskList fixture. The expected texts are looked
    // up with lang() and must come from the same language as the shown ones.
    ASSERT_TRUE(CommLang::setCurrentLangName(kEnglish));
    auto day = [](const char *id) { return lang(id); };
    // The two weekend cases show the same text in different ways. The days 0, 6 are recognised as
    // the weekend and give the fixed order Saturday, Sunday without a tool tip. The days 6, 0 are
    // not recognised and are listed as stored, with a tool tip. Only the tip flag tells them
    // apart.
    const RepeatCase cases[] = {
        { "every day", true, { 0, 1, 2, 3, 4, 5, 6 }, lang("TaskDaily"), false },
        { "weekend, Sunday first", true, { 0, 6 },
            day("TaskSaturday") + QLatin1Char(' ') + day("TaskSunday"), false },
        { "weekend, Saturday first: in stored order", true, { 6, 0 },
            day("TaskSaturday") + QLatin1Char(' ') + day("TaskSunday"), true },
        { "working days", true, { 1, 2, 3, 4, 5 }, lang("WorkingDays"), false },
        { "five days with a Saturday", true, { 1, 2, 3, 4, 6 },
            QStringList { day("TaskMonday"), day("TaskTuesday"), day("TaskWednesday"),
                day("TaskThursday"), day("TaskSaturday") }
                .join(QLatin1Char(' ')),
            true },
        { "days outside the week skipped", true, { 9, 3, -1 }, day("TaskWednesday"), true },
        { "daily without days", true, {}, QString(), true },
        { "not daily, whatever the days", false, { 0, 1, 2, 3, 4, 5, 6 }, QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QZScheduleTask task;
        task.setIsDailyTask(c.daily);
        task.setWeeksOn(c.weeks);
        // Reset for each case, so that a flag set by an earlier one cannot leak into the next.
        bool tip = false;
        EXPECT_EQ(QZScheduleTaskView::repeatText(task, &tip), c.shown);
        EXPECT_EQ(tip, c.tip);
    }

    // Month, day, hour, minute and second are different single digits, so swapped parts or a
    // missing leading zero would show in the text.
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7));
    QZScheduleTask task;
    task.setStartTime(start);
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
    task.setDuration(3725);
    EXPECT_EQ(QZScheduleTaskView::startTimeText(task), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(QZScheduleTaskView::durationText(task), QStringLiteral("01:02:05"));
    // A daily task has no single date, so only the time of day remains.
    task.setIsDailyTask(true);
    EXPECT_EQ(QZScheduleTaskView::startTimeText(task), QStringLiteral("05:06:07"));
    // a stop time wins over the duration; a span of zero or less shows zero
    task.setStopTime(start.addSecs(61));
    // The duration of 3725 is still set; the 61 seconds up to the stop time are shown instead.
    EXPECT_EQ(QZScheduleTaskView::durationText(task), QStringLiteral("00:01:01"));
    task.setStopTime(start.addSecs(-5));
    // A stop before the start gives zero and does not fall back to the duration.
    EXPECT_EQ(QZScheduleTaskView::durationText(task), QStringLiteral("00:00:00"));

    // Two pairs of statuses share a text: 0 and 4 read as enabled, 1 and 5 as stopped. A number
    // without a meaning of its own, here 9, reads as enabled.
    const struct
    {
        qint64 status;
        const char *id;
    } statuses[] = { { 0, "Enable" }, { 1, "TaskStopped" }, { 2, "TaskRunning" }, { 3, "Finished" },
        { 4, "Enable" }, { 5, "TaskStopped" }, { 9, "Enable" } };
    for (const auto &s : statuses)
        EXPECT_EQ(QZScheduleTaskView::statusText(s.status), lang(s.id)) << s.status;
}

// ---------------------------------------------------------------------------------------------
// The buttons by status and selection

struct ButtonCase
{
    const char *name;
    // The numbers are rows of the list built in the test. Rows 0 to 5 hold the status of the same
    // number, and row 6 holds status 7.
    std::vector<int> presses; // the first a plain press, the others with the control key
    std::vector<bool> buttons; // enable, stop, edit, delete
};

// The cases run one after another in the same window. Each starts with a plain press, which
// replaces the selection of the case before. With two rows selected, edit is off whatever their
// statuses; the running task alone switches off all four buttons.
const ButtonCase kButtonCases[] = {
    { "status 0", { 0 }, { false, true, true, true } },
    { "status 1 (missed)", { 1 }, { false, false, true, true } },
    { "status 2 (running)", { 2 }, { false, false, false, false } },
    { "status 3 (finished)", { 3 }, { false, false, true, true } },
    { "status 4 (waiting)", { 4 }, { false, true, true, true } },
    { "status 5 (stopped)", { 5 }, { true, false, true, true } },
    // a later version's status leaves the buttons of the stopped task before it
    { "status 7 after a stopped one", { 5, -6 }, { true, false, true, true } },
    { "two enabled", { 0, 4 }, { false, true, false, true } },
    { "missed and finished", { 1, 3 }, { false, false, false, true } },
    { "stopped and enabled", { 5, 0 }, { true, true, false, true } },
    { "stopped and missed", { 5, 1 }, { true, true, false, true } },
};

TEST_F(TaskList, ButtonsFollowTheSelectedRows)
{
    ON_PRIVATE_DISPLAY();
    QList<std::shared_ptr<QZScheduleTask>> tasks;
    // Status 7 stands at row 6, the only place where row and status differ.
    for (qint64 status : { 0, 1, 2, 3, 4, 5, 7 })
        tasks << makeTask(QStringLiteral("Task %1").arg(status), status, 3600);
    ListWindow w(tasks);
    ASSERT_TRUE(w.loaded(7));
    // No row has been pressed yet, so there is nothing the buttons could act on.
    EXPECT_EQ(w.buttons(), std::vector<bool>({ false, false, false, false }));
    EXPECT_EQ(w.cell(2, QZScheduleTaskView::ColumnStatus), lang("TaskRunning"));
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnName), QStringLiteral("Task 0"));

    for (const auto &c : kButtonCases) {
        SCOPED_TRACE(c.name);
        // The rows expected to be selected so far, kept in step with the presses below.
        std::vector<int> wanted;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            // a negative row: the row given by its magnitude, pressed alone
            const int row = std::abs(c.presses[i]);
            // The first press of a case is a plain one, and so is any negative entry. Row 0 has no
            // negative form and can therefore be pressed alone only at the start of a case.
            const bool alone = i == 0 || c.presses[i] < 0;
            ASSERT_TRUE(alone ? clickAtWithXTest(w.rowPoint(row)) : ctrlClickAt(w.rowPoint(row)));
            if (alone)
                wanted.clear();
            wanted.push_back(row);
            // The selection is compared in ascending order, while a case may press a higher row
            // first, such as 5 and then 0.
            std::sort(wanted.begin(), wanted.end());
            // A press reaches the window through the X server some time after it was sent. Waiting
            // for the selection keeps the next press, and the reading of the buttons, from coming
            // too early.
            ASSERT_TRUE(pumpUntil([&] {
                const QList<int> rows = w.selected();
                return std::vector<int>(rows.begin(), rows.end()) == wanted;
            }));
        }
        EXPECT_EQ(w.buttons(), c.buttons);
    }
}

// ---------------------------------------------------------------------------------------------
// Enable, stop and delete reach the helper

TEST_F(TaskList, EnableStopAndDeleteReachTheHelper)
{
    // Follows four tasks through enabling, stopping and deleting. The number of messages sent is
    // checked after each stage, so a message too many is noticed as well as one missing.
    ON_PRIVATE_DISPLAY();
    ListWindow w(
        { makeTask(QStringLiteral("past"), 5, -3600), makeTask(QStringLiteral("future"), 5, 3600),
            makeTask(QStringLiteral("on"), 4, 3600), makeTask(QStringLiteral("done"), 3, -60) });
    ASSERT_TRUE(w.loaded(4));
    // Reads the manager's own task, not the table cell. It relies on the manager keeping the tasks
    // in the order of the rows.
    auto statusOf = [&](int row) { return w.manager.scheduleTasks().at(row)->status(); };

    // the past one alone: enabled, its row shows it
    ASSERT_TRUE(clickAtWithXTest(w.rowPoint(0)));
    // The press on the row has to take effect first, because a disabled button ignores a press.
    ASSERT_TRUE(pumpUntil([&] { return w.view->btnPlayTask()->isEnabled(); }));
    ASSERT_TRUE(clickWithXTest(w.view->btnPlayTask()));
    ASSERT_TRUE(pumpUntil([&] { return statusOf(0) == kScheduleTaskStatusWaiting; }));
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnStatus), lang("Enable"));
    // The task now waits, so enable is off and stop is on, although the row was not selected anew.
    EXPECT_EQ(w.buttons(), std::vector<bool>({ false, true, true, true }));
    auto updates = w.helper.sentOfType(AppServiceMessageTypeUpdateScheduleTask);
    // An assertion, since the first message is read right after it.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(Helper::taskOf(updates[0]).value(key("taskName")).toString(), QStringLiteral("past"));

    // stopped again, then enabled with the future one: only the future one moves
    ASSERT_TRUE(clickWithXTest(w.view->btnStopTask()));
    ASSERT_TRUE(pumpUntil([&] { return statusOf(0) == kScheduleTaskStatusDisabled; }));
    ASSERT_TRUE(ctrlClickAt(w.rowPoint(1)));
    // Both rows must be selected before the button is pressed, or only one of them would be acted
    // on.
    ASSERT_TRUE(pumpUntil([&] { return w.selected() == QList<int>({ 0, 1 }); }));
    ASSERT_TRUE(w.view->btnPlayTask()->isEnabled());
    ASSERT_TRUE(clickWithXTest(w.view->btnPlayTask()));
    ASSERT_TRUE(pumpUntil([&] { return statusOf(1) == kScheduleTaskStatusWaiting; }));
    // Looked at after the future task has changed, so that the enabling has taken place and the
    // past task was passed over by it.
    EXPECT_EQ(statusOf(0), kScheduleTaskStatusDisabled);
    // Three messages so far: past enabled, past stopped, future enabled. The past task sent
    // nothing when both were selected.
    EXPECT_EQ(w.helper.sentOfType(AppServiceMessageTypeUpdateScheduleTask).size(), 3u);

    // stop over three rows stops only those enabled; the finished one stays
    ASSERT_TRUE(clickAtWithXTest(w.rowPoint(1)));
    ASSERT_TRUE(ctrlClickAt(w.rowPoint(2)));
    ASSERT_TRUE(ctrlClickAt(w.rowPoint(3)));
    // Row 1 was enabled in the stage before, row 2 came enabled from the start and row 3 is
    // finished.
    ASSERT_TRUE(pumpUntil([&] { return w.selected() == QList<int>({ 1, 2, 3 }); }));
    ASSERT_TRUE(clickWithXTest(w.view->btnStopTask()));
    ASSERT_TRUE(pumpUntil([&] {
        return statusOf(1) == kScheduleTaskStatusDisabled
            && statusOf(2) == kScheduleTaskStatusDisabled;
    }));
    EXPECT_EQ(statusOf(3), kScheduleTaskStatusFinished);
    // Two more than before, one for each of the two tasks stopped; the finished one sends nothing.
    EXPECT_EQ(w.helper.sentOfType(AppServiceMessageTypeUpdateScheduleTask).size(), 5u);

    // delete the first two through the context menu, without a question
    ASSERT_TRUE(clickAtWithXTest(w.rowPoint(0)));
    ASSERT_TRUE(ctrlClickAt(w.rowPoint(1)));
    ASSERT_TRUE(pumpUntil([&] { return w.selected() == QList<int>({ 0, 1 }); }));
    // The right press falls on a row that is already selected and must leave the selection of two
    // as it is, or only one task would be deleted.
    ASSERT_TRUE(openMenuAt(w.view, w.rowPoint(1)));
    ASSERT_TRUE(pressMenuItem(w.view, lang("Delete")));
    ASSERT_TRUE(pumpUntil([&] { return w.view->taskTable()->model()->rowCount() == 2; }));
    // One message for each task, in the order of the rows.
    const auto removed = w.helper.sentOfType(AppServiceMessageTypeRemoveScheduleTask);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(Helper::taskOf(removed[0]).value(key("taskName")).toString(), QStringLiteral("past"));
    EXPECT_EQ(
        Helper::taskOf(removed[1]).value(key("taskName")).toString(), QStringLiteral("future"));
    // With the first two rows gone, the former row 2 has moved up to row 0.
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnName), QStringLiteral("on"));
    // The deleted rows take the selection with them, so the buttons are off although two tasks
    // remain.
    EXPECT_EQ(w.buttons(), std::vector<bool>({ false, false, false, false }));
}

// ---------------------------------------------------------------------------------------------
// The context menu and the rename sheet

TEST_F(TaskList, ContextMenuFollowsTheSelectionAndRenames)
{
    // The steps build on each other in one window: no selection, one running task, everything
    // selected, and then a single waiting task that is renamed.
    ON_PRIVATE_DISPLAY();
    ListWindow w({ makeTask(QStringLiteral("first"), 4, 3600),
        makeTask(QStringLiteral("running"), 2, -10) });
    ASSERT_TRUE(w.loaded(2));

    // without a selection a right press shows nothing; New, pressed after it, opens the editor
    // on a new task (and tells that the right press has been handled)
    QZScheduleTaskCreateView *form = w.view->taskCreateForm();
    // Leaves the editor by its cancel button and waits until it is hidden, because the steps after
    // it press on the list again.
    auto backToList = [&]() -> ::testing::AssertionResult {
        if (auto clicked = clickWithXTest(form->cancelButton()); !clicked)
            return clicked;
        if (!pumpUntil([&] { return !w.view->taskCreateView()->isVisible(); }))
            return ::testing::AssertionFailure() << "the editor stayed";
        return ::testing::AssertionSuccess();
    };
    // The point lies 200 pixels below the middle of row 0, clear of the two listed rows.
    ASSERT_TRUE(clickAtWithXTest(w.rowPoint(0) + QPoint(0, 200), 3));
    ASSERT_TRUE(clickWithXTest(w.view->btnNewTask()));
    ASSERT_TRUE(pumpUntil([&] { return form->workingTask() && form->isVisible(); }));
    // The task in the editor is not in the manager's list while it is being written; cancelling
    // leaves no trace of it there.
    EXPECT_FALSE(w.manager.getTaskWithTaskId(form->workingTask()->taskId()));
    EXPECT_FALSE(w.view->shownMenu());
    // The editor can already be visible while the list has not gone yet. Waiting for the list to
    // hide lets the change finish before cancel is pressed.
    ASSERT_TRUE(pumpUntil([&] { return !w.view->taskManagerView()->isVisible(); }));
    ASSERT_TRUE(backToList());

    // a right press on an unselected row moves the selection there
    ASSERT_TRUE(clickAtWithXTest(w.rowPoint(0)));
    ASSERT_TRUE(openMenuAt(w.view, w.rowPoint(1)));
    EXPECT_EQ(w.selected(), QList<int>({ 1 }));
    // Collects title and state in the order of the menu, so a comparison also checks the order.
    // Items with an empty title are skipped.
    auto enabledOf = [](const std::shared_ptr<QZMenu> &menu) {
        std::vector<std::pair<std::string, bool>> seen;
        for (const auto &item : menu->items())
            if (!item->title().isEmpty())
                seen.emplace_back(item->title().toStdString(), item->isEnabled());
        return seen;
    };
    // the running task: enable, edit and delete stay, rename does not
    using Items = std::vector<std::pair<std::string, bool>>;
    // A running task cannot be stopped or renamed from here, while the four tool bar buttons are
    // all off for it in the button test.
    EXPECT_EQ(enabledOf(w.view->shownMenu()),
        Items({ { lang("Enable").toStdString(), true }, { lang("Stop").toStdString(), false },
            { lang("Edit").toStdString(), true }, { lang("Delete").toStdString(), true },
            { lang("SelectAll").toStdString(), true }, { lang("Rename").toStdString(), false } }));
    ASSERT_TRUE(pressMenuItem(w.view, lang("Edit")));
    ASSERT_TRUE(pumpUntil([&] { return form->workingTask() && form->isVisible(); }));
    // The id is the same but the object is another one: the form works on its own instance, so
    // typing there does not touch the task in the list.
    EXPECT_EQ(form->workingTask()->taskId(), w.manager.scheduleTasks().at(1)->taskId());
    EXPECT_NE(form->workingTask(), w.manager.scheduleTasks().at(1));
    ASSERT_TRUE(pumpUntil([&] { return !w.view->taskManagerView()->isVisible(); }));
    ASSERT_TRUE(backToList());
    ASSERT_TRUE(openMenuAt(w.view, w.rowPoint(1)));
    ASSERT_TRUE(pressMenuItem(w.view, lang("SelectAll")));
    ASSERT_TRUE(pumpUntil([&] { return w.selected() == QList<int>({ 0, 1 }); }));
    ASSERT_TRUE(openMenuAt(w.view, w.rowPoint(0)));
    // With every row selected, the item for selecting all gives way to the one for deselecting.
    // Edit and rename need a single row and are off. Stop is on because the first task is waiting,
    // although the second is running.
    EXPECT_EQ(enabledOf(w.view->shownMenu()),
        Items({ { lang("Enable").toStdString(), true }, { lang("Stop").toStdString(), true },
            { lang("Edit").toStdString(), false }, { lang("Delete").toStdString(), true },
            { lang("DeselectAll").toStdString(), true },
            { lang("Rename").toStdString(), false } }));
    ASSERT_TRUE(pressMenuItem(w.view, lang("DeselectAll")));
    ASSERT_TRUE(pumpUntil([&] { return w.selected().isEmpty(); }));

    // rename the first task: typed into the sheet, sent to the helper, shown in its row
    ASSERT_TRUE(clickAtWithXTest(w.rowPoint(0)));
    ASSERT_TRUE(openMenuAt(w.view, w.rowPoint(0)));
    ASSERT_TRUE(pressMenuItem(w.view, lang("Rename")));
    // The sheet can be null until it is opened, so the pointer is tested before its visibility.
    ASSERT_TRUE(
        pumpUntil([&] { return w.view->renameSheet() && w.view->renameSheet()->isVisible(); }));
    QZRenameWindow *sheet = w.view->renameSheet();
    ASSERT_TRUE(waitUntilDrawn(sheet));
    ASSERT_TRUE(clickWithXTest(sheet->renameTextField()));
    // Selects the old name, so that the typed text replaces it and is not added to it.
    ASSERT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeWithXTest(QStringLiteral("Morning talk")));
    // The typed keys arrive one by one. Pressing OK before the last one is in would save a part of
    // the name.
    ASSERT_TRUE(
        pumpUntil([&] { return sheet->newRenameString() == QStringLiteral("Morning talk"); }));
    ASSERT_TRUE(clickWithXTest(sheet->btnOK()));
    ASSERT_TRUE(pumpUntil([&] {
        return w.cell(0, QZScheduleTaskView::ColumnName) == QStringLiteral("Morning talk");
    }));
    const auto updates = w.helper.sentOfType(AppServiceMessageTypeUpdateScheduleTask);
    // The only update of the whole test, which also shows that opening the editor twice and
    // cancelling sent nothing.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(Helper::taskOf(updates[0]).value(key("taskName")).toString(),
        QStringLiteral("Morning talk"));
    // The renamed row is still selected after its text has changed.
    EXPECT_EQ(w.selected(), QList<int>({ 0 }));
}

// ---------------------------------------------------------------------------------------------
// The schedule window in both languages

TEST_F(TaskList, WindowFitsInBothLanguages)
{
    // Goes through the real window once in each language, from opening it to a rename and closing.
    ON_PRIVATE_DISPLAY();
    for (const QString &language : { kEnglish, kChinese }) {
        SCOPED_TRACE(language.toStdString());
        // Comes before the window is made, so that its texts are created in this language.
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        auto daily = makeTask(QStringLiteral("Daily standup"), 4, 600);
        daily->setIsDailyTask(true);
        daily->setWeeksOn({ 1, 2, 4 });
        auto weekend = makeTask(QStringLiteral("Weekend"), 5, 7200);
        weekend->setIsDailyTask(true);
        weekend->setWeeksOn({ 0, 6 });
        // Helper and manager are made anew for each language, so the messages counted at the end
        // belong to this pass alone.
        Helper helper({ daily, weekend, makeTask(QStringLiteral("Once"), 3, -600) });
        QZScheduleTaskManager manager;
        manager.addNotification();
        // The windows already open, against which the new one is recognised.
        const auto before = visibleWindows();
        // the window runs modally: it is looked at and closed from inside its run
        bool seen = false;
        // Queued before the window is opened, because the call that opens it returns only when the
        // window has closed. The timer fires inside that modal run, while the local variables
        // captured by reference still exist.
        QTimer::singleShot(0, [&] {
            QWidget *shown = waitForNewWindow(before);
            auto *window = dynamic_cast<QZSubWindow *>(shown);
            if (!window) {
                ADD_FAILURE() << "no schedule window";
                return;
            }
            seen = true;
            auto *view = dynamic_cast<QZScheduleTaskView *>(window->documentView());
            // From here on the checks are EXPECT and not ASSERT: a failed assertion would leave
            // the function before the window is closed, and the modal run would go on.
            EXPECT_TRUE(view);
            EXPECT_EQ(window->titleValue(), lang("TaskTitle"));
            if (view) {
                // The list arrives from the helper's side after the window is shown, so its rows
                // have to be waited for.
                EXPECT_TRUE(pumpUntil([&] { return view->taskTable()->model()->rowCount() == 3; }));
                EXPECT_TRUE(clickAtWithXTest(view->taskTable()->viewport()->mapToGlobal(
                    QPoint(60, view->taskTable()->rowViewportPosition(0) + 20))));
                // Row 0 is the waiting task, so stop becoming enabled shows that the press
                // selected it.
                EXPECT_TRUE(pumpUntil([&] { return view->btnStopTask()->isEnabled(); }));
                // The faults are joined into one text; an empty one means that none were found,
                // and otherwise the failure message names them.
                EXPECT_EQ(joined(settledLayoutFaultsOf(window)), "");
                saveShot(language, QStringLiteral("task-list"));
                // the menu and the rename sheet take input while the window runs modally
                EXPECT_TRUE(openMenuAt(view,
                    view->taskTable()->viewport()->mapToGlobal(
                        QPoint(60, view->taskTable()->rowViewportPosition(0) + 20))));
                EXPECT_TRUE(pressMenuItem(view, lang("Rename")));
                EXPECT_TRUE(pumpUntil(
                    [&] { return view->renameSheet() && view->renameSheet()->isVisible(); }));
                if (QZRenameWindow *sheet = view->renameSheet()) {
                    EXPECT_TRUE(waitUntilDrawn(sheet));
                    EXPECT_TRUE(clickWithXTest(sheet->renameTextField()));
                    EXPECT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
                    EXPECT_TRUE(typeWithXTest(QStringLiteral("Standup")));
                    // Confirms with the Return key, where the test before pressed the OK button,
                    // so both ways of closing the sheet are covered.
                    EXPECT_TRUE(keyWithXTest(QStringLiteral("Return")));
                    // The new name must be in the row before the window closes, since the message
                    // sent for it is counted afterwards.
                    EXPECT_TRUE(pumpUntil([&] {
                        return view->taskTable()->model()->index(0, 0).data().toString()
                            == QStringLiteral("Standup");
                    }));
                }
            }
            // Ends the modal run. It stands outside the block for the view, so the window is
            // closed even when it holds another kind of view.
            window->actionForCloseWindow();
        });
        // Blocks here while the queued function above does its work.
        manager.showScheduleTaskForParentWindow(nullptr);
        // Without this, a pass in which the function never ran or never found the window could go
        // unnoticed.
        EXPECT_TRUE(seen);
        const auto updates = helper.sentOfType(AppServiceMessageTypeUpdateScheduleTask);
        // Selecting a row and opening the menu send nothing; the rename alone accounts for the one
        // update.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(Helper::taskOf(updates[0]).value(key("taskName")).toString(),
            QStringLiteral("Standup"));
        // The manager must have let go of the window once it is closed.
        EXPECT_FALSE(manager.taskWindow());
    }
}

} // namespace
