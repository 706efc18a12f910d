#pragma once
// The settings window run modally over a parent window of the test's own, as the application
// runs it.
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "platform/X11WindowStack.h"
#include "settings/QZSettingsManager.h"
#include "tests/support/TestSupport.h"

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Shows the parent at the geometry, then runs the settings window over it; the steps run once
// the run has begun and end it. Answers the run's code.
inline int runSettingsWindowOver(
    const QRect &parentGeometry, const std::function<void(QZSubWindow *)> &steps)
{
    QWidget parent;
    parent.resize(parentGeometry.size());
    parent.move(parentGeometry.topLeft());
    parent.show();
    TestSupport::pumpUntil(
        [&] { return parent.windowHandle() && parent.windowHandle()->isExposed(); },
        std::chrono::seconds(10));
    QZSubWindow *window = QZSettingsManager::defaultManager().GetSettingsWindow();
    if (!window) {
        ADD_FAILURE() << "no settings window";
        return -1;
    }
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        steps(window);
    });
    const int code = QZDialogPresenter::runModalDialog(window, &parent);
    EXPECT_TRUE(ran);
    return code;
}

// The window is raised over its parent's mask 0.1 s after it shows: a click before lands on the
// mask. True once it is over every other window.
inline bool isRaisedOverAll(const QWidget *window)
{
    const QList<quintptr> order = X11WindowStack::stackingOrder();
    return !order.isEmpty() && order.constLast() == quintptr(window->winId());
}
