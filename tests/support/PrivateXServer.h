#pragma once

// An X server of a test's own, so that no other test's windows, pointer, key presses or hot key
// grabs reach it (the shared displays of scripts/test are used by every test at once).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace TestSupport {

// Stops everything it started when it goes out of scope.
class PrivateXServer
{
public:
    struct Options
    {
        // Each entry: the arguments that follow `xrandr --setmonitor`, e.g.
        // { "LEFT", "1920/508x1080/286+0+0", "screen" }; set in order.
        std::vector<QStringList> monitors;
        // openbox, ready when start() answers (it owns _NET_SUPPORTING_WM_CHECK).
        bool windowManager = false;
        // A system tray (trayer at the bottom right), started after the window manager; a
        // client waits for it with QSystemTrayIcon::isSystemTrayAvailable().
        bool systemTray = false;
        // More Xvfb arguments, e.g. { "-extension", "MIT-SHM" }.
        QStringList serverArguments;
    };

    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;
    ~PrivateXServer();

    // Starts Xvfb with one screen of the given geometry ("1920x1080x24") on a free display.
    // A failure says what did not start and what it wrote.
    ::testing::AssertionResult start(const QString &geometry, const Options &options);
    ::testing::AssertionResult start(const QString &geometry) { return start(geometry, Options()); }

    // ":N" once started; empty before.
    QString display() const { return m_display; }

    // Terminates the window manager and the server, killing what does not end in time.
    void stop();
    // Kills the server at once, as a crash would: its clients see the connection lost.
    void kill();

    // Runs an X tool to its end (xrandr, xprop ...); its failure with its output.
    static ::testing::AssertionResult runTool(const QString &program, const QStringList &arguments);

private:
    ::testing::AssertionResult startWindowManager();
    ::testing::AssertionResult startSystemTray();
    std::string logTail(const QString &name) const;

    QTemporaryDir m_logs;
    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_systemTray;
    QString m_display;
};

// Set in a child started by runCurrentTestOnDisplay().
bool inPrivateDisplayChild();

// Runs the current test again in a child process of this program whose DISPLAY is the given
// one (for tests whose QApplication connected to DISPLAY before the test began); succeeds when
// the child's test passed. The child's output goes into the failure message.
::testing::AssertionResult runCurrentTestOnDisplay(
    const QString &display, std::chrono::milliseconds timeout = std::chrono::minutes(4));

} // namespace TestSupport
