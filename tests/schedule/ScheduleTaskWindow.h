#pragma once
// The task list in a window of its own, over its own manager, loaded from the helper's end of
// the link; the window at least as large as the test asks.
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "schedule/QZScheduleTaskView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

class ScheduleTaskWindow
{
public:
    ScheduleTaskWindow(const QList<std::shared_ptr<QZScheduleTask>> &tasks, QSize least)
        : helper(tasks)
    {
        manager.addNotification();
        window.move(120, 100);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = QZScheduleTaskView::LoadFromNib(&manager);
        layout->addWidget(view);
        view->initCustom();
        window.resize(window.sizeHint().expandedTo(least));
        window.show();
    }

    ::testing::AssertionResult loaded(int rows)
    {
        if (!WindowLayoutCheck::waitUntilDrawn(&window))
            return ::testing::AssertionFailure() << "the window was not drawn";
        if (!TestSupport::pumpUntil([&] { return view->taskTable()->model()->rowCount() == rows; }))
            return ::testing::AssertionFailure()
                << view->taskTable()->model()->rowCount() << " rows, wanted " << rows;
        return ::testing::AssertionSuccess();
    }

    Helper helper;
    QZScheduleTaskManager manager;
    QWidget window;
    QZScheduleTaskView *view;
};
