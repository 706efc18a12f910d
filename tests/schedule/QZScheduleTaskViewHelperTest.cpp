// The task list over the real helper: the built helper runs as a process of its own and the
// application's end of the link lives in the test process, as in the application. Tasks added
// through the manager are listed by the window once the helper's list has come back; stop and
// delete, pressed with XTest on an X server of the test's own, change what the helper keeps.

#include "app/AppService.h"
#include "foundation/AppServiceMessage.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "schedule/QZScheduleTaskView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace WindowLayoutCheck;
using HelperTest::pumpFor;

namespace {

// The helper's tasks by name: their status.
std::map<QString, qint64> helperTasks(HelperTest::Received &received)
{
    std::map<QString, qint64> tasks;
    for (const QVariant &item : HelperTest::requestTaskList(received)) {
        const QVariantMap task = item.toMap();
        tasks[task.value(key("taskName")).toString()] = task.value(key("status")).toLongLong();
    }
    return tasks;
}

TEST(TaskListOverTheHelper, StopAndDeleteChangeWhatTheHelperKeeps)
{
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    ASSERT_TRUE(AppService::defaultService().isReceiving());
    QFile::remove(HelperTest::taskFilePath());
    HelperTest::HelperProcess helper;
    ASSERT_TRUE(helper.start());
    HelperTest::Received received;

    QZScheduleTaskManager &manager = QZScheduleTaskManager::defaultManager();
    for (const char *name : { "Morning", "Evening" }) {
        auto task = QZScheduleTask::init();
        task->setTaskName(QString::fromLatin1(name));
        task->setStartTime(QDateTime::currentDateTime().addSecs(7200));
        task->setDuration(60);
        ASSERT_TRUE(manager.addNewScheduleTask(task));
    }
    EXPECT_EQ(helperTasks(received),
        (std::map<QString, qint64> { { QStringLiteral("Evening"), kScheduleTaskStatusWaiting },
            { QStringLiteral("Morning"), kScheduleTaskStatusWaiting } }));

    QWidget window;
    window.move(120, 100);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QZScheduleTaskView *view = QZScheduleTaskView::LoadFromNib(&manager);
    layout->addWidget(view);
    // the window shows the list the helper sends back to it: the table is reloaded
    int reloads = 0;
    QObject::connect(
        view->taskTable()->model(), &QAbstractItemModel::modelReset, &window, [&] { ++reloads; });
    view->initCustom();
    window.resize(window.sizeHint().expandedTo(QSize(900, 480)));
    window.show();
    ASSERT_TRUE(waitUntilDrawn(&window));
    QZScheduleTaskTableView *table = view->taskTable();
    ASSERT_TRUE(pumpFor(10s, [&] { return reloads == 1 && table->model()->rowCount() == 2; }));
    auto rowPoint = [&](int row) {
        return table->viewport()->mapToGlobal(
            QPoint(60, table->rowViewportPosition(row) + table->rowHeight() / 2));
    };
    auto nameAt = [&](int row) { return table->model()->index(row, 0).data().toString(); };
    ASSERT_EQ(nameAt(0), QStringLiteral("Morning"));

    ASSERT_TRUE(clickAtWithXTest(rowPoint(0)));
    ASSERT_TRUE(pumpFor(10s, [&] { return view->btnStopTask()->isEnabled(); }));
    ASSERT_TRUE(clickWithXTest(view->btnStopTask()));
    ASSERT_TRUE(pumpFor(10s, [&] { return view->btnPlayTask()->isEnabled(); }));

    ASSERT_TRUE(clickAtWithXTest(rowPoint(1)));
    ASSERT_TRUE(pumpFor(10s, [&] { return view->selectedRows() == QList<int>({ 1 }); }));
    ASSERT_TRUE(clickWithXTest(view->btnDeleteTask()));
    ASSERT_TRUE(pumpFor(10s, [&] { return table->model()->rowCount() == 1; }));

    EXPECT_EQ(helperTasks(received),
        (std::map<QString, qint64> { { QStringLiteral("Morning"), kScheduleTaskStatusDisabled } }));
    // the window, asked again, shows what the helper keeps
    const int before = reloads;
    view->asyncGetScheduleTasksFromService();
    ASSERT_TRUE(pumpFor(10s, [&] { return reloads == before + 1; }));
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(nameAt(0), QStringLiteral("Morning"));
    EXPECT_EQ(table->model()->index(0, QZScheduleTaskView::ColumnStatus).data().toString(),
        QZScheduleTaskView::statusText(kScheduleTaskStatusDisabled));
    HelperTest::endAllHelpers();
}

} // namespace
