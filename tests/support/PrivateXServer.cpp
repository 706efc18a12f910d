/*
 * Starts a separate Xvfb with optional monitors, openbox and trayer, and reruns a gtest case
 * against such a display. start() first learns the display number from Xvfb's output, because the
 * tools and clients that follow connect through m_display. Each step's failure ends start() at
 * once; what already runs stays up until stop(), kill() or the destructor. The helper processes
 * log into m_logs, from which failure messages quote the tail. The rerun is a child process of the
 * same program, told apart by an environment variable.
 */
#include "tests/support/PrivateXServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Generous: many tests start servers at once on a loaded machine.
constexpr int kStartMs = 20000;
constexpr int kStopMs = 5000;
constexpr const char *kChildVariable = "STILLCAST_TEST_PRIVATE_DISPLAY_CHILD";

// Asks the process to end, then forces it after kStopMs, so one process holds the caller for at
// most about twice that time. One that never started, or was ended before, is passed over, which
// lets stop() run again from the destructor.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopMs)) {
        process.kill();
        process.waitForFinished(kStopMs);
    }
}


xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks the server to create the atom when nobody has used the name yet, so the result is
    // usable even before the window manager sets the property. xcb replies are allocated with
    // malloc, hence free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr),
        &free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

std::vector<xcb_window_t> clientList(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t list)
{
    // The 0 after the connection leaves the property in place. The length 4096 counts 32-bit
    // units, so at most 4096 windows come back.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr),
        &free);
    // A property that does not exist yet answers with format 0, and counts as an empty list.
    if (!reply || reply->format != 32)
        return {};
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes and a window id takes 4: a length of 12 gives 3 windows.
    return std::vector<xcb_window_t>(
        windows, windows + xcb_get_property_value_length(reply.get()) / 4);
}

// openbox names itself on the root window before it handles map requests: a window mapped in
// between stays unmanaged for good. Ready means a probe window was managed and let go again.
bool windowManagerManagesWindows(const QString &display, int timeoutMs)
{
    const QByteArray name = display.toLatin1();
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object is disconnected either way.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(name.constData(), &screenNumber), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Walks to the screen the display name selects. For a name such as ":5" that is screen 0, and
    // the loop does not run.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t list = internAtom(connection.get(), "_NET_CLIENT_LIST");
    const xcb_window_t probe = xcb_generate_id(connection.get());
    // No attributes are set, so override-redirect stays off; with it on, the window manager would
    // not be asked to manage the probe.
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, 0, nullptr);
    xcb_map_window(connection.get(), probe);
    xcb_flush(connection.get());
    auto listed = [&] {
        const auto windows = clientList(connection.get(), root, list);
        return std::find(windows.begin(), windows.end(), probe) != windows.end();
    };
    QElapsedTimer timer;
    timer.start();
    bool managed = false;
    // The list is read before the clock is checked, so even a tiny timeout gets one look. The wait
    // for the probe to vanish below runs on the same timer: if it was listed after 300 ms of 1000,
    // about 700 remain.
    while (!(managed = listed()) && timer.elapsed() < timeoutMs)
        QThread::msleep(20);
    xcb_destroy_window(connection.get(), probe);
    xcb_flush(connection.get());
    // tests that count the managed windows must not see the probe
    while (managed && listed() && timer.elapsed() < timeoutMs)
        QThread::msleep(20);
    return managed;
}

} // namespace

namespace TestSupport {

// The members are destroyed only after this body, and m_logs last of them since it is declared
// first, so the log folder outlives the processes writing into it.
PrivateXServer::~PrivateXServer()
{
    stop();
}

::testing::AssertionResult PrivateXServer::start(const QString &geometry, const Options &options)
{
    if (!m_logs.isValid())
        return ::testing::AssertionFailure() << "no temporary folder for the X server's log";
    // -displayfd writes the number once the server accepts connections.
    QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"),
        QStringLiteral("-screen"), QStringLiteral("0"), geometry, QStringLiteral("-nolisten"),
        QStringLiteral("tcp"), QStringLiteral("-noreset") };
    arguments += options.serverArguments;
    // Only the error stream goes to a file; standard output stays a pipe because the display
    // number arrives there.
    m_server.setStandardErrorFile(m_logs.filePath(QStringLiteral("xvfb.log")));
    m_server.start(QStringLiteral("Xvfb"), arguments);
    if (!m_server.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "cannot start Xvfb (is the xvfb package installed?): "
            << m_server.errorString().toStdString();
    QByteArray number;
    // A read may bring only part of the number, so the pieces are collected up to the newline: "5"
    // then "7\n" gives ":57". Each wait has the full kStartMs, and fails as well when Xvfb exits
    // early.
    while (!number.contains('\n')) {
        if (!m_server.waitForReadyRead(kStartMs))
            return ::testing::AssertionFailure()
                << "Xvfb did not report its display: " << logTail(QStringLiteral("xvfb.log"));
        number += m_server.readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    for (const QStringList &monitor : options.monitors) {
        auto result = runTool(QStringLiteral("xrandr"),
            QStringList { QStringLiteral("-display"), m_display, QStringLiteral("--setmonitor") }
                + monitor);
        if (!result)
            return result;
    }
    if (options.windowManager)
        if (auto result = startWindowManager(); !result)
            return result;
    if (options.systemTray)
        return startSystemTray();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateXServer::startSystemTray()
{
    // DISPLAY is changed only in the copy handed to the child; this process keeps its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_systemTray.setProcessEnvironment(env);
    m_systemTray.setStandardOutputFile(QProcess::nullDevice());
    m_systemTray.setStandardErrorFile(m_logs.filePath(QStringLiteral("trayer.log")));
    m_systemTray.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
            QStringLiteral("32") });
    // Success means that the process runs, not that the tray is already on the display.
    if (!m_systemTray.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "cannot start trayer (is the trayer package installed?): "
            << m_systemTray.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateXServer::startWindowManager()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(m_logs.filePath(QStringLiteral("openbox.log")));
    // an empty configuration of its own: with none readable openbox shows an error window
    const QString config = m_logs.filePath(QStringLiteral("openbox.xml"));
    QFile configFile(config);
    if (configFile.open(QIODevice::WriteOnly))
        configFile.write("<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n");
    // Closing writes out the buffered text before openbox is started and reads it.
    configFile.close();
    // openbox runs its start-up command once it has taken the windows there are and goes on to
    // serve map requests; naming itself on the root window comes earlier than that
    const QString ready = m_logs.filePath(QStringLiteral("openbox.ready"));
    m_windowManager.start(QStringLiteral("openbox"),
        { QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config,
            QStringLiteral("--startup"), QStringLiteral("touch ") + ready });
    if (!m_windowManager.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "cannot start openbox (is the openbox package installed?): "
            << m_windowManager.errorString().toStdString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartMs) {
        if (m_windowManager.state() == QProcess::NotRunning)
            return ::testing::AssertionFailure() << "openbox ended on " << m_display.toStdString()
                                                 << ": " << logTail(QStringLiteral("openbox.log"));
        if (QFile::exists(ready)) {
            // The probe gets what is left of kStartMs, but at least a second: ready after 3000 ms
            // leaves 17000, ready after 19500 ms leaves 500, raised to 1000.
            if (windowManagerManagesWindows(
                    m_display, int(std::max<qint64>(kStartMs - timer.elapsed(), 1000))))
                return ::testing::AssertionSuccess();
            break;
        }
        QThread::msleep(50);
    }
    return ::testing::AssertionFailure() << "openbox did not take " << m_display.toStdString()
                                         << ": " << logTail(QStringLiteral("openbox.log"));
}

// The clients end before the server, so they can shut down while their display still exists.
// m_display keeps its value.
void PrivateXServer::stop()
{
    endProcess(m_systemTray);
    endProcess(m_windowManager);
    endProcess(m_server);
}

// The server goes first, the reverse of stop(), so that its clients lose a live connection.
void PrivateXServer::kill()
{
    for (QProcess *process : { &m_server, &m_windowManager, &m_systemTray }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished(kStopMs);
    }
}

std::string PrivateXServer::logTail(const QString &name) const
{
    // Returns at most the last 2000 bytes, where the reason for a failure usually stands; a
    // shorter log comes back whole.
    QFile log(m_logs.filePath(name));
    if (!log.open(QIODevice::ReadOnly))
        return "(no log)";
    const QByteArray text = log.readAll();
    return text.right(2000).toStdString();
}

::testing::AssertionResult PrivateXServer::runTool(
    const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // The wait also fails when the program could not be started, so this one check covers a
    // missing tool, a timeout, a crash and a nonzero exit code.
    if (!tool.waitForFinished(kStartMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return ::testing::AssertionFailure()
            << program.toStdString() << " " << arguments.join(' ').toStdString()
            << " failed: " << tool.errorString().toStdString() << " "
            << tool.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// Only the variable's presence counts, not its value. A test that calls runCurrentTestOnDisplay()
// has to ask this first and run its real body in the child; otherwise each child would start
// another.
bool inPrivateDisplayChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

::testing::AssertionResult runCurrentTestOnDisplay(
    const QString &display, std::chrono::milliseconds timeout)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return ::testing::AssertionFailure() << "no test is running";
    // Suite "Tray" and test "Shows" give --gtest_filter=Tray.Shows, so the child runs just that
    // test.
    const QString filter
        = QStringLiteral("--gtest_filter=%1.%2")
              .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Both streams come back in one text, so a failure message shows errors beside the test's
    // output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { filter });
    if (!child.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "the child did not start: " << child.errorString().toStdString();
    if (!child.waitForFinished(int(timeout.count()))) {
        child.kill();
        child.waitForFinished(kStopMs);
        return ::testing::AssertionFailure() << "the child did not end:\n"
                                             << child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    // The exit code alone is not enough: gtest also exits with 0 when the filter matches nothing
    // or the test skips itself, and then reports 0 tests passed.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || !output.contains("[  PASSED  ] 1 test"))
        return ::testing::AssertionFailure()
            << "the test failed on " << display.toStdString() << ":\n"
            << output.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
