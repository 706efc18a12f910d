#pragma once

// What the tests that launch the real stillcast executable share: the X display as the window
// manager sees it, the folders and environment of a returning user, the helper's processes and
// the hot-key recording.

#include "tests/capture/DecodedMedia.h"

#include <QByteArray>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <optional>
#include <sys/types.h>
#include <vector>

#include "platform/XcbHandles.h"

namespace FakeKeyboard {
class Keyboard;
}

namespace AppProcessSupport {

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name);
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type);
// A window-list property of the window (_NET_CLIENT_LIST and the like).
std::vector<xcb_window_t> windowList(xcb_connection_t *c, xcb_window_t window, const char *name);

class AppDisplay
{
public:
    explicit AppDisplay(const QString &name);
    bool isOpen() const { return m_connection != nullptr; }
    xcb_connection_t *c() const { return m_connection.get(); }
    xcb_window_t root() const { return m_root; }

    // The managed, viewable main window (role "main") of the process; none when there is none.
    // With a title, its class must also name stillcast and its title be that one (the
    // application's other windows share its class and may show its name).
    std::optional<xcb_window_t> mainWindowOf(qint64 pid, const QByteArray &title = {}) const;
    // The process's viewable windows other than its main one, managed or not.
    std::vector<xcb_window_t> otherWindowsOf(qint64 pid, xcb_window_t mainWindow) const;
    xcb_window_t activeWindow() const;
    // The window's area on the root window.
    QRect rootGeometry(xcb_window_t w) const;
    // One row of the screen as seen (24-bit TrueColor, BGRX).
    std::vector<Rgb> row(int x, int y, int width) const;
    void click(QPoint at) const;
    void closeWindow(xcb_window_t w) const;
    // A plain window of the test's own, mapped above the others.
    xcb_window_t mapOtherWindow() const;

private:
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = 0;
};

// The processes whose executable is the given file.
std::vector<pid_t> processesRunning(const QString &executable);
// The whole of a text file (a process's log), empty when it cannot be read.
QString fileText(const QString &path);
// How many of the text's lines hold the piece.
int linesWith(const QString &text, const QString &piece);

// Where the application installs its helper under the data folder.
QString installedHelperPath(const QString &dataFolder);

// home, config, data, cache, run, out and lock under the base folder, run private.
void makeAppFolders(const QString &base);
// The environment pointing HOME and the XDG folders into the base folder's, on the display.
QProcessEnvironment appEnvironment(const QString &base, const QString &display);
// A returning user's choices: the output folder, the close button quits, the record-mode guide
// and the first recording's tip already seen. False when they could not be stored.
bool storeReturningUser(const QString &base, const QString &outputFolder);

// Super+R until the main window leaves: the hot keys are registered shortly after the window
// shows, so press until one is taken.
bool startRecordingWithHotKey(
    FakeKeyboard::Keyboard &keyboard, const AppDisplay &display, qint64 pid);
// Waits for the folder's last recording (by name) to be finished and decode with video of more than
// half a second.
bool waitForDecodedRecording(const QString &folder, DecodedMedia &media);

} // namespace AppProcessSupport
