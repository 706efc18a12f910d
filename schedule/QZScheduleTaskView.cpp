/*
 * Shows the scheduled tasks in a table and swaps that face with an editor face in the same grid
 * cell. The table's model reads the manager's list directly, so a change in the number of tasks
 * reaches the table only through reloadTable. The selection decides which buttons are enabled, and
 * the buttons and the context menu call the same action methods, which work on the selected rows.
 * The constructor builds and connects the widgets; initCustom then sets the titles, sizes the
 * columns, fetches the list and starts observing status changes. Results from other threads go
 * through the main queue before they touch the view.
 */
#include "schedule/QZScheduleTaskView.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "foundation/QZRenameWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUiSupport.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "schedule/QZScheduleTaskAlpha.h"
#include "schedule/QZScheduleTaskCreateView.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskScrollView.h"
#include "schedule/QZScheduleTaskTableHeaderCell.h"
#include "schedule/QZScheduleTaskTableHeaderView.h"
#include "schedule/QZScheduleTaskTableView.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>
#include <mutex>

using QZScheduleTaskAlpha::setAlpha;

namespace {

const QColor kCellTextColor(170, 170, 170);
const QColor kTableBackground(50, 51, 52);
const QColor kHoverTitle(61, 208, 238);
const QColor kSeparator(238, 238, 238);
constexpr int kHeaderHeight = 40;
constexpr int kFadeMs = 250;
constexpr int kCellInset = 21; // where the header cells start their titles
constexpr int kCellTrailing = 12;

QString text(const char *id)
{
    return CommLang::GetAppLang(QString::fromLatin1(id));
}

// Indexed by column number, for the header cells as well as the model's header texts, so the order
// must follow the Column values.
const char *const kHeaderIds[]
    = { "TaskName", "Status", "TaskStartTime", "TaskDuration", "Repeat" };
// Indexed by the day numbers of weeksOn(), where 0 is Sunday and 6 Saturday; the weekend and
// working day tests rest on the same numbering.
const char *const kDayIds[] = { "TaskSunday", "TaskMonday", "TaskTuesday", "TaskWednesday",
    "TaskThursday", "TaskFriday", "TaskSaturday" };

// The table reads the manager's list on every call; it keeps no copy.
class TaskTableModel : public QAbstractTableModel
{
public:
    TaskTableModel(QZScheduleTaskManager *manager, QObject *parent)
        : QAbstractTableModel(parent)
        , m_manager(manager)
    { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_manager->scheduleTasks().size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 5;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // One local list serves both the bounds check and the read, so the two cannot disagree
        // within a call.
        const auto tasks = m_manager->scheduleTasks();
        // The manager's list can be shorter than the table last heard, so a row past its end, or a
        // null entry, gives an empty value.
        if (!index.isValid() || index.row() >= tasks.size() || !tasks[index.row()])
            return {};
        const QZScheduleTask &task = *tasks[index.row()];
        // The task table's delegate takes its text colour from the row view and does not ask for
        // this role.
        if (role == Qt::ForegroundRole)
            return kCellTextColor;
        // Only a list of day names gets a tooltip. The column is sized for three names, so a
        // longer list may be cut short in the cell.
        if (role == Qt::ToolTipRole && index.column() == QZScheduleTaskView::ColumnRepeat) {
            bool dayList = false;
            const QString repeat = QZScheduleTaskView::repeatText(task, &dayList);
            return dayList ? QVariant(repeat) : QVariant();
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case QZScheduleTaskView::ColumnName:
            return task.taskName();
        case QZScheduleTaskView::ColumnStatus:
            return QZScheduleTaskView::statusText(task.status());
        case QZScheduleTaskView::ColumnStartTime:
            return QZScheduleTaskView::startTimeText(task);
        case QZScheduleTaskView::ColumnDuration:
            return QZScheduleTaskView::durationText(task);
        case QZScheduleTaskView::ColumnRepeat:
            return QZScheduleTaskView::repeatText(task);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
            return text(kHeaderIds[section]);
        return {};
    }

    void reload()
    {
        // Nothing changes between the two calls, as the model stores no rows; the reset makes the
        // table ask for the row count again. It also clears the selection, which reloadTable has
        // to put back.
        beginResetModel();
        endResetModel();
    }
    void reloadRow(int row, int firstColumn, int lastColumn)
    {
        // Announces new contents for existing cells only. Added or removed tasks need reload(),
        // because the row count is not asked for again here.
        emit dataChanged(index(row, firstColumn), index(row, lastColumn));
    }

private:
    QZScheduleTaskManager *m_manager;
};

TaskTableModel *taskModel(QAbstractTableModel *model)
{
    // The cast holds because the constructor puts a TaskTableModel, and nothing else, into
    // m_model.
    return static_cast<TaskTableModel *>(model);
}

QZHoverButton2 *actionButton(QWidget *parent, const char *titleId, const char *tipId)
{
    auto *button = new QZHoverButton2(parent);
    button->setTitle(text(titleId));
    button->setToolTip(text(tipId));
    button->setTitleColor(kCellTextColor);
    button->setTitleHoverColor(kHoverTitle);
    button->setTitleDownColor(kHoverTitle);
    // Nothing is selected at the start, so there is nothing to act on yet.
    button->setEnabled(false);
    return button;
}

} // namespace

QZScheduleTaskView *QZScheduleTaskView::LoadFromNib(QZScheduleTaskManager *manager)
{
    // Where windows cannot be shown the result is null, so callers have to check it.
    if (!CommUiSupport::canShowWindows("QZScheduleTaskView"))
        return nullptr;
    return new QZScheduleTaskView(manager);
}

// A null manager selects the shared default one. The destructor does not delete the manager, so a
// manager passed in must outlive the view.
QZScheduleTaskView::QZScheduleTaskView(QZScheduleTaskManager *manager)
    : m_manager(manager ? manager : &QZScheduleTaskManager::defaultManager())
{
    setAttribute(Qt::WA_StyledBackground, true);
    mTaskManagerView = new QZColorView(this);
    mTaskManagerView->setBackgroundColor(kTableBackground);
    mTaskToolBarView = new QWidget(mTaskManagerView);
    mBtnNewTask = new QZHoverButton(mTaskToolBarView);
    mBtnPlayTask = actionButton(mTaskToolBarView, "Enable", "Enable");
    mBtnStopTask = actionButton(mTaskToolBarView, "Stop", "TaskStop");
    mBtnEditTask = actionButton(mTaskToolBarView, "Edit", "Edit");
    mBtnDeleteTask = actionButton(mTaskToolBarView, "Delete", "TaskDelete");
    mTaskScrollView = new QZScheduleTaskScrollView(mTaskManagerView);
    mTaskTable = new QZScheduleTaskTableView;
    m_model = new TaskTableModel(m_manager, this);
    mTaskTable->setModel(m_model);
    mTaskScrollView->setDocumentView(mTaskTable);
    mTaskCreateView = new QZColorView(this);
    mTaskCreateView->setBackgroundColor(kTableBackground);
    mTaskCreateForm = new QZScheduleTaskCreateView(m_manager, mTaskCreateView);
    auto *editor = new QVBoxLayout(mTaskCreateView);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->addWidget(mTaskCreateForm);
    // The editor calls this with the saved task, or with null when there is none to show; both
    // bring the table back.
    mTaskCreateForm->setFinishHandler(
        [this](const std::shared_ptr<QZScheduleTask> &saved) { taskCreateViewDidFinish(saved); });

    auto *bar = new QHBoxLayout(mTaskToolBarView);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(12);
    bar->addWidget(mBtnNewTask);
    bar->addStretch(1);
    for (QZHoverButton2 *button : { mBtnPlayTask, mBtnStopTask, mBtnEditTask, mBtnDeleteTask })
        bar->addWidget(button);
    auto *face = new QVBoxLayout(mTaskManagerView);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(0);
    face->addWidget(mTaskToolBarView);
    face->addWidget(mTaskScrollView, 1);

    // the two faces lie over each other; one shows at a time
    auto *faces = new QGridLayout(this);
    faces->setContentsMargins(0, 0, 0, 0);
    faces->addWidget(mTaskManagerView, 0, 0);
    faces->addWidget(mTaskCreateView, 0, 0);

    connect(mBtnNewTask, &QAbstractButton::clicked, this, [this] { actionForAddNewTask(); });
    connect(mBtnPlayTask, &QAbstractButton::clicked, this, [this] { managerActionForPlayTask(); });
    connect(mBtnStopTask, &QAbstractButton::clicked, this, [this] { managerActionForStopTask(); });
    connect(
        mBtnEditTask, &QAbstractButton::clicked, this, [this] { managerActionForReEditTask(); });
    connect(
        mBtnDeleteTask, &QAbstractButton::clicked, this, [this] { actionForDeleteSelectedTask(); });
    // Must come after setModel, which creates the selection model. Another setModel call would
    // bring a new selection model and leave this connection on the old one.
    connect(mTaskTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { tableViewSelectionDidChange(); });
    // a reload drops the selection without telling selectionChanged
    connect(
        m_model, &QAbstractItemModel::modelReset, this, [this] { tableViewSelectionDidChange(); });
}

QZScheduleTaskView::~QZScheduleTaskView()
{
    // The observer's block holds a plain pointer to this view, so it has to be taken out before
    // the view goes.
    removeNotification();
    if (m_contextMenu)
        m_contextMenu->closeMenu();
}

// --- set-up and faces

void QZScheduleTaskView::initCustom()
{
    // Later calls do nothing, so the header is not built twice and the list is not fetched again.
    if (m_built)
        return;
    m_built = true;
    initCustomScheduleTaskManagerView();
    initCustomScheduleTaskCreateView();
    // The two calls above set only the faces' alpha values; this one also takes the editor out of
    // view, at once and without a fade.
    showTaskManagerView(false);
    asyncGetScheduleTasksFromService();
    addNotification();
}

void QZScheduleTaskView::initCustomScheduleTaskManagerView()
{
    setAlpha(mTaskManagerView, 1.0);
    mBtnNewTask->setTitle(text("TaskCreateTask"));
    mBtnNewTask->setTitleColor(kCellTextColor);
    mBtnNewTask->setTitleHoverColor(kHoverTitle);
    mBtnNewTask->setTitleDownColor(kHoverTitle);
    setActionButtonsEnabled(false, false, false, false);
    customTaskTableView();
}

void QZScheduleTaskView::customTaskTableView()
{
    mTaskTable->setBackgroundColor(kTableBackground);
    // The table takes the header over and hands it the model, which gives it its five sections.
    // The resize modes and widths are stored in the header, so they are set only after this
    // exchange.
    mTableHeader = new QZScheduleTaskTableHeaderView;
    mTableHeader->setFixedHeight(kHeaderHeight);
    mTaskTable->setHorizontalHeader(mTableHeader);
    for (int column = 0; column < 5; ++column)
        mTableHeader->setHeaderCell(
            column, std::make_shared<QZScheduleTaskTableHeaderCell>(text(kHeaderIds[column])));

    // each column as wide as its title and its longest text; the name takes what is left
    const QFontMetrics cells(mTaskTable->font());
    // Titles are measured in the header cells' font and samples in the table's, since the two may
    // differ in width.
    const QFontMetrics titles(QZScheduleTaskTableHeaderCell::textFont());
    // Returns a column's full width: the wider of the title and the longest sample, plus both
    // margins. A title of 60 and a longest sample of 80 give 21 + 80 + 12 = 113.
    auto widest = [&](int column, const QStringList &samples) {
        int width = titles.horizontalAdvance(text(kHeaderIds[column]));
        for (const QString &sample : samples)
            width = std::max(width, cells.horizontalAdvance(sample));
        return kCellInset + width + kCellTrailing;
    };
    // Goes through statusText rather than a list of ids, so the width follows the words that the
    // cells really show in the current language.
    QStringList statuses;
    for (qint64 status = 0; status <= 5; ++status)
        statuses << statusText(status);
    QStringList days;
    for (const char *day : kDayIds)
        days << text(day);
    // Samples for the repeat column: the two fixed words, the weekend pair as repeatText joins it,
    // and three day names. Longer day lists are shortened by the delegate and shown in full in the
    // tooltip.
    const QStringList repeats { text("TaskDaily"), text("WorkingDays"),
        text("TaskSaturday") + QLatin1Char(' ') + text("TaskSunday"),
        days.mid(0, 3).join(QLatin1Char(' ')) };
    const int widths[5] = { widest(ColumnName, { QStringLiteral("Scheduled task 000") }),
        widest(ColumnStatus, statuses),
        widest(ColumnStartTime, { QStringLiteral("0000-00-00 00:00:00") }),
        widest(ColumnDuration, { QStringLiteral("000:00:00") }),
        // the last column keeps from the window's edge the gap the others keep from the next
        widest(ColumnRepeat, repeats) + kCellInset };
    // Off, so that the name column alone takes the spare width.
    mTableHeader->setStretchLastSection(false);
    int total = 0;
    for (int column = 0; column < 5; ++column) {
        // The name column stretches, so its computed width counts only towards the total below;
        // the other columns keep theirs.
        mTableHeader->setSectionResizeMode(
            column, column == ColumnName ? QHeaderView::Stretch : QHeaderView::Fixed);
        mTableHeader->resizeSection(column, widths[column]);
        total += widths[column];
    }
    // The scroll bar along the bottom is off, so the minimum width has to hold all the columns.
    // The height leaves room for the header and six rows: 40 + 6 * 40 = 280 at a row height of 40.
    mTaskScrollView->setMinimumSize(total, kHeaderHeight + 6 * mTaskTable->rowHeight());
}

void QZScheduleTaskView::initCustomScheduleTaskCreateView()
{
    setAlpha(mTaskCreateView, 0.0);
    // The form is set up before the size hint is asked for below, so that the hint takes its
    // contents into account.
    mTaskCreateForm->initCustomScheduleTaskCreateView();
    // a hidden face counts for no layout: the window is made big enough for the editor too
    setMinimumSize(minimumSize().expandedTo(mTaskCreateView->sizeHint()));
}

// Brings one face in while the other goes out. Without animation the end state is set directly;
// otherwise one animation from 0 to 1 drives both alphas, and the outgoing face is hidden when it
// finishes.
void QZScheduleTaskView::fadeFaces(QWidget *shown, QWidget *hidden, bool animated)
{
    shown->setVisible(true);
    if (!animated) {
        setAlpha(shown, 1.0);
        setAlpha(hidden, 0.0);
        hidden->setVisible(false);
        return;
    }
    // The fade starts from the alphas the faces have now, not from an assumed 0 and 1. With shown
    // at 0.4 and hidden at 0.6, half way gives 0.4 + 0.6 * 0.5 = 0.7 and 0.6 * 0.5 = 0.3.
    const double shownFrom = QZScheduleTaskAlpha::alphaOf(shown);
    const double hiddenFrom = QZScheduleTaskAlpha::alphaOf(hidden);
    auto *fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(kFadeMs);
    // Guarded pointers, because the animation runs on after this method returns and a face may be
    // deleted meanwhile.
    QPointer<QWidget> in(shown), out(hidden);
    connect(fade, &QVariantAnimation::valueChanged, this, [=](const QVariant &value) {
        const double t = value.toDouble();
        if (in)
            setAlpha(in, shownFrom + (1.0 - shownFrom) * t);
        if (out)
            setAlpha(out, hiddenFrom * (1.0 - t));
    });
    // Alpha 0 alone is not enough: a face that is still visible lies in the same grid cell as the
    // other and could take its mouse events.
    connect(fade, &QVariantAnimation::finished, this, [out] {
        if (out)
            out->setVisible(false);
    });
    // The animation deletes itself when it ends, so no pointer to it is kept.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QZScheduleTaskView::showTaskManagerView(bool animated)
{
    mTaskTable->setVisible(true);
    fadeFaces(mTaskManagerView, mTaskCreateView, animated);
}

void QZScheduleTaskView::showTaskCreateView(bool animated)
{
    // The table goes at once, while the rest of its face fades; showTaskManagerView makes it
    // visible again before its own fade.
    mTaskTable->setVisible(false);
    fadeFaces(mTaskCreateView, mTaskManagerView, animated);
}

void QZScheduleTaskView::asyncGetScheduleTasksFromService()
{
    // the view is looked at only on the main queue: it may have gone with its window
    QPointer<QZScheduleTaskView> self(this);
    // The fetch starts 250 ms later. If the view has gone by then, nothing is sent to the manager.
    DispatchQueue::main().after(std::chrono::milliseconds(250), [self] {
        if (!self)
            return;
        // Read here on the main queue, so that the background block uses only the manager and does
        // not look into the view.
        QZScheduleTaskManager *manager = self->m_manager;
        DispatchQueue::global().async([self, manager] {
            manager->postMessageGetScheduleTaskListBlock(
                [self](const QZScheduleTaskManager::TaskList &) {
                    // The answer may come on another thread, so the reload is passed to the main
                    // queue, where self is checked once more.
                    DispatchQueue::main().async([self] {
                        if (self)
                            self->reloadTable(true);
                    });
                });
        });
    });
}

void QZScheduleTaskView::addNotification()
{
    // The flag keeps the view from being registered twice, which would run the handler twice for
    // one status change.
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter::defaultCenter().addObserver(this,
        QZScheduleTaskManager::kStatusDidChangeNotification,
        [this](const Notification &n) { notificationScheduleTaskStatusDidChange(n); });
}

void QZScheduleTaskView::removeNotification()
{
    if (!m_observing)
        return;
    m_observing = false;
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QZScheduleTaskView::reloadTable(bool keepSelection)
{
    // a list that comes back while the user has chosen rows keeps them chosen
    const QList<int> rows = keepSelection ? selectedRows() : QList<int>();
    // The reset empties the selection, which is why the rows were collected before it. Its
    // modelReset signal also runs tableViewSelectionDidChange, which turns the buttons off for the
    // moment.
    taskModel(m_model)->reload();
    const int count = m_model->rowCount();
    QItemSelection kept;
    // Rows are restored by number, and those past the new end are dropped: with rows 1 and 4
    // chosen and three tasks left, only row 1 is chosen again.
    for (int row : rows) {
        if (row < count)
            kept.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    }
    // Selecting raises selectionChanged, which sets the buttons to match the restored rows.
    if (!kept.isEmpty())
        mTaskTable->selectionModel()->select(kept, QItemSelectionModel::Select);
}

// --- texts

QString QZScheduleTaskView::statusText(qint64 status)
{
    // Missed and disabled tasks read the same to the user. Enabled, waiting and unknown values all
    // fall to the default text.
    switch (status) {
    case kScheduleTaskStatusMissed:
    case kScheduleTaskStatusDisabled:
        return text("TaskStopped");
    case kScheduleTaskStatusRunning:
        return text("TaskRunning");
    case kScheduleTaskStatusFinished:
        return text("Finished");
    default:
        return text("Enable");
    }
}

QString QZScheduleTaskView::startTimeText(const QZScheduleTask &task)
{
    // A daily task repeats, so its date says little and only the time is shown.
    return ToolString::stringFromDate_formatterString(task.startTime(),
        task.isDailyTask() ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString QZScheduleTaskView::durationText(const QZScheduleTask &task)
{
    // A valid stop time wins over the stored duration: from 10:00:00 to 10:01:30 gives 90 seconds
    // whatever duration() says.
    const QDateTime stop = task.stopTime();
    const double seconds
        = stop.isValid() ? double(task.startTime().secsTo(stop)) : double(task.duration());
    return ToolString::stringFromDuration(seconds);
}

QString QZScheduleTaskView::repeatText(const QZScheduleTask &task, bool *isDayList)
{
    // Cleared first, so the early returns below leave it false; it becomes true only for a list of
    // day names. Callers that do not need it pass null.
    if (isDayList)
        *isDayList = false;
    if (!task.isDailyTask())
        return QString();
    // The three tests need 7, 2 and 5 days, so at most one can match and their order does not
    // matter.
    if (isEveyDayRepeat(task))
        return text("TaskDaily");
    if (isWeekendRepeat(task))
        return QStringLiteral("%1 %2").arg(text("TaskSaturday"), text("TaskSunday"));
    if (isWorkDayRepeat(task))
        return text("WorkingDays");
    QStringList names;
    // Day numbers outside 0 to 6 are passed over, as they would index past the names.
    for (qint32 day : task.weeksOn()) {
        if (day >= 0 && day <= 6)
            names << text(kDayIds[day]);
    }
    if (isDayList)
        *isDayList = true;
    return names.join(QLatin1Char(' '));
}

// --- tests on tasks

bool QZScheduleTaskView::isAllSelectedEnableState(
    const QList<std::shared_ptr<QZScheduleTask>> &tasks)
{
    // all_of is true for an empty range, so an empty list is ruled out first. Entries are used
    // without a null check; getSelectedTasks has already left null ones out.
    return !tasks.isEmpty() && std::all_of(tasks.begin(), tasks.end(), [](const auto &t) {
        const qint64 s = t->status();
        return s == kScheduleTaskStatusEnabled || s == kScheduleTaskStatusWaiting;
    });
}

bool QZScheduleTaskView::isAllCompletedOrOutdateState(
    const QList<std::shared_ptr<QZScheduleTask>> &tasks)
{
    // A mix of finished and missed tasks counts as well; one task in another state makes the
    // result false.
    return !tasks.isEmpty() && std::all_of(tasks.begin(), tasks.end(), [](const auto &t) {
        const qint64 s = t->status();
        return s == kScheduleTaskStatusFinished || s == kScheduleTaskStatusMissed;
    });
}

bool QZScheduleTaskView::isAllUnEnableState(const QList<std::shared_ptr<QZScheduleTask>> &tasks)
{
    return !tasks.isEmpty() && std::all_of(tasks.begin(), tasks.end(), [](const auto &t) {
        return t->status() == kScheduleTaskStatusDisabled;
    });
}

bool QZScheduleTaskView::isEveyDayRepeat(const QZScheduleTask &task)
{
    // Only the number of entries is compared, which relies on weeksOn() naming no day twice.
    return task.weeksOn().size() == 7;
}

bool QZScheduleTaskView::isWeekendRepeat(const QZScheduleTask &task)
{
    const QList<qint32> days = task.weeksOn();
    // Relies on ascending order, Sunday 0 before Saturday 6. The list 0, 6 matches, while 6, 0
    // would be shown as plain day names.
    return days.size() == 2 && days.first() == 0 && days.last() == 6;
}

bool QZScheduleTaskView::isWorkDayRepeat(const QZScheduleTask &task)
{
    const QList<qint32> days = task.weeksOn();
    // Five different days without 0 and 6 can only be 1 to 5, Monday to Friday, in whatever order
    // they come.
    return days.size() == 5 && !days.contains(0) && !days.contains(6);
}

// --- selection and buttons

QList<int> QZScheduleTaskView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : mTaskTable->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model gives no promise of row order. Sorting makes first() the topmost row,
    // which taskAtSelectedRow relies on, and keeps the tasks in table order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<std::shared_ptr<QZScheduleTask>> QZScheduleTaskView::getSelectedTasks() const
{
    const auto tasks = m_manager->scheduleTasks();
    QList<std::shared_ptr<QZScheduleTask>> selected;
    // Rows without a task behind them are left out, so the result can be shorter than
    // selectedRows().
    for (int row : selectedRows()) {
        if (row < tasks.size() && tasks[row])
            selected << tasks[row];
    }
    return selected;
}

std::shared_ptr<QZScheduleTask> QZScheduleTaskView::taskAtSelectedRow() const
{
    const QList<int> rows = selectedRows();
    const auto tasks = m_manager->scheduleTasks();
    // Null when nothing is selected or the row lies past the list's end; the entry itself may be
    // null too, so callers test the result.
    if (rows.isEmpty() || rows.first() >= tasks.size())
        return nullptr;
    return tasks[rows.first()];
}

void QZScheduleTaskView::setActionButtonsEnabled(bool play, bool stop, bool edit, bool remove)
{
    mBtnPlayTask->setEnabled(play);
    mBtnStopTask->setEnabled(stop);
    mBtnEditTask->setEnabled(edit);
    mBtnDeleteTask->setEnabled(remove);
}

void QZScheduleTaskView::tableViewSelectionDidChange()
{
    const auto tasks = getSelectedTasks();
    if (tasks.isEmpty()) {
        setActionButtonsEnabled(false, false, false, false);
        return;
    }
    // A single task is judged by its exact status: an enabled or waiting one can be stopped, a
    // disabled one can be enabled, and a running one leaves all four buttons off.
    if (tasks.size() == 1) {
        switch (tasks.first()->status()) {
        case kScheduleTaskStatusEnabled:
        case kScheduleTaskStatusWaiting:
            setActionButtonsEnabled(false, true, true, true);
            break;
        case kScheduleTaskStatusMissed:
        case kScheduleTaskStatusFinished:
            setActionButtonsEnabled(false, false, true, true);
            break;
        case kScheduleTaskStatusRunning:
            setActionButtonsEnabled(false, false, false, false);
            break;
        case kScheduleTaskStatusDisabled:
            setActionButtonsEnabled(true, false, true, true);
            break;
        default: // a status of a later version: the buttons stay as they are
            break;
        }
        return;
    }
    // Several tasks are judged as a group. One enabled and one disabled task leave both Enable and
    // Stop on, while a finished and a missed one turn both off. Edit is off because it takes only
    // one task.
    const bool done = isAllCompletedOrOutdateState(tasks);
    setActionButtonsEnabled(!(isAllSelectedEnableState(tasks) || done),
        !(isAllUnEnableState(tasks) || done), false, true);
}

// --- actions

void QZScheduleTaskView::enterTaskCreateViewWithNeedEditTask(
    const std::shared_ptr<QZScheduleTask> &task)
{
    if (m_contextMenu)
        m_contextMenu->closeMenu();
    // The form is filled before the faces change, so it comes into view with the right contents. A
    // null task means a new one.
    mTaskCreateForm->enterWithNeedEditTask(task);
    showTaskCreateView(true);
}

void QZScheduleTaskView::taskCreateViewDidFinish(const std::shared_ptr<QZScheduleTask> &saved)
{
    if (saved) {
        reloadTable(false);
        // indexOf compares the shared pointers, so the row is found only if the list holds this
        // same object. If it does not, the table shows with nothing selected.
        const int row = int(m_manager->scheduleTasks().indexOf(saved));
        if (row >= 0) {
            mTaskTable->selectRow(row);
            // selected again once the faces have changed, as the list is shown anew
            QPointer<QZScheduleTaskView> self(this);
            // The row is looked up again because the list may change during the wait, and it is
            // checked against the model, which may know fewer rows than the manager. The captured
            // pointer keeps the task alive until then.
            DispatchQueue::main().after(std::chrono::milliseconds(250), [self, saved] {
                if (!self)
                    return;
                const int again = int(self->m_manager->scheduleTasks().indexOf(saved));
                if (again >= 0 && again < self->m_model->rowCount())
                    self->mTaskTable->selectRow(again);
            });
        }
    }
    // Runs with or without a saved task, so the editor is left either way.
    showTaskManagerView(true);
}

void QZScheduleTaskView::actionForAddNewTask()
{
    enterTaskCreateViewWithNeedEditTask(nullptr);
}

void QZScheduleTaskView::managerActionForPlayTask()
{
    const auto tasks = getSelectedTasks();
    // With fewer than two tasks the topmost selected one is enabled whether or not its start has
    // passed; the start time is tested only for a group.
    if (tasks.size() < 2) {
        if (const auto task = taskAtSelectedRow()) {
            m_manager->setScheduleTask_enable(task, true);
            // The buttons are set by hand, because the selection stays the same and so
            // tableViewSelectionDidChange is not called.
            mBtnPlayTask->setEnabled(false);
            mBtnStopTask->setEnabled(true);
        }
        return;
    }
    // a task whose start has passed is enabled only on its own
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &task : tasks) {
        // Zero or less means the start has come: at 10:00 a start of 09:59 gives -60000 and the
        // task is passed over. If all are passed over, the buttons keep their state.
        if (now.msecsTo(task->startTime()) <= 0)
            continue;
        m_manager->setScheduleTask_enable(task, true);
        mBtnPlayTask->setEnabled(false);
        mBtnStopTask->setEnabled(true);
    }
}

void QZScheduleTaskView::managerActionForStopTask()
{
    const auto tasks = getSelectedTasks();
    if (tasks.size() < 2) {
        // No status is tested here; the Stop button and the menu item are enabled for a single
        // task only while it is enabled or waiting.
        if (const auto task = taskAtSelectedRow()) {
            m_manager->setScheduleTask_enable(task, false);
            mBtnPlayTask->setEnabled(true);
            mBtnStopTask->setEnabled(false);
        }
        return;
    }
    for (const auto &task : tasks) {
        // In a group only enabled and waiting tasks are stopped; disabled, running, finished and
        // missed ones stay as they are.
        const qint64 status = task->status();
        if (status != kScheduleTaskStatusEnabled && status != kScheduleTaskStatusWaiting)
            continue;
        m_manager->setScheduleTask_enable(task, false);
        mBtnPlayTask->setEnabled(true);
        mBtnStopTask->setEnabled(false);
    }
}

void QZScheduleTaskView::managerActionForReEditTask()
{
    if (const auto task = taskAtSelectedRow())
        enterTaskCreateViewWithNeedEditTask(task);
}

void QZScheduleTaskView::actionForDeleteSelectedTask()
{
    try {
        // The tasks are collected before the first removal, since each removal shifts the rows
        // that the selection refers to.
        const auto tasks = getSelectedTasks();
        for (const auto &task : tasks)
            m_manager->removeScheduleTask(task);
    } catch (const std::exception &error) {
        // Some tasks may already be gone when a removal throws, so the table is reloaded on this
        // path too.
        CommLog::Ex(QStringLiteral("[QZScheduleTaskView::actionForDeleteSelectedTask] %1")
                        .arg(QString::fromUtf8(error.what())));
        reloadTable(true);
        return;
    }
    // The old row numbers now stand for other tasks, so the selection is not restored.
    reloadTable(false);
    setActionButtonsEnabled(false, false, false, false);
}

// --- context menu and rename

void QZScheduleTaskView::contextMenuEvent(QContextMenuEvent *event)
{
    rightMouseDown(event->pos());
}

void QZScheduleTaskView::rightMouseDown(const QPoint &pointInView)
{
    // The scroll view's area in this view's coordinates, the same ones that pointInView uses.
    const QRect area(mTaskScrollView->mapTo(this, QPoint(0, 0)), mTaskScrollView->size());
    // No menu opens while the table's face is hidden, outside the table's area, or with no row
    // selected, even if the pointer is over a row.
    if (!mTaskManagerView->isVisible() || !area.contains(pointInView) || selectedRows().isEmpty())
        return;
    // rowAt counts from the top of the table's viewport, so the point is mapped there first.
    const QPoint inRows = mTaskTable->viewport()->mapFrom(this, pointInView);
    const int row = mTaskTable->rowAt(inRows.y());
    // A click on an unselected row makes it the only selected one. A click on a selected row, or
    // below the last row, keeps the selection, so the menu can act on several tasks.
    if (row >= 0 && !selectedRows().contains(row))
        mTaskTable->selectRow(row);
    if (m_contextMenu)
        m_contextMenu->closeMenu();
    // The member keeps the menu alive after this method returns and lets the editor's opening and
    // the destructor close it.
    m_contextMenu = managerTableViewRightMenu();
    m_contextMenu->popMenuToMouseLocation();
}

std::shared_ptr<QZMenu> QZScheduleTaskView::managerTableViewRightMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(8);
    menu->setBackgroundColor(Qt::white);
    menu->setXOffsetBetweenIconTitle(10);

    const auto tasks = getSelectedTasks();
    const bool several = tasks.size() > 1;
    // -1 stands for no task, which can happen when the selected rows have no tasks behind them.
    const qint64 status = tasks.isEmpty() ? -1 : tasks.first()->status();
    const bool allEnabled = isAllSelectedEnableState(tasks);
    const bool allDone = isAllCompletedOrOutdateState(tasks);
    const bool enabledState
        = status == kScheduleTaskStatusEnabled || status == kScheduleTaskStatusWaiting;
    const bool doneState
        = status == kScheduleTaskStatusMissed || status == kScheduleTaskStatusFinished;
    const int rows = m_model->rowCount();
    const bool everyRow = rows > 0 && selectedRows().size() == rows;

    // The helper captures locals by reference and must be used only within this method; each
    // action is copied into its item, as it runs later.
    auto add = [&](const char *titleId, const char *icon, const char *hoverIcon, bool enabled,
                   std::function<void()> action) {
        auto item = QZMenuItem::NewMenuItem();
        item->setTitle(text(titleId));
        item->setTitleColor(Qt::darkGray);
        item->setTitleHoverColor(kHoverTitle);
        if (icon)
            item->setIcon(QZImage::named(QString::fromLatin1(icon)));
        if (hoverIcon)
            item->setHoverIcon(QZImage::named(QString::fromLatin1(hoverIcon)));
        item->setEnabled(enabled);
        item->setTarget(this);
        item->setAction([action](QZMenuItem *) { action(); });
        menu->addItem(item);
    };
    add("Enable", nullptr, nullptr,
        several ? !(allEnabled || allDone) : !(enabledState || doneState),
        [this] { managerActionForPlayTask(); });
    // For several tasks the rule is the one the Stop button follows; a single one must be enabled
    // or waiting.
    add("Stop", nullptr, nullptr, several ? !(isAllUnEnableState(tasks) || allDone) : enabledState,
        [this] { managerActionForStopTask(); });
    add("Edit", nullptr, nullptr, !several, [this] { managerActionForReEditTask(); });
    auto separator = QZMenuSeparatorItem::SeparatorItem();
    separator->setLineWidth(1);
    separator->setColor(kSeparator);
    menu->addItem(separator);
    add("Delete", nullptr, nullptr, true, [this] { actionForDeleteSelectedTask(); });
    // The last choice depends on whether all rows are selected now: three of three offers
    // DeselectAll, two of three SelectAll.
    if (everyRow)
        add("DeselectAll", nullptr, nullptr, true, [this] { mTaskTable->clearSelection(); });
    else
        add("SelectAll", nullptr, nullptr, true, [this] { mTaskTable->selectAll(); });
    // Renaming takes one task, and that task must not be running.
    add("Rename", nullptr, nullptr, !several && status != kScheduleTaskStatusRunning,
        [this] { managerTableViewRightMenuActionForReEditTaskName(); });
    return menu;
}

void QZScheduleTaskView::managerTableViewRightMenuActionForReEditTaskName()
{
    const auto task = taskAtSelectedRow();
    if (!task)
        return;
    // The sheet may be null; the rename then ends here and the earlier sheet stays in its member.
    auto sheet = QZRenameWindow::loadForNib();
    if (!sheet)
        return;
    sheet->setFileName(task->taskName());
    // a sheet from an earlier rename has ended; it goes now, outside its own handler
    m_renameSheet = std::move(sheet);
    QPointer<QZScheduleTaskView> self(this);
    // The handler runs when the sheet ends, by which time this view may be gone, hence the guarded
    // pointer.
    m_renameSheet->beginSheetForWindow(window(), [self](QZRenameWindow *ended, int) {
        if (self)
            self->renameSheetWindowClose(ended);
    });
}

void QZScheduleTaskView::renameSheetWindowClose(QZRenameWindow *sheet)
{
    // A cancelled sheet leaves the name as it was.
    if (!sheet || sheet->isCanceled())
        return;
    const auto task = taskAtSelectedRow();
    if (!task)
        return;
    // the name is taken as typed, an empty one too
    task->setTaskName(sheet->newRenameString());
    // The task is the object in the manager's list, so the model reads the new name from it
    // directly; this call passes the change on to the manager.
    m_manager->updateScheduleTask(task);
}

void QZScheduleTaskView::notificationScheduleTaskStatusDidChange(const Notification &notification)
{
    // If the key is missing or holds another type, value() gives a null pointer and the refresh
    // does nothing.
    const auto task = notification.userInfo.value(QZScheduleTaskManager::kTaskEntityKey)
                          .value<std::shared_ptr<QZScheduleTask>>();
    QPointer<QZScheduleTaskView> self(this);
    // Captures by value, because the block may run after this method has returned.
    auto refresh = [self, task] {
        if (!self || !task)
            return;
        // A task that was removed in the meantime gives -1. A row the model has not announced yet
        // is passed over as well, until a reload brings it in.
        const int row = int(self->m_manager->scheduleTasks().indexOf(task));
        if (row < 0 || row >= self->m_model->rowCount())
            return;
        // The repeat column is left out, as its text comes from the task's days and not from its
        // status.
        taskModel(self->m_model)->reloadRow(row, ColumnName, ColumnDuration);
        auto *selection = self->mTaskTable->selectionModel();
        // A changed row that is not selected joins the rows already selected instead of replacing
        // them, and the selection change then updates the buttons.
        if (!selection->isRowSelected(row, QModelIndex()))
            selection->select(self->m_model->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // On the main thread the row is refreshed before the notification returns; from another thread
    // it is queued, as the table may be touched only on the main one.
    if (DispatchQueue::isMainThread())
        refresh();
    else
        DispatchQueue::main().async(refresh);
}
