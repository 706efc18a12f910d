#pragma once

// What a person sees of the application's windows on a test's X server: the layout faults of
// every visible window (a control outside its window, two sibling controls over each other, a
// text larger than its control), presses with XTest at the centre of where a control is drawn,
// the windows that a press opened, and screenshots for scripts/gallery.

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

class QPoint;
class QWidget;

namespace WindowLayoutCheck {

// One line per fault of the visible top-level windows, each naming the window and the control.
std::vector<std::string> layoutFaults();
// The faults of one window, shown or not.
std::vector<std::string> layoutFaultsOf(const QWidget *window);
// The faults of a shown window once the window manager has applied its last resize (a grown
// window's new size reaches it a little later); what is left after a few seconds.
std::vector<std::string> settledLayoutFaultsOf(const QWidget *window);
// The lines joined, each on a line of its own; empty for none.
std::string joined(const std::vector<std::string> &lines);

// What a click waits for before it returns: the press and the release at the widget (a release
// whose handler runs a modal loop runs it inside the wait), or the press only, for a control
// that a press takes away.
enum class ClickTaken { PressAndRelease, Press };
// A press and release of the left button at the centre of where the widget is drawn, once its
// layout is applied; returns once the application has received them at the widget, and fails
// naming where they went otherwise.
::testing::AssertionResult clickWithXTest(
    const QWidget *widget, ClickTaken taken = ClickTaken::PressAndRelease);
// A press and release of the button (1 left, 3 right) at a point of the screen.
::testing::AssertionResult clickAtWithXTest(const QPoint &global, int button = 1);
// Waits until the X server's input focus is on the window whose control has Qt's focus.
::testing::AssertionResult waitForKeyboardFocus();
// Types the text into the control with the keyboard focus, once its window has the X server's
// input focus; returns once every character has reached the control.
::testing::AssertionResult typeWithXTest(const QString &text);
// Presses the keys ("ctrl+a", "Return") at the focused window.
::testing::AssertionResult keyWithXTest(const QString &keys);

std::set<QWidget *> visibleWindows();
// The first window shown and exposed since the set was taken; nullptr when none came in time.
QWidget *waitForNewWindow(const std::set<QWidget *> &before,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Hides the windows shown since the set was taken.
void closeWindowsSince(const std::set<QWidget *> &before);

// Waits until the window is exposed and its layout has been applied.
::testing::AssertionResult waitUntilDrawn(QWidget *window);

// With STILLCAST_GALLERY_DIR set, the whole screen as "<language>-<state>.png" there.
void saveShot(const QString &language, const QString &state);

} // namespace WindowLayoutCheck
