#pragma once

#include "schedule/QZScheduleTask.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractTableModel;
class QZColorView;
class QZHoverButton;
class QZHoverButton2;
class QZMenu;
class QZRenameWindow;
class QZScheduleTaskCreateView;
class QZScheduleTaskManager;
class QZScheduleTaskScrollView;
class QZScheduleTaskTableHeaderView;
class QZScheduleTaskTableView;
struct Notification;

// The content of the schedule window: the list of the scheduled tasks (name, status, start,
// duration, repeat) with its tool bar and context menu, and the face where a task is created or
// edited. Row i always shows entry i of the manager's list; every change made here (enable,
// stop, rename, delete) goes through the manager, which sends it on to the helper. The view
// keeps no task data of its own. Main thread.
class QZScheduleTaskView : public QWidget
{
public:
    enum Column { ColumnName = 0, ColumnStatus, ColumnStartTime, ColumnDuration, ColumnRepeat };
    // A new view over the manager's list (the application's one when none is given);
    // nullptr without a desktop application.
    static QZScheduleTaskView *LoadFromNib(QZScheduleTaskManager *manager = nullptr);

    explicit QZScheduleTaskView(QZScheduleTaskManager *manager = nullptr);
    ~QZScheduleTaskView() override;

    // Once, after loading: builds both faces, shows the list and asks the helper for its list.
    void initCustom();
    void showTaskManagerView(bool animated);
    void showTaskCreateView(bool animated);
    void asyncGetScheduleTasksFromService();
    void addNotification();
    void removeNotification();

    // The editor face over a fresh working task: the defaults, then the task when one is given.
    void enterTaskCreateViewWithNeedEditTask(const std::shared_ptr<QZScheduleTask> &task);

    void tableViewSelectionDidChange();
    void actionForAddNewTask();
    void managerActionForPlayTask();
    void managerActionForStopTask();
    void managerActionForReEditTask();
    void actionForDeleteSelectedTask();
    // A right-click at a point of the view.
    void rightMouseDown(const QPoint &pointInView);
    std::shared_ptr<QZMenu> managerTableViewRightMenu();
    void managerTableViewRightMenuActionForReEditTaskName();
    void renameSheetWindowClose(QZRenameWindow *sheet);
    void notificationScheduleTaskStatusDidChange(const Notification &notification);

    QList<std::shared_ptr<QZScheduleTask>> getSelectedTasks() const;
    QList<int> selectedRows() const;
    static bool isAllSelectedEnableState(const QList<std::shared_ptr<QZScheduleTask>> &tasks);
    static bool isAllCompletedOrOutdateState(const QList<std::shared_ptr<QZScheduleTask>> &tasks);
    static bool isAllUnEnableState(const QList<std::shared_ptr<QZScheduleTask>> &tasks);
    static bool isEveyDayRepeat(const QZScheduleTask &task);
    static bool isWeekendRepeat(const QZScheduleTask &task);
    static bool isWorkDayRepeat(const QZScheduleTask &task);

    // What the cells show.
    static QString statusText(qint64 status);
    static QString startTimeText(const QZScheduleTask &task);
    static QString durationText(const QZScheduleTask &task);
    // The repeat text, and whether it is also the cell's tool tip (a list of day names).
    static QString repeatText(const QZScheduleTask &task, bool *isDayList = nullptr);

    QZColorView *taskManagerView() const { return mTaskManagerView; }
    QZColorView *taskCreateView() const { return mTaskCreateView; }
    QZScheduleTaskCreateView *taskCreateForm() const { return mTaskCreateForm; }
    QZHoverButton *btnNewTask() const { return mBtnNewTask; }
    QZHoverButton2 *btnPlayTask() const { return mBtnPlayTask; }
    QZHoverButton2 *btnStopTask() const { return mBtnStopTask; }
    QZHoverButton2 *btnEditTask() const { return mBtnEditTask; }
    QZHoverButton2 *btnDeleteTask() const { return mBtnDeleteTask; }
    QZScheduleTaskTableView *taskTable() const { return mTaskTable; }
    QZScheduleTaskScrollView *taskScrollView() const { return mTaskScrollView; }
    QZScheduleTaskTableHeaderView *tableHeader() const { return mTableHeader; }
    // The context menu popped last, while it is up; the rename sheet while it is open.
    std::shared_ptr<QZMenu> shownMenu() const { return m_contextMenu; }
    QZRenameWindow *renameSheet() const { return m_renameSheet.get(); }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void initCustomScheduleTaskManagerView();
    void customTaskTableView();
    void initCustomScheduleTaskCreateView();
    void reloadTable(bool keepSelection);
    void fadeFaces(QWidget *shown, QWidget *hidden, bool animated);
    std::shared_ptr<QZScheduleTask> taskAtSelectedRow() const;
    void setActionButtonsEnabled(bool play, bool stop, bool edit, bool remove);
    void taskCreateViewDidFinish(const std::shared_ptr<QZScheduleTask> &saved);

    QZScheduleTaskManager *m_manager;
    QAbstractTableModel *m_model = nullptr;
    QZColorView *mTaskManagerView = nullptr;
    QWidget *mTaskToolBarView = nullptr;
    QZHoverButton *mBtnNewTask = nullptr;
    QZHoverButton2 *mBtnPlayTask = nullptr;
    QZHoverButton2 *mBtnStopTask = nullptr;
    QZHoverButton2 *mBtnEditTask = nullptr;
    QZHoverButton2 *mBtnDeleteTask = nullptr;
    QZScheduleTaskScrollView *mTaskScrollView = nullptr;
    QZScheduleTaskTableView *mTaskTable = nullptr;
    QZScheduleTaskTableHeaderView *mTableHeader = nullptr;
    QZColorView *mTaskCreateView = nullptr;
    QZScheduleTaskCreateView *mTaskCreateForm = nullptr;
    std::shared_ptr<QZMenu> m_contextMenu;
    std::unique_ptr<QZRenameWindow> m_renameSheet;
    bool m_observing = false;
    bool m_built = false;
};
