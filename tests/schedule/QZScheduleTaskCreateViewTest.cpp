// The task editor of the schedule window as a person meets it, on an X server of the test's own
// with a window manager: New and Edit pressed with XTest, the form's defaults and a loaded task
// read back, the choice menus and the popovers pressed, names typed, the custom area dragged on
// screen, OK refused with the invalid-task alert or saved, and what reached the helper. The
// helper's side of the link answers the list request and keeps every message it was sent.
// With STILLCAST_GALLERY_DIR set, a screenshot of the editor is written there (scripts/gallery).

#include "schedule/QZScheduleTaskCreateView.h"
#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/AppServiceMessage.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZScreenshotService/QZRegionSelectionWindow.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordCameraManager.h"
#include "schedule/QZScheduleTaskCheckButton.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "schedule/QZScheduleTaskView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/schedule/ScheduleTaskWindow.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/PrivateDisplayTest.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using namespace WindowLayoutCheck;
using TestSupport::pumpUntil;

namespace {

// Answers every alert that becomes modal: keeps its title and presses its OK with XTest.
class AlertAnswerer
{
public:
    // The alert runs its own modal event loop while the test's code is held up behind the press
    // that raised it, so the answer has to come from a timer, which fires in whichever loop is
    // running. The timer is a member, so the polling ends with the object and the captured this
    // cannot outlive it.
    AlertAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Both casts give null when no window is modal or when the modal window is not an
            // alert, such as the schedule window itself, and such a tick is passed over.
            auto *sub = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
            auto *view = sub ? dynamic_cast<QZAlertView *>(sub->documentView()) : nullptr;
            // An alert that is not yet exposed is left for a later tick, since a press sent now
            // could miss it. The alert already noted in m_answering is left alone too: it can stay
            // up for some ticks after its OK was pressed, and a second press could land on what
            // lies under it.
            if (!view || !sub->windowHandle() || !sub->windowHandle()->isExposed()
                || m_answering == sub)
                return;
            // Noted before the waiting and pressing below, so that one alert gives one title and
            // one press.
            m_answering = sub;
            titles << sub->titleValue();
            m_drawn = bool(waitUntilDrawn(sub));
            saveShot(CommLang::currentLangName(), QStringLiteral("task-editor-refused"));
            m_clicked = clickWithXTest(view->okButton());
        });
        m_timer.start();
    }
    // The title of each alert answered so far, in order. A refused task is expected to leave one
    // entry here and an accepted one none.
    QStringList titles;
    ::testing::AssertionResult clicked() const { return m_clicked; }
    // Starts out false, unlike clicked(), which starts out as a success. A test that checks both
    // therefore still fails when no alert was ever answered.
    bool drawn() const { return m_drawn; }

private:
    QTimer m_timer;
    // A QPointer becomes null when the alert is deleted, so a later alert that happens to get the
    // same address is still answered.
    QPointer<QWidget> m_answering;
    ::testing::AssertionResult m_clicked = ::testing::AssertionSuccess();
    bool m_drawn = false;
};

::testing::AssertionResult xdotool(const QStringList &args)
{
    // Runs the tool to its end, for at most ten seconds, and reports failure when it cannot start,
    // crashes, hangs or exits with another code than 0. waitForFinished does not run the window
    // event loop, so the pointer events of a whole drag wait in the queue until the test pumps;
    // callers therefore wait for the result afterwards.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool " << args.join(' ').toStdString() << " failed";
}

// The list and its editor in a window of their own, over their own manager.
class EditorWindow : public ScheduleTaskWindow
{
public:
    // The base class builds the view first, so the form can be taken from it in the initialiser
    // list. The optional tasks are what the list starts with; without them it starts empty.
    explicit EditorWindow(const QList<std::shared_ptr<QZScheduleTask>> &tasks = {})
        : ScheduleTaskWindow(tasks, QSize(900, 560))
        , form(view->taskCreateForm())
    { }

    // The editor face alone is shown, with a working task.
    ::testing::AssertionResult editorShown()
    {
        // A working task alone is not enough: the form must be visible and the list hidden, or a
        // press could still reach the list while the two faces change places.
        if (!pumpUntil([&] {
                return form->workingTask() && form->isVisible()
                    && !view->taskManagerView()->isVisible();
            }))
            return ::testing::AssertionFailure() << "the editor did not come";
        pumpUntil([] { return false; }, 50ms); // its fade has finished drawing
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult listShown()
    {
        // The mirror of editorShown: the working task is gone as well as the editor hidden. A test
        // that needs the working task after OK or Cancel must therefore take its own pointer
        // before pressing.
        if (!pumpUntil([&] {
                return !form->workingTask() && !view->taskCreateView()->isVisible()
                    && view->taskManagerView()->isVisible();
            }))
            return ::testing::AssertionFailure() << "the list did not come back";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult pressNew()
    {
        // An AssertionResult is handed on as it is when a step fails, so the message the test
        // prints is that of the step that broke and not a general one.
        if (auto clicked = clickWithXTest(view->btnNewTask()); !clicked)
            return clicked;
        return editorShown();
    }
    ::testing::AssertionResult pressEditOnRow(int row)
    {
        auto *table = view->taskTable();
        // The row's top is in viewport coordinates, so half a row height is added to hit its
        // middle: with rows 24 high, row 1 at 24 is pressed at y 36. The x of 60 lies inside the
        // row and not on its edge.
        const QPoint at = table->viewport()->mapToGlobal(
            QPoint(60, table->rowViewportPosition(row) + table->rowHeight() / 2));
        if (auto clicked = clickAtWithXTest(at); !clicked)
            return clicked;
        // The press on the row is delivered through the X server, so the selection comes some time
        // later. Edit turning enabled is the sign that it arrived; pressing the button before that
        // would do nothing.
        if (!pumpUntil([&] { return view->btnEditTask()->isEnabled(); }))
            return ::testing::AssertionFailure() << "edit stayed off";
        if (auto clicked = clickWithXTest(view->btnEditTask()); !clicked)
            return clicked;
        return editorShown();
    }
    // Pops the button's menu and presses the item with that title (a display's name in the
    // full-screen sub-menu when sub is set).
    ::testing::AssertionResult choose(QZHoverButton *button, const QString &title)
    {
        // The form may still hold the menu of an earlier choice, so the wait below looks for a
        // different menu that also has a window. Without the comparison the old menu could be
        // taken for the new one.
        const auto earlier = form->shownMenu();
        if (auto clicked = clickWithXTest(button); !clicked)
            return clicked;
        if (!pumpUntil([&] {
                const auto menu = form->shownMenu();
                return menu && menu != earlier && menu->menuWindow();
            }))
            return ::testing::AssertionFailure() << "no menu";
        const auto menu = form->shownMenu();
        // A menu window can exist before its rows are on screen, and a press on it then may be
        // lost.
        if (!waitUntilDrawn(menu->menuWindow()))
            return ::testing::AssertionFailure() << "the menu was not drawn";
        const auto items = menu->items();
        // The first item of the popped menu with this title is pressed, at the centre of its row.
        // Items inside a sub-menu are not searched, which is why a full-screen display is chosen
        // step by step in the custom area test.
        for (int i = 0; i < items.size(); ++i) {
            if (items[i]->title() == title) {
                auto clicked
                    = clickAtWithXTest(menu->menuWindow()->mapToGlobal(menu->rowRect(i).center()));
                if (!clicked)
                    return clicked;
                // Waiting for the window to go keeps the next press of the test from being
                // swallowed by a menu that is still closing.
                if (!pumpUntil([&] { return !menu->menuWindow(); }))
                    return ::testing::AssertionFailure() << "the menu stayed";
                return ::testing::AssertionSuccess();
            }
        }
        // When nothing matches, the titles that were offered are put in the message. The menu is
        // left open, so a caller should stop at this failure.
        QStringList titles;
        for (const auto &item : items)
            titles << item->title();
        return ::testing::AssertionFailure()
            << "no item " << title.toStdString() << " in " << titles.join(", ").toStdString();
    }
    ::testing::AssertionResult typeName(const QString &name)
    {
        // The press gives the field the keyboard focus and ctrl+a selects the old text, so what is
        // typed next replaces it. Typing nothing would leave the old name selected but intact, so
        // an empty name needs BackSpace. The result is read back, because the keys arrive later
        // than the calls that send them.
        if (auto clicked = clickWithXTest(form->taskNameField()); !clicked)
            return clicked;
        if (auto keys = keyWithXTest(QStringLiteral("ctrl+a")); !keys)
            return keys;
        if (name.isEmpty()) {
            if (auto keys = keyWithXTest(QStringLiteral("BackSpace")); !keys)
                return keys;
        } else if (auto typed = typeWithXTest(name); !typed) {
            return typed;
        }
        if (!pumpUntil([&] { return form->taskNameField()->text() == name; }))
            return ::testing::AssertionFailure()
                << "the name reads " << form->taskNameField()->text().toStdString();
        return ::testing::AssertionSuccess();
    }
    // Counts the rows of the model behind the table, which is what the window lists. Tests compare
    // it with the manager's tasks or with the messages sent, so the three can be told apart when
    // they disagree.
    int rows() const { return view->taskTable()->model()->rowCount(); }
    QString cell(int row, int column) const
    {
        // Reads the cell with the model's default role, the display text, so expected values are
        // written as a person sees them, such as 00:01:00 for a duration of 60.
        auto *model = view->taskTable()->model();
        return model->data(model->index(row, column)).toString();
    }

    // The editor form inside the view, borrowed and not owned here. It stays the same object for
    // the window's whole life while its working task comes and goes, so tests ask for
    // workingTask() again after each New or Edit.
    QZScheduleTaskCreateView *form;
};

// Holds what these tests share beyond their own windows: the name counter in the settings, the
// current language and the environment variable for the test camera. The tests that open no window
// are plain tests and do without it.
class TaskEditor : public ::testing::Test
{
protected:
    // The counter lives in the settings and moves on with each saved new task, so it is put back
    // to 1 before each test. Otherwise the first name would depend on which tests ran before.
    void SetUp() override { AppSettings::SetScheduleTaskAutoNameNumber(1); }
    // Runs also when an ASSERT has ended the test early, so a failure in the Chinese round or with
    // the camera plugged in does not carry over into the next test.
    void TearDown() override
    {
        CommLang::setCurrentLangName(kEnglish);
        qunsetenv("STILLCAST_TEST_CAMERA");
    }
};

// ---------------------------------------------------------------------------------------------
// The check on OK

TEST(TaskEditorCheck, RefusesWhatRecordsNothingOrEndsBeforeItStarts)
{
    // An hour ahead, so the start is well in the future for the whole run of the table and the one
    // row about a past start has to move it back two hours itself.
    const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
    const struct
    {
        const char *name;
        bool screen, sound, camera;
        QDateTime startTime;
        qint64 stopAfterSeconds; // 0: duration mode
        QString taskName;
        bool refused;
    } kCases[] = {
        { "records nothing", false, false, false, start, 0, "a", true },
        { "the screen alone", true, false, false, start, 0, "a", false },
        { "the sound alone", false, true, false, start, 0, "a", false },
        { "the camera alone", false, false, true, start, 0, "a", false },
        { "a stop before the start", true, true, false, start, -60, "a", true },
        { "a stop at the start", true, true, false, start, 0 - 0, "a", false },
        { "a stop one second after", true, true, false, start, 1, "a", false },
        { "a stop at the very start", true, false, false, start, -1, "a", true },
        // taken as they are: the form may stay open past its earliest start
        { "a start in the past", true, false, false, start.addSecs(-7200), 0, "a", false },
        { "an empty name", true, false, false, start, 0, "", false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QZScheduleTask task;
        task.setScreenEnable(c.screen);
        task.setAudioEnable(c.sound);
        task.setCameraEnable(c.camera);
        task.setStartTime(c.startTime);
        task.setTaskName(c.taskName);
        // A stop time is set for nonzero seconds alone: -60 gives a stop one minute before the
        // start and a duration of -60. With 0 the stop time stays unset and the duration is 60, as
        // in a task saved in duration mode.
        if (c.stopAfterSeconds != 0) {
            task.setStopTime(c.startTime.addSecs(c.stopAfterSeconds));
            task.setDuration(c.stopAfterSeconds);
        } else {
            task.setDuration(60);
        }
        // An empty reason means that the task is accepted; any text is a refusal. The text goes
        // into the failure message, so a row that is refused by mistake tells why.
        const QString reason = QZScheduleTaskCreateView::invalidTaskReason(task);
        EXPECT_EQ(!reason.isEmpty(), c.refused) << reason.toStdString();
    }
    // a stop at the start in stop-time mode runs for no time: refused
    QZScheduleTask zero;
    // Built by hand, because in the table a 0 leaves the stop time unset. Here the stop is really
    // set, to the same moment as the start, with a duration of 0.
    zero.setScreenEnable(true);
    zero.setStartTime(start);
    zero.setStopTime(start);
    zero.setDuration(0);
    EXPECT_FALSE(QZScheduleTaskCreateView::invalidTaskReason(zero).isEmpty());
}

// The number is padded to two digits but not cut, so 9 gives 09 and 123 stays whole. Coordinates
// lose their fraction towards zero: 100.7 becomes 100, -3.9 becomes -3 and not -4, and a width of
// 1.5 becomes 1. With 1 as the last argument the screen's name is left out of the title; with 2 it
// is included and the spacing differs.
TEST(TaskEditorTexts, NamesAndAreaTitles)
{
    EXPECT_EQ(QZScheduleTaskCreateView::autoTaskName(1), QStringLiteral("Task 01"));
    EXPECT_EQ(QZScheduleTaskCreateView::autoTaskName(9), QStringLiteral("Task 09"));
    EXPECT_EQ(QZScheduleTaskCreateView::autoTaskName(10), QStringLiteral("Task 10"));
    EXPECT_EQ(QZScheduleTaskCreateView::autoTaskName(123), QStringLiteral("Task 123"));
    const ScreenRect rect(100.7, 200, 640, 480);
    EXPECT_EQ(QZScheduleTaskCreateView::customAreaTitle(rect, QStringLiteral("LEFT"), 1),
        lang("TaskRecRegion") + QStringLiteral(" (x:100 ,y:200 , 640x480)"));
    EXPECT_EQ(QZScheduleTaskCreateView::customAreaTitle(rect, QStringLiteral("LEFT"), 2),
        lang("TaskRecRegion") + QStringLiteral(" [LEFT(x: 100, y: 200, 640 x 480)]"));
    EXPECT_EQ(QZScheduleTaskCreateView::customAreaTitle(ScreenRect(-3.9, 0, 1.5, 2), {}, 1),
        lang("TaskRecRegion") + QStringLiteral(" (x:-3 ,y:0 , 1x2)"));
}

// ---------------------------------------------------------------------------------------------
// A new task

TEST_F(TaskEditor, NewTaskDefaultsSaveAndTheNameCounter)
{
    ON_PRIVATE_DISPLAY();
    EditorWindow w;
    ASSERT_TRUE(w.loaded(0));
    // The default start is taken from the clock somewhere inside the press, so the clock is read
    // on both sides of it. If the press lasted from 12:00:00 to 12:00:02, a start from 12:01:00 to
    // 12:01:02 is right. The comparison is in whole seconds so that milliseconds do not matter.
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(w.pressNew());
    const QDateTime after = QDateTime::currentDateTime();
    QZScheduleTaskCreateView *form = w.form;
    const auto task = form->workingTask();
    ASSERT_TRUE(task);

    // the form
    EXPECT_EQ(form->taskNameField()->text(), QStringLiteral("Task 01"));
    const QDateTime start = form->startTimePicker()->dateTime();
    EXPECT_GE(start.toSecsSinceEpoch(), before.addSecs(60).toSecsSinceEpoch());
    EXPECT_LE(start.toSecsSinceEpoch(), after.addSecs(60).toSecsSinceEpoch());
    // The stop picker shows the start plus the default duration of 60 seconds although duration
    // mode is on and the picker is disabled, so a change to stop-time mode begins from a valid
    // range.
    EXPECT_EQ(form->stopTimePicker()->dateTime(), start.addSecs(60));
    EXPECT_EQ(form->startTimePicker()->displayFormat(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    EXPECT_EQ(form->durationPicker()->duration(), 60);
    EXPECT_EQ(form->durationRadio()->state(), 1);
    EXPECT_EQ(form->stopTimeRadio()->state(), 0);
    EXPECT_FALSE(form->stopTimePicker()->isEnabled());
    EXPECT_TRUE(form->repeatButton()->isEnabled());
    EXPECT_FALSE(form->repeatButton()->isSelected());
    EXPECT_FALSE(form->weeksButton()->isSelected());
    // The title and the id are compared with what the screen itself reports, so the test does not
    // depend on how the X server names its display.
    const auto main = ToolScreen::getMainScreenInfo();
    ASSERT_TRUE(main);
    EXPECT_EQ(form->recordAreaButton()->title(),
        QStringLiteral("%1 [%2]").arg(lang("TaskRecFullscreen"), main->GetScreenName()));
    EXPECT_EQ(form->audioInputButton()->title(), lang("SystemSound"));
    EXPECT_EQ(form->cameraButton()->title(), lang("None"));
    EXPECT_EQ(form->completeButton()->title(), lang("NoOperation"));
    // the working task
    EXPECT_EQ(task->status(), kScheduleTaskStatusWaiting);
    // The id is there before OK is pressed. The addition sent to the helper further down must
    // carry this same id.
    EXPECT_EQ(task->taskId().size(), 32);
    EXPECT_TRUE(task->screenEnable());
    EXPECT_TRUE(task->isFullScreen());
    EXPECT_EQ(task->screenId(), main->GetDisplayID());
    // The full 1920 by 1080 of the test's display. The expected areas in the drag tests rest on
    // the same height of 1080.
    EXPECT_EQ(task->recordArea(), ScreenRect(0, 0, 1920, 1080));
    EXPECT_TRUE(task->audioEnable());
    EXPECT_EQ(task->audioInputType(), 0);
    EXPECT_FALSE(task->cameraEnable());
    EXPECT_EQ(task->completedAction(), kScheduleTaskCompletedActionNone);
    EXPECT_FALSE(task->isRepeatEnabled());
    // The loop count has its default of 10 even while loop recording is off, so the number is
    // ready when loop recording is turned on.
    EXPECT_EQ(task->repeatTotalCount(), 10);
    EXPECT_FALSE(task->isDailyTask());
    EXPECT_EQ(joined(settledLayoutFaultsOf(&w.window)), "");
    saveShot(kEnglish, QStringLiteral("task-editor-new"));

    // OK: listed, selected, sent as an addition without a stop time; the counter moves on
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    ASSERT_EQ(w.rows(), 1);
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnName), QStringLiteral("Task 01"));
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnDuration), QStringLiteral("00:01:00"));
    EXPECT_EQ(w.view->selectedRows(), QList<int>({ 0 }));
    // The pointers are compared, not the contents: for a new task the manager lists the working
    // task itself. That is why the pointer taken before OK can still be used to look at what was
    // saved.
    EXPECT_EQ(w.manager.scheduleTasks().at(0), task);
    const auto added = w.helper.tasksSent(AppServiceMessageTypeAddScheduleTask);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].value(key("taskId")).toString(), task->taskId());
    EXPECT_EQ(added[0].value(key("duration")).toLongLong(), 60);
    // In duration mode the stop time shown in the form is not stored. Its absence is what marks
    // the task as one that runs for a duration.
    EXPECT_FALSE(task->stopTime().isValid());
    EXPECT_EQ(AppSettings::GetScheduleTaskAutoNameNumber(), 2);

    // a name of the user's own advances the counter too
    ASSERT_TRUE(w.pressNew());
    EXPECT_EQ(w.form->taskNameField()->text(), QStringLiteral("Task 02"));
    ASSERT_TRUE(w.typeName(QStringLiteral("Lecture")));
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    ASSERT_EQ(w.rows(), 2);
    EXPECT_EQ(w.cell(1, QZScheduleTaskView::ColumnName), QStringLiteral("Lecture"));
    EXPECT_EQ(w.view->selectedRows(), QList<int>({ 1 }));
    // Each saved new task counts, whatever its name: Task 01 moved the counter to 2 and Lecture
    // moves it to 3, so the next automatic name would be Task 03.
    EXPECT_EQ(AppSettings::GetScheduleTaskAutoNameNumber(), 3);

    // after nine, the tenth; Cancel sends nothing and keeps the counter
    AppSettings::SetScheduleTaskAutoNameNumber(10);
    ASSERT_TRUE(w.pressNew());
    EXPECT_EQ(w.form->taskNameField()->text(), QStringLiteral("Task 10"));
    ASSERT_TRUE(w.typeName(QStringLiteral("Dropped")));
    ASSERT_TRUE(clickWithXTest(form->cancelButton()));
    ASSERT_TRUE(w.listShown());
    EXPECT_EQ(w.rows(), 2);
    // The two changes are the two additions above. The cancelled task had a typed name, yet
    // neither a message nor a row came of it.
    EXPECT_EQ(w.helper.changesSent(), 2u);
    EXPECT_EQ(AppSettings::GetScheduleTaskAutoNameNumber(), 10);

    // an edit leaves the counter
    ASSERT_TRUE(w.pressEditOnRow(0));
    EXPECT_EQ(w.form->taskNameField()->text(), QStringLiteral("Task 01"));
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    EXPECT_EQ(AppSettings::GetScheduleTaskAutoNameNumber(), 10);
    // Saving an edit goes out as an update and not as a third addition, and it is sent even though
    // nothing in the form was changed.
    EXPECT_EQ(w.helper.tasksSent(AppServiceMessageTypeAddScheduleTask).size(), 2u);
    EXPECT_EQ(w.helper.tasksSent(AppServiceMessageTypeUpdateScheduleTask).size(), 1u);
    EXPECT_EQ(w.rows(), 2);
}

// Each row: what is done in the form after New, and whether OK is refused.
TEST_F(TaskEditor, OkRefusesWithTheAlertOrSaves)
{
    ON_PRIVATE_DISPLAY();
    // Set before the cameras are listed and before the editor opens, so the test camera is among
    // the devices that the camera menu offers.
    qputenv("STILLCAST_TEST_CAMERA", "1");
    const auto cameras = QZRecordCameraManager::avalibleCameraDevices();
    ASSERT_FALSE(cameras.isEmpty());
    EditorWindow w;
    ASSERT_TRUE(w.loaded(0));
    QZScheduleTaskCreateView *form = w.form;
    using Step = std::function<::testing::AssertionResult()>;
    // The steps are stored now and run later, once per case, against whatever editor is open then.
    // They start from the defaults of a new task, which are full screen, system sound and no
    // camera: leaving out noSound gives the sound alone, and leaving out noArea gives the screen
    // alone.
    const Step noArea = [&] { return w.choose(form->recordAreaButton(), lang("None")); };
    const Step noSound = [&] { return w.choose(form->audioInputButton(), lang("None")); };
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        bool refused;
    } kCases[] = {
        { "area, sound and camera none", { noArea, noSound }, true },
        { "the camera alone",
            { noArea, noSound,
                [&] { return w.choose(form->cameraButton(), cameras.first().localizedName); } },
            false },
        { "the sound alone", { noArea }, false },
        { "the screen alone", { noSound }, false },
        { "a stop before the start",
            { [&] { return clickWithXTest(form->stopTimeRadio()); },
                // the start a year later, the stop left where it was
                [&] { return clickWithXTest(form->startTimePicker()); },
                [&] { return keyWithXTest(QStringLiteral("Home")); },
                [&] { return keyWithXTest(QStringLiteral("Up")); },
                [&] {
                    // Home goes to the first section, the year, and Up adds one. The stop was 60
                    // seconds after the start, so the start is now about 365 days less a minute
                    // past the stop, which is over the 300 asked for. Stop-time mode has to be
                    // chosen first, because duration mode stores no stop time to refuse.
                    return pumpUntil([&] {
                        return form->startTimePicker()->dateTime()
                            > form->stopTimePicker()->dateTime().addDays(300);
                    })
                        ? ::testing::AssertionSuccess()
                        : ::testing::AssertionFailure() << "the start did not move on";
                } },
            true },
        { "an empty name", { [&] { return w.typeName(QString()); } }, false },
    };
    // One window serves the whole table, so its rows and the messages sent add up over the cases.
    // This counts the accepted ones: a refused case must leave it as it was, and after the six
    // cases it is 4.
    int saved = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w.pressNew());
        for (const Step &step : c.steps)
            ASSERT_TRUE(step());
        // Taken before OK, because an accepted task leaves the form without a working task. The
        // same pointer then shows that a refusal kept the task in the editor or that the manager
        // has it last in its list.
        const auto task = form->workingTask();
        // Present in the accepted cases too. An alert that should not have come is then answered
        // and recorded, and the check on titles fails, where the test would otherwise be stuck
        // behind a modal window.
        AlertAnswerer answerer;
        ASSERT_TRUE(clickWithXTest(form->okButton()));
        if (c.refused) {
            ASSERT_TRUE(pumpUntil([&] { return answerer.titles.size() == 1; })) << "no alert";
            EXPECT_TRUE(answerer.clicked());
            EXPECT_TRUE(answerer.drawn());
            EXPECT_EQ(answerer.titles.at(0), lang("InvalidTaskSet"));
            // The title is noted before OK is pressed on the alert, so having the title does not
            // mean that the alert has gone. The form must have let go of it before Cancel can be
            // pressed.
            ASSERT_TRUE(pumpUntil([&] { return !form->invalidAlert(); }));
            // the editor stays, over the same working task; nothing sent
            EXPECT_EQ(form->workingTask(), task);
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(w.helper.changesSent(), size_t(saved));
            ASSERT_TRUE(clickWithXTest(form->cancelButton()));
            ASSERT_TRUE(w.listShown());
        } else {
            ASSERT_TRUE(w.listShown());
            ++saved;
            EXPECT_TRUE(answerer.titles.isEmpty());
            ASSERT_EQ(w.rows(), saved);
            EXPECT_EQ(w.helper.changesSent(), size_t(saved));
            EXPECT_EQ(w.manager.scheduleTasks().last(), task);
        }
        EXPECT_EQ(w.rows(), saved);
    }
    // the camera-only task records the camera it was given
    const auto cameraTask = w.manager.scheduleTasks().at(0);
    // The camera-only case is the first in the table to be accepted, so its task is at index 0.
    // The case with the empty name is the last, which is why the final check looks at the end of
    // the list.
    EXPECT_TRUE(cameraTask->cameraEnable());
    EXPECT_EQ(cameraTask->cameraId(), cameras.first().uniqueID);
    EXPECT_EQ(cameraTask->cameraName(), cameras.first().localizedName);
    EXPECT_EQ(w.manager.scheduleTasks().last()->taskName(), QString());
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F(TaskEditor, EditKeepsTheIdLoadsTheTaskAndEnablesItAgain)
{
    ON_PRIVATE_DISPLAY();
    auto task = QZScheduleTask::init();
    task->setTaskName(QStringLiteral("Evening"));
    // Disabled on purpose: the editor must show the task as waiting again, and saving must send it
    // that way.
    task->setStatus(kScheduleTaskStatusDisabled);
    const QDateTime start = QDateTime::currentDateTime().addSecs(7200);
    task->setStartTime(start);
    task->setStopTime(start.addSecs(90));
    task->setDuration(90);
    task->setIsRepeatEnabled(true);
    task->setRepeatTotalCount(3);
    task->setStopType(kScheduleTaskStopRepeatTimes);
    task->setIsDailyTask(true);
    task->setWeeksOn({ 1, 3 });
    // a display and a camera that are not connected, a microphone of another device
    task->setScreenEnable(true);
    task->setIsFullScreen(false);
    // No display has this id, so the editor has to deal with a screen that is gone. The id, the
    // name and the title on the button are then checked separately, since they do not follow one
    // another.
    task->setScreenId(12345);
    task->setScreenName(QStringLiteral("GONE"));
    task->setRecordArea(ScreenRect(10, 20, 300, 200));
    task->setAudioEnable(true);
    task->setAudioInputType(1);
    task->setMicprohoneDeviceName(QStringLiteral("Old microphone"));
    task->setMicprohoneDeviceId(QStringLiteral("old.source"));
    task->setCameraEnable(true);
    task->setCameraId(QStringLiteral("/dev/v4l/by-id/unplugged"));
    task->setCameraName(QStringLiteral("Unplugged camera"));
    task->setCompletedAction(kScheduleTaskCompletedActionShutDown);

    EditorWindow w({ task });
    ASSERT_TRUE(w.loaded(1));
    const QString id = w.manager.scheduleTasks().at(0)->taskId();
    ASSERT_EQ(id, task->taskId());
    ASSERT_TRUE(w.pressEditOnRow(0));
    QZScheduleTaskCreateView *form = w.form;
    const auto working = form->workingTask();
    // For an edit the form works on an object of its own with the same id, unlike a new task. This
    // separation is what lets Cancel drop the changes without touching the listed task.
    EXPECT_NE(working, w.manager.scheduleTasks().at(0));
    EXPECT_EQ(working->taskId(), id);
    EXPECT_EQ(working->status(), kScheduleTaskStatusWaiting);
    EXPECT_EQ(form->taskNameField()->text(), QStringLiteral("Evening"));
    // The start came from the clock with milliseconds, so these times are compared in whole
    // seconds.
    EXPECT_EQ(form->startTimePicker()->dateTime().toSecsSinceEpoch(), start.toSecsSinceEpoch());
    EXPECT_EQ(form->stopTimePicker()->dateTime().toSecsSinceEpoch(),
        start.addSecs(90).toSecsSinceEpoch());
    // The loaded task is a daily one, so the pickers leave the date out. The full moment behind
    // the text is still the one given, as the comparisons above show.
    EXPECT_EQ(form->startTimePicker()->displayFormat(), QStringLiteral("HH:mm:ss"));
    // stop-time mode: the loop button is off but keeps its mark
    EXPECT_EQ(form->stopTimeRadio()->state(), 1);
    EXPECT_FALSE(form->repeatButton()->isEnabled());
    EXPECT_TRUE(form->repeatButton()->isSelected());
    EXPECT_TRUE(form->weeksButton()->isSelected());
    EXPECT_TRUE(working->isRepeatEnabled());
    EXPECT_EQ(working->repeatTotalCount(), 3);
    EXPECT_EQ(working->stopType(), w.manager.scheduleTasks().at(0)->stopType());
    EXPECT_EQ(working->weeksOn(), QList<qint32>({ 1, 3 }));
    // the gone display: id 0 and no name, the title still naming it
    EXPECT_TRUE(working->screenEnable());
    EXPECT_EQ(working->screenId(), 0);
    EXPECT_EQ(working->screenName(), QString());
    EXPECT_EQ(working->recordArea(), ScreenRect(10, 20, 300, 200));
    EXPECT_TRUE(form->recordAreaButton()->title().contains(QStringLiteral("GONE")));
    // the microphone is the current input device now
    const QString microphone = AudioPlugInTool::getCurrentAudioInputDeviceName();
    EXPECT_EQ(working->micprohoneDeviceName(), microphone);
    EXPECT_NE(working->micprohoneDeviceId(), QStringLiteral("old.source"));
    EXPECT_EQ(form->audioInputButton()->title(), lang("Microphone"));
    // the unplugged camera stays on under the name "None"
    EXPECT_TRUE(working->cameraEnable());
    // The working task and the button differ here: the task's name is replaced, and the button
    // still shows the stored camera, so the person can see which one is missing.
    EXPECT_EQ(working->cameraName(), QStringLiteral("None"));
    EXPECT_EQ(form->cameraButton()->title(), QStringLiteral("Unplugged camera"));
    EXPECT_EQ(working->completedAction(), kScheduleTaskCompletedActionShutDown);
    EXPECT_EQ(form->completeButton()->title(), lang("TaskShutdown"));

    // Cancel after a change leaves the listed task as it was
    ASSERT_TRUE(w.typeName(QStringLiteral("Changed")));
    ASSERT_TRUE(clickWithXTest(form->cancelButton()));
    ASSERT_TRUE(w.listShown());
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnName), QStringLiteral("Evening"));
    // Neither opening the editor, which already set the status to waiting in the working task, nor
    // cancelling it may send anything to the helper.
    EXPECT_EQ(w.helper.changesSent(), 0u);

    // OK: the same id, enabled again, both times kept, the duration their distance
    ASSERT_TRUE(w.pressEditOnRow(0));
    ASSERT_TRUE(w.typeName(QStringLiteral("Late evening")));
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    ASSERT_EQ(w.rows(), 1);
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnName), QStringLiteral("Late evening"));
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnStatus),
        QZScheduleTaskView::statusText(kScheduleTaskStatusWaiting));
    const auto updates = w.helper.tasksSent(AppServiceMessageTypeUpdateScheduleTask);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(w.helper.tasksSent(AppServiceMessageTypeAddScheduleTask).empty());
    // The message is turned back into a task, so the check covers what the helper would read and
    // not merely what the manager holds.
    const auto sent = QZScheduleTask::initWithTaskDictInfo(updates[0]);
    EXPECT_EQ(sent->taskId(), id);
    EXPECT_EQ(sent->status(), kScheduleTaskStatusWaiting);
    EXPECT_EQ(sent->stopTime().toSecsSinceEpoch(), start.addSecs(90).toSecsSinceEpoch());
    EXPECT_EQ(sent->duration(), 90);
    EXPECT_EQ(w.manager.scheduleTasks().at(0)->taskId(), id);
}

// A daily task shows the time only; its start and stop stay where they are whatever day they
// fall on, and with the date shown again the pickers take any later day. Each start after the
// next midnight has an earlier time of day than the pickers' minimum (now, or now + 60 s).
TEST_F(TaskEditor, DailyTimesKeepTheirDayAcrossMidnight)
{
    ON_PRIVATE_DISPLAY();
    enum Daily { Off, On, OnThenOff };
    const QDateTime now = QDateTime::currentDateTime();
    const QDate nextDay = now.date().addDays(1);
    // tomorrow 00:00:30, or the day after when that is too near for a new task's lead
    const QDateTime afterMidnight(
        now.secsTo(QDateTime(nextDay, QTime(0, 0, 30))) > 120 ? nextDay : nextDay.addDays(1),
        QTime(0, 0, 30));
    const QDateTime sameDay = now.addSecs(300); // crosses midnight only in its last minutes
    const struct
    {
        const char *name;
        bool edited;
        Daily daily;
        bool crosses;
    } kCases[] = {
        { "new, off, same day", false, Off, false },
        { "new, off, after midnight", false, Off, true },
        { "new, on, same day", false, On, false },
        { "new, on, after midnight", false, On, true },
        { "new, on then off, same day", false, OnThenOff, false },
        { "new, on then off, after midnight", false, OnThenOff, true },
        { "edited, off, same day", true, Off, false },
        { "edited, off, after midnight", true, Off, true },
        { "edited, on, same day", true, On, false },
        { "edited, on, after midnight", true, On, true },
        { "edited, on then off, same day", true, OnThenOff, false },
        { "edited, on then off, after midnight", true, OnThenOff, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // In the cases after midnight the start is 00:00:30 and the stop 00:02:00, both early in
        // the day. If a picker compared the time of day alone with its minimum, it would push them
        // forward.
        const QDateTime start = c.crosses ? afterMidnight : sameDay;
        const QDateTime stop = start.addSecs(90);
        QList<std::shared_ptr<QZScheduleTask>> tasks;
        if (c.edited) {
            auto task = QZScheduleTask::init();
            task->setTaskName(QStringLiteral("Night"));
            task->setStartTime(start);
            task->setStopTime(stop);
            task->setDuration(90);
            task->setScreenEnable(true);
            task->setIsFullScreen(true);
            // An edited case that ends with the repeat off also starts as a daily task, so the off
            // press further down is all it needs. A new task has to be turned on in its popover
            // first.
            if (c.daily != Off) {
                task->setIsDailyTask(true);
                task->setWeeksOn({ 1, 2, 3, 4, 5, 6, 7 });
            }
            tasks << task;
        }
        // Each case gets a window and a manager of its own, so the list holds exactly one task
        // after OK for new and edited tasks alike.
        EditorWindow w(tasks);
        ASSERT_TRUE(w.loaded(tasks.size()));
        // The pickers' minimum comes from the clock while the editor opens. The two readings
        // around the press bound it for the range checks below.
        const QDateTime opened = QDateTime::currentDateTime();
        ASSERT_TRUE(c.edited ? w.pressEditOnRow(0) : w.pressNew());
        const QDateTime shown = QDateTime::currentDateTime();
        QZScheduleTaskCreateView *form = w.form;
        QDateTimeEdit *startPicker = form->startTimePicker();
        QDateTimeEdit *stopPicker = form->stopTimePicker();
        if (!c.edited) {
            // the times a person would have typed
            startPicker->setDateTime(start);
            // Stop-time mode comes before the stop is written, because the stop picker is disabled
            // in duration mode and its value would not be saved there.
            ASSERT_TRUE(clickWithXTest(form->stopTimeRadio()));
            ASSERT_TRUE(pumpUntil([&] { return stopPicker->isEnabled(); }));
            stopPicker->setDateTime(stop);
        }
        // the weekday repeat turned on (on a new task) and off (on then off)
        auto pressRepeat = [&](bool on) -> ::testing::AssertionResult {
            if (auto clicked = clickWithXTest(form->weeksButton()); !clicked)
                return clicked;
            if (!pumpUntil(
                    [&] { return form->weeksSetView() && QZPopover::sharedPopover().isShown(); }))
                return ::testing::AssertionFailure() << "no weekday popover";
            if (!waitUntilDrawn(QZPopover::sharedPopover().popoverWindow()))
                return ::testing::AssertionFailure() << "the popover was not drawn";
            QZScheduleTaskWeeksSetView *weeks = form->weeksSetView();
            if (weeks->repeatEnable() != on) {
                if (auto clicked = clickWithXTest(weeks->repeatCheckButton()); !clicked)
                    return clicked;
                if (!pumpUntil([&] { return weeks->repeatEnable() == on; }))
                    return ::testing::AssertionFailure() << "the repeat did not turn";
            }
            if (on && weeks->selectedWeeks().isEmpty()) {
                if (auto clicked = clickWithXTest(weeks->dayButton(3)); !clicked)
                    return clicked;
                if (!pumpUntil([&] { return !weeks->selectedWeeks().isEmpty(); }))
                    return ::testing::AssertionFailure() << "no day chosen";
            }
            // A press outside closes the popover. Waiting for it to be gone keeps the following
            // press on OK from being used up by the closing.
            if (auto clicked = clickWithXTest(form->taskNameField()); !clicked)
                return clicked;
            if (!pumpUntil([&] { return !QZPopover::sharedPopover().isShown(); }))
                return ::testing::AssertionFailure() << "the popover stayed";
            return ::testing::AssertionSuccess();
        };
        if (!c.edited && c.daily != Off) {
            ASSERT_TRUE(pressRepeat(true));
        }
        if (c.daily == OnThenOff) {
            ASSERT_TRUE(pressRepeat(false));
        }

        // A repeat turned on and then off must end like one that was never on, with the date shown
        // again and the task not daily.
        const bool daily = c.daily == On;
        const QString format
            = daily ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy/MM/dd HH:mm:ss");
        EXPECT_EQ(startPicker->displayFormat(), format);
        // The text proves the format. With the time alone it would look right even if the picker
        // had slipped to another day, so the full moment is compared as well.
        EXPECT_EQ(startPicker->text(), start.toString(format));
        EXPECT_EQ(stopPicker->text(), stop.toString(format));
        EXPECT_EQ(startPicker->dateTime().toSecsSinceEpoch(), start.toSecsSinceEpoch());
        EXPECT_EQ(stopPicker->dateTime().toSecsSinceEpoch(), stop.toSecsSinceEpoch());
        if (!daily) {
            // the range the editor set: no earlier than now (+ the lead), any later day
            const int startLead = c.edited ? 0 : 60;
            const int stopLead = c.edited ? 3 : 60;
            EXPECT_GE(startPicker->minimumDateTime(), opened.addSecs(startLead).addMSecs(-1000));
            EXPECT_LE(startPicker->minimumDateTime(), shown.addSecs(startLead));
            EXPECT_GE(stopPicker->minimumDateTime(), opened.addSecs(stopLead).addMSecs(-1000));
            EXPECT_LE(stopPicker->minimumDateTime(), shown.addSecs(stopLead));
            // More than a year of room shows that hiding and showing the date did not leave the
            // pickers with a narrow range, such as one within a single day.
            EXPECT_GT(startPicker->maximumDateTime(), start.addYears(1));
            EXPECT_GT(stopPicker->maximumDateTime(), stop.addYears(1));
        }

        ASSERT_TRUE(clickWithXTest(form->okButton()));
        ASSERT_TRUE(w.listShown());
        ASSERT_EQ(w.manager.scheduleTasks().size(), 1);
        const auto saved = w.manager.scheduleTasks().at(0);
        EXPECT_EQ(saved->startTime().toSecsSinceEpoch(), start.toSecsSinceEpoch());
        // The form was given no duration here. The 90 is the distance from the start to the stop.
        EXPECT_EQ(saved->duration(), 90);
        EXPECT_EQ(saved->isDailyTask(), daily);
    }
}

// ---------------------------------------------------------------------------------------------
// The popovers

TEST_F(TaskEditor, LoopCountAndWeekdaysFromTheirPopovers)
{
    ON_PRIVATE_DISPLAY();
    EditorWindow w;
    ASSERT_TRUE(w.loaded(0));
    ASSERT_TRUE(w.pressNew());
    QZScheduleTaskCreateView *form = w.form;
    // Pressing the name field stands for a press anywhere else in the form. The task is read after
    // this returns, when the popover is shut and its values are in.
    auto closePopover = [&]() -> ::testing::AssertionResult {
        // a press elsewhere closes it
        if (auto clicked = clickWithXTest(form->taskNameField()); !clicked)
            return clicked;
        if (!pumpUntil([&] { return !QZPopover::sharedPopover().isShown(); }))
            return ::testing::AssertionFailure() << "the popover stayed";
        return ::testing::AssertionSuccess();
    };
    // The count is kept within 1 and 100: 250 comes out as 100 and 0 as 1. The rows run in order
    // on one task, so the letters meet a count of 1 left by the row before and must leave it at 1.
    const struct
    {
        const char *typed;
        qint32 count;
    } kCounts[] = { { "7", 7 }, { "250", 100 }, { "0", 1 }, // letters are refused by the field
        { "abc", 1 } };
    bool first = true;
    for (const auto &c : kCounts) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(clickWithXTest(form->repeatButton()));
        ASSERT_TRUE(pumpUntil(
            [&] { return form->repeatSetView() && QZPopover::sharedPopover().isShown(); }));
        QZScheduleTaskRepeatSetView *repeat = form->repeatSetView();
        ASSERT_TRUE(waitUntilDrawn(QZPopover::sharedPopover().popoverWindow()));
        // The button is marked while its popover is up, even in the first round, when loop
        // recording is not yet on.
        EXPECT_TRUE(form->repeatButton()->isSelected());
        // Done in the first round alone. The loop recording and its stop by count stay chosen
        // between openings, and pressing the check button again would turn it off.
        if (first) {
            ASSERT_TRUE(clickWithXTest(repeat->cycleRecordingCheckButton()));
            ASSERT_TRUE(pumpUntil([&] { return repeat->repeatEnable(); }));
            ASSERT_TRUE(clickWithXTest(repeat->frequencyRadio()));
            ASSERT_TRUE(pumpUntil([&] { return repeat->stopType() == 1; }));
            saveShot(kEnglish, QStringLiteral("task-editor-loop"));
            first = false;
        }
        ASSERT_TRUE(clickWithXTest(repeat->frequencyNumberField()));
        // The old number is selected so that the typed one replaces it. Without this, 250 typed
        // after a 7 would be added to it.
        ASSERT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(typeWithXTest(QString::fromLatin1(c.typed)));
        pumpUntil([] { return false; }, 50ms); // the field's last edit is handled
        ASSERT_TRUE(closePopover());
        const auto task = form->workingTask();
        EXPECT_TRUE(task->isRepeatEnabled());
        EXPECT_EQ(task->stopType(), kScheduleTaskStopRepeatTimes);
        EXPECT_EQ(task->repeatTotalCount(), c.count);
        EXPECT_TRUE(form->repeatButton()->isSelected());
    }

    // weekday repeat on without a day: not daily, unmarked, the pickers show the time only
    ASSERT_TRUE(clickWithXTest(form->weeksButton()));
    ASSERT_TRUE(
        pumpUntil([&] { return form->weeksSetView() && QZPopover::sharedPopover().isShown(); }));
    ASSERT_TRUE(waitUntilDrawn(QZPopover::sharedPopover().popoverWindow()));
    ASSERT_TRUE(clickWithXTest(form->weeksSetView()->repeatCheckButton()));
    ASSERT_TRUE(pumpUntil([&] { return form->weeksSetView()->repeatEnable(); }));
    // The format follows the check button at once, while the popover is still open and before a
    // day is chosen.
    EXPECT_EQ(form->startTimePicker()->displayFormat(), QStringLiteral("HH:mm:ss"));
    ASSERT_TRUE(closePopover());
    EXPECT_FALSE(form->workingTask()->isDailyTask());
    EXPECT_FALSE(form->weeksButton()->isSelected());
    EXPECT_EQ(form->stopTimePicker()->displayFormat(), QStringLiteral("HH:mm:ss"));

    // with days: daily on those days
    ASSERT_TRUE(clickWithXTest(form->weeksButton()));
    ASSERT_TRUE(
        pumpUntil([&] { return form->weeksSetView() && QZPopover::sharedPopover().isShown(); }));
    ASSERT_TRUE(waitUntilDrawn(QZPopover::sharedPopover().popoverWindow()));
    QZScheduleTaskWeeksSetView *weeks = form->weeksSetView();
    // The earlier choice had no day and was not kept as a daily task, so the popover opens with
    // the repeat off and has to be turned on again.
    EXPECT_FALSE(weeks->repeatEnable());
    ASSERT_TRUE(clickWithXTest(weeks->repeatCheckButton()));
    ASSERT_TRUE(pumpUntil([&] { return weeks->repeatEnable(); }));
    // Days are numbered with Monday as 1, so 2 and 5 are the Tuesday and Friday expected in the
    // list's repeat column at the end.
    ASSERT_TRUE(clickWithXTest(weeks->dayButton(2)));
    ASSERT_TRUE(clickWithXTest(weeks->dayButton(5)));
    ASSERT_TRUE(pumpUntil([&] { return weeks->selectedWeeks() == QList<qint32>({ 2, 5 }); }));
    ASSERT_TRUE(closePopover());
    EXPECT_TRUE(form->workingTask()->isDailyTask());
    EXPECT_EQ(form->workingTask()->weeksOn(), QList<qint32>({ 2, 5 }));
    EXPECT_TRUE(form->weeksButton()->isSelected());

    // stop-time mode turns the loop button off and keeps the loop recording chosen
    ASSERT_TRUE(clickWithXTest(form->stopTimeRadio()));
    ASSERT_TRUE(pumpUntil([&] { return form->stopTimeRadio()->state() == 1; }));
    EXPECT_FALSE(form->repeatButton()->isEnabled());
    EXPECT_TRUE(form->stopTimePicker()->isEnabled());
    EXPECT_FALSE(form->durationPicker()->enable());
    // The mode disables the loop button without clearing what was chosen, and the saved task below
    // still has loop recording on beside its stop time.
    EXPECT_TRUE(form->workingTask()->isRepeatEnabled());
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    const auto saved = w.manager.scheduleTasks().at(0);
    EXPECT_TRUE(saved->isRepeatEnabled());
    EXPECT_TRUE(saved->stopTime().isValid());
    // Once a stop time is saved, the duration is the distance between the two times and not what
    // the disabled duration picker holds.
    EXPECT_EQ(saved->duration(), saved->startTime().secsTo(saved->stopTime()));
    EXPECT_EQ(w.cell(0, QZScheduleTaskView::ColumnRepeat),
        QStringLiteral("%1 %2").arg(lang("TaskTuesday"), lang("TaskFriday")));
}

// ---------------------------------------------------------------------------------------------
// The choices

TEST_F(TaskEditor, ChoiceMenusAndACameraUnpluggedWhileOpen)
{
    ON_PRIVATE_DISPLAY();
    qputenv("STILLCAST_TEST_CAMERA", "1");
    EditorWindow w;
    ASSERT_TRUE(w.loaded(0));
    ASSERT_TRUE(w.pressNew());
    QZScheduleTaskCreateView *form = w.form;
    auto titlesOf = [](const std::shared_ptr<QZMenu> &menu) {
        QStringList titles;
        for (const auto &item : menu->items())
            titles << item->title();
        return titles;
    };
    auto idsOf = [](const std::shared_ptr<QZMenu> &menu) {
        QStringList ids;
        for (const auto &item : menu->items())
            ids << item->itemIdentifier();
        return ids;
    };
    // The ids are compared in the order of the rows, which is not their numeric order: row 2
    // carries id 1. Code that presses a row by its index, as the modal tests do, depends on this
    // order.
    EXPECT_EQ(idsOf(form->CompleteActionMenu()),
        QStringList({ QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("1"),
            QStringLiteral("2") }));
    EXPECT_EQ(idsOf(form->AudioInputTypeMenu()),
        QStringList({ QStringLiteral("system sound"), QStringLiteral("microphone sound"),
            QStringLiteral("both sound"), QStringLiteral("none sound") }));
    EXPECT_EQ(idsOf(form->RecordAreaMenu()),
        QStringList({ QStringLiteral("none area"), QStringLiteral("fullScreen area"),
            QStringLiteral("custom area") }));

    // sound off and on again
    const auto task = form->workingTask();
    ASSERT_TRUE(w.choose(form->audioInputButton(), lang("None")));
    EXPECT_FALSE(task->audioEnable());
    // Choosing None turns the sound off and also stores type 3. The other choices turn it on with
    // 0 for the system sound and 2 for both sources.
    EXPECT_EQ(task->audioInputType(), 3);
    EXPECT_EQ(form->audioInputButton()->title(), lang("None"));
    ASSERT_TRUE(w.choose(form->audioInputButton(), lang("SysSoundAndMicrophone")));
    EXPECT_TRUE(task->audioEnable());
    EXPECT_EQ(task->audioInputType(), 2);
    EXPECT_EQ(task->micprohoneDeviceName(), AudioPlugInTool::getCurrentAudioInputDeviceName());
    ASSERT_TRUE(w.choose(form->audioInputButton(), lang("SystemSound")));
    EXPECT_EQ(task->audioInputType(), 0);
    ASSERT_TRUE(w.choose(form->completeButton(), lang("Sleep")));
    EXPECT_EQ(task->completedAction(), kScheduleTaskCompletedActionSleep);

    // the camera, then unplugged while the editor is open: the menu offers only None, and the
    // task keeps the camera it was given
    const auto cameras = QZRecordCameraManager::avalibleCameraDevices();
    // Read while the test camera is still there. The name and id are needed after it has been
    // taken away.
    ASSERT_FALSE(cameras.isEmpty());
    EXPECT_EQ(titlesOf(form->AvaliableCamerasMenu()).last(), lang("None"));
    ASSERT_TRUE(w.choose(form->cameraButton(), cameras.first().localizedName));
    EXPECT_TRUE(task->cameraEnable());
    EXPECT_EQ(task->cameraId(), cameras.first().uniqueID);
    qunsetenv("STILLCAST_TEST_CAMERA");
    // The menu is asked for again and lists the devices present at that moment, which leaves None
    // alone. The camera stored in the task is not touched by this.
    EXPECT_EQ(titlesOf(form->AvaliableCamerasMenu()), QStringList({ lang("None") }));
    // A camera that is gone does not make the task invalid: OK saves it without an alert, and the
    // camera stays on until None is chosen in the second edit.
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    ASSERT_EQ(w.rows(), 1);
    // edited again, it is on under the name "None"
    ASSERT_TRUE(w.pressEditOnRow(0));
    EXPECT_TRUE(w.form->workingTask()->cameraEnable());
    EXPECT_EQ(w.form->workingTask()->cameraName(), QStringLiteral("None"));
    ASSERT_TRUE(w.choose(form->cameraButton(), lang("None")));
    EXPECT_FALSE(w.form->workingTask()->cameraEnable());
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(w.listShown());
    EXPECT_FALSE(w.manager.scheduleTasks().at(0)->cameraEnable());
}

TEST_F(TaskEditor, CustomAreaDraggedOnScreenOrCancelled)
{
    ON_PRIVATE_DISPLAY();
    EditorWindow w;
    ASSERT_TRUE(w.loaded(0));
    ASSERT_TRUE(w.pressNew());
    QZScheduleTaskCreateView *form = w.form;
    const auto task = form->workingTask();
    auto &service = ScreenshotServiceManager::defaultManager();
    // The selection window is looked up again on every try, since the service may create it some
    // time after the menu item was pressed. It must be exposed, and not just exist, before a drag
    // can be sent to it.
    auto selectionShown = [&]() -> ::testing::AssertionResult {
        if (!pumpUntil([&] {
                auto *window = service.selectionWindow();
                return window && window->isVisible() && window->windowHandle()
                    && window->windowHandle()->isExposed();
            }))
            return ::testing::AssertionFailure() << "no selection window";
        // the window has taken the pointer once it is drawn
        pumpUntil([] { return false; }, 200ms);
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE(w.choose(form->recordAreaButton(), lang("TaskRecRegion")));
    ASSERT_TRUE(selectionShown());
    EXPECT_TRUE(form->isSelectingRegion());
    // The drag goes by way of a middle point, as a hand's would, from (100, 100) to (500, 400),
    // which gives 400 by 300.
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100"),
        QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
        QStringLiteral("300"), QStringLiteral("250"), QStringLiteral("mousemove"),
        QStringLiteral("500"), QStringLiteral("400"), QStringLiteral("mouseup"),
        QStringLiteral("1") }));
    // The release is handled after the tool has returned. Return pressed before that would meet a
    // drag still in progress.
    ASSERT_TRUE(pumpUntil([&] {
        auto *window = service.selectionWindow();
        return window && !window->isDragging() && !window->selection().isEmpty();
    }));
    ASSERT_TRUE(keyWithXTest(QStringLiteral("Return")));
    // Both have to end: the service stops running and the form leaves its selecting state. The
    // task's area is read after that.
    ASSERT_TRUE(pumpUntil([&] { return !service.isRunning() && !form->isSelectingRegion(); }));
    // 400 x 300 at (100, 100) from the top left: y up from the screen's bottom
    EXPECT_TRUE(task->screenEnable());
    EXPECT_FALSE(task->isFullScreen());
    // The bottom edge lies 100 + 300 = 400 below the top of the screen, and 1080 - 400 = 680 is
    // its height above the bottom, which is the y that the task stores.
    EXPECT_EQ(task->recordArea(), ScreenRect(100, 680, 400, 300));
    const auto main = ToolScreen::getMainScreenInfo();
    EXPECT_EQ(task->screenId(), main->GetDisplayID());
    EXPECT_EQ(form->recordAreaButton()->title(),
        lang("TaskRecRegion") + QStringLiteral(" (x:100 ,y:680 , 400x300)"));

    // cancelled: no screen at all, not the area chosen before
    ASSERT_TRUE(w.choose(form->recordAreaButton(), lang("TaskRecRegion")));
    ASSERT_TRUE(selectionShown());
    ASSERT_TRUE(keyWithXTest(QStringLiteral("Escape")));
    ASSERT_TRUE(pumpUntil([&] { return !service.isRunning() && !form->isSelectingRegion(); }));
    // The task had a valid area from the first drag, so a screen that is now off shows that Escape
    // turned the choice to None and did not simply leave things as they were.
    EXPECT_FALSE(task->screenEnable());
    EXPECT_EQ(form->recordAreaButton()->title(), lang("None"));

    // full screen of the display from the sub-menu
    const auto earlier = form->shownMenu();
    // Done by hand instead of with choose(), because the full-screen item leads to a sub-menu and
    // the display has to be pressed there.
    ASSERT_TRUE(clickWithXTest(form->recordAreaButton()));
    ASSERT_TRUE(pumpUntil([&] {
        return form->shownMenu() && form->shownMenu() != earlier && form->shownMenu()->menuWindow();
    }));
    const auto menu = form->shownMenu();
    ASSERT_TRUE(waitUntilDrawn(menu->menuWindow()));
    // Row 1 is the full-screen item, between None and the custom area.
    auto fullItem = menu->items().at(1);
    ASSERT_TRUE(fullItem->subMenu());
    // the sub-menu opens when the pointer comes onto its item
    const QPoint fullRow = menu->menuWindow()->mapToGlobal(menu->rowRect(1).center());
    // Moving first to a point 10 pixels left of the centre and then onto it gives the item pointer
    // motion even if the pointer was already resting there.
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(fullRow.x() - 10),
        QString::number(fullRow.y()), QStringLiteral("mousemove"), QString::number(fullRow.x()),
        QString::number(fullRow.y()) }));
    ASSERT_TRUE(pumpUntil([&] {
        return fullItem->subMenu()->menuWindow() && fullItem->subMenu()->menuWindow()->isVisible();
    }));
    const auto sub = fullItem->subMenu();
    ASSERT_TRUE(waitUntilDrawn(sub->menuWindow()));
    ASSERT_EQ(sub->items().size(), 1);
    ASSERT_TRUE(clickAtWithXTest(sub->menuWindow()->mapToGlobal(sub->rowRect(0).center())));
    // The cancelled selection left the screen off, so its turning on shows that this press arrived
    // and was not an earlier state.
    ASSERT_TRUE(pumpUntil([&] { return task->screenEnable(); }));
    EXPECT_TRUE(task->isFullScreen());
    EXPECT_EQ(task->recordArea(), ScreenRect(0, 0, 1920, 1080));
    EXPECT_EQ(form->recordAreaButton()->title(),
        QStringLiteral("%1 [%2]").arg(lang("TaskRecFullscreen"), main->GetScreenName()));
}

// The schedule window runs modally: a custom area stops that run for the selection, and the
// window runs modally again once the region is chosen. Each step runs from the event loop that is
// up at its time, as a person's presses would arrive.
TEST_F(TaskEditor, CustomAreaPausesTheModalRunOfTheScheduleWindow)
{
    ON_PRIVATE_DISPLAY();
    Helper helper({});
    QZScheduleTaskManager manager;
    manager.addNotification();
    auto &service = ScreenshotServiceManager::defaultManager();
    // The windows already up are noted, so the one that appears later can be recognised as the
    // schedule window.
    const auto before = visibleWindows();
    QPointer<QZSubWindow> window;
    QZScheduleTaskCreateView *form = nullptr;
    QTimer watcher; // checks, from whichever loop is up, where the run has got to
    watcher.setInterval(10);
    // Where the run has got to. Choose lasts until the custom area item is about to be pressed,
    // Select until the selection window is up, Restored until the schedule window is modal again,
    // and Done ends the watching. The watcher acts in Select and Restored.
    enum class Stage { Choose, Select, Restored, Done } stage = Stage::Choose;
    bool wasPaused = false, selected = false, restored = false;
    // Queued before the manager's blocking call at the end of the test, so it runs inside the
    // modal loop which that call starts. Code placed after the call would run once the window had
    // closed.
    QTimer::singleShot(0, [&] {
        window = dynamic_cast<QZSubWindow *>(waitForNewWindow(before));
        auto *view = window ? dynamic_cast<QZScheduleTaskView *>(window->documentView()) : nullptr;
        if (!view) {
            ADD_FAILURE() << "no schedule window";
            return;
        }
        form = view->taskCreateForm();
        EXPECT_TRUE(clickWithXTest(view->btnNewTask()));
        EXPECT_TRUE(pumpUntil(
            [&] { return form->workingTask() && !view->taskManagerView()->isVisible(); }));
        // the choice itself, pressed like the other menus; the rest waits for its loop
        const auto earlier = form->shownMenu();
        EXPECT_TRUE(clickWithXTest(form->recordAreaButton()));
        EXPECT_TRUE(pumpUntil(
            [&] { return form->shownMenu() != earlier && form->shownMenu()->menuWindow(); }));
        const auto menu = form->shownMenu();
        if (!menu || !menu->menuWindow() || !waitUntilDrawn(menu->menuWindow())) {
            // Closing the window ends the modal run, so the test goes on to its checks and fails
            // there instead of hanging.
            window->actionForCloseWindow();
            return;
        }
        // The stage and the watcher are ready before the press, because the selection can begin as
        // soon as the press is handled. The press is the last thing done here, which lets this
        // function return and the modal run stop.
        stage = Stage::Select;
        watcher.start();
        EXPECT_TRUE(clickAtWithXTest(menu->menuWindow()->mapToGlobal(menu->rowRect(2).center())));
    });
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (stage == Stage::Select && service.selectionWindow()
            && service.selectionWindow()->windowHandle()
            && service.selectionWindow()->windowHandle()->isExposed()) {
            // The stage moves on before anything else, so later ticks do not start a second drag
            // while the selection window is still up.
            stage = Stage::Restored;
            // Read while the selection is on screen: no window may be modal then, or the selection
            // could not take input.
            wasPaused = !QZModalSession::modalWindow();
            pumpUntil([] { return false; }, 200ms); // the selection has taken the pointer
            EXPECT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("200"),
                QStringLiteral("150"), QStringLiteral("mousedown"), QStringLiteral("1"),
                QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300"),
                QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("450"),
                QStringLiteral("mouseup"), QStringLiteral("1") }));
            EXPECT_TRUE(pumpUntil([&] {
                return service.selectionWindow() && !service.selectionWindow()->isDragging()
                    && !service.selectionWindow()->selection().isEmpty();
            }));
            EXPECT_TRUE(keyWithXTest(QStringLiteral("Return")));
            selected = pumpUntil([&] { return !service.isRunning(); });
            return;
        }
        // Both conditions matter: the same schedule window must be modal again, and the form must
        // have finished with the selection, or the area might not yet be in the task.
        if (stage == Stage::Restored && window && QZModalSession::modalWindow() == window.data()
            && !form->isSelectingRegion()) {
            stage = Stage::Done;
            restored = true;
            // 400 x 300 at (200, 150) from the top left
            EXPECT_EQ(form->workingTask()->recordArea(), ScreenRect(200, 630, 400, 300));
            EXPECT_TRUE(form->workingTask()->screenEnable());
            // The watcher uses the form and the window, so it is stopped before the window is
            // closed. The close then ends the modal run and lets the manager's call return.
            watcher.stop();
            window->actionForCloseWindow();
        }
    });
    // Blocks until the window closes. The flags below are filled in by the two callbacks during
    // this call, so one that is still false names the stage that was not reached.
    manager.showScheduleTaskForParentWindow(nullptr);
    EXPECT_TRUE(wasPaused);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(restored);
    EXPECT_FALSE(manager.taskWindow());
}

// ---------------------------------------------------------------------------------------------
// The editor in the schedule window, in both languages

TEST_F(TaskEditor, EditorFitsTheScheduleWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language : { kEnglish, kChinese }) {
        SCOPED_TRACE(language.toStdString());
        // Set before the manager and its window are made, so that their texts are created in this
        // language.
        ASSERT_TRUE(CommLang::setCurrentLangName(language));
        // A fresh helper for each language, so that each round expects exactly one addition.
        Helper helper({});
        QZScheduleTaskManager manager;
        manager.addNotification();
        const auto before = visibleWindows();
        // the window runs modally: it is used and closed from inside its run
        bool saved = false;
        // The whole use of the window is queued before the blocking call further down and runs
        // inside its modal loop. The objects it captures by reference live until that call has
        // returned.
        QTimer::singleShot(0, [&] {
            auto *window = dynamic_cast<QZSubWindow *>(waitForNewWindow(before));
            auto *view
                = window ? dynamic_cast<QZScheduleTaskView *>(window->documentView()) : nullptr;
            if (!view) {
                ADD_FAILURE() << "no schedule window";
                return;
            }
            QZScheduleTaskCreateView *form = view->taskCreateForm();
            EXPECT_TRUE(clickWithXTest(view->btnNewTask()));
            EXPECT_TRUE(pumpUntil(
                [&] { return form->workingTask() && !view->taskManagerView()->isVisible(); }));
            // Texts differ in length between the languages, so the layout is checked in each one,
            // with the editor and not the list showing.
            EXPECT_EQ(joined(settledLayoutFaultsOf(window)), "");
            saveShot(language, QStringLiteral("task-editor"));
            // the menus and the popovers take input while the window runs modally
            const auto earlier = form->shownMenu();
            EXPECT_TRUE(clickWithXTest(form->completeButton()));
            EXPECT_TRUE(pumpUntil(
                [&] { return form->shownMenu() != earlier && form->shownMenu()->menuWindow(); }));
            if (const auto menu = form->shownMenu(); menu && menu->menuWindow()) {
                EXPECT_TRUE(waitUntilDrawn(menu->menuWindow()));
                saveShot(language, QStringLiteral("task-editor-action-menu"));
                // Row 2 of this menu is Sleep in both languages. Pressing by index avoids looking
                // up a translated title.
                EXPECT_TRUE(
                    clickAtWithXTest(menu->menuWindow()->mapToGlobal(menu->rowRect(2).center())));
                EXPECT_TRUE(pumpUntil([&] {
                    return form->workingTask()->completedAction()
                        == kScheduleTaskCompletedActionSleep;
                }));
            }
            EXPECT_TRUE(clickWithXTest(form->taskNameField()));
            EXPECT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
            EXPECT_TRUE(typeWithXTest(QStringLiteral("Modal")));
            EXPECT_TRUE(pumpUntil(
                [&] { return form->taskNameField()->text() == QStringLiteral("Modal"); }));
            EXPECT_TRUE(clickWithXTest(form->okButton()));
            // Waits for both the row in the list and the hidden editor before the window is
            // closed. Closing it sooner could cut off the saving.
            saved = pumpUntil([&] {
                return view->taskTable()->model()->rowCount() == 1
                    && !view->taskCreateView()->isVisible();
            });
            window->actionForCloseWindow();
        });
        manager.showScheduleTaskForParentWindow(nullptr);
        EXPECT_TRUE(saved);
        const auto added = helper.tasksSent(AppServiceMessageTypeAddScheduleTask);
        ASSERT_EQ(added.size(), 1u);
        // The typed name and the chosen action are read from the message to the helper, which
        // shows that input given during the modal run got through the form and out over the link.
        EXPECT_EQ(added[0].value(key("taskName")).toString(), QStringLiteral("Modal"));
        EXPECT_EQ(
            added[0].value(key("completedAction")).toLongLong(), kScheduleTaskCompletedActionSleep);
    }
}

} // namespace
