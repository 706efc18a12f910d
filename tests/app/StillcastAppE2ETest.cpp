// The real stillcast executable on an X server of the test's own with a window manager (no other
// test's hot key grabs or windows there), the sound server and temporary XDG folders: its window,
// its helper, its hot keys, a recording decoded back, a second instance and the quit.
#include "tests/app/AppProcessSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <optional>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;

// The window's title tells the main window from the application's others.
const QByteArray kTitle = QByteArrayLiteral("Stillcast");

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({ pattern }, QDir::Files, QDir::Name);
}

bool processRunning(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The process running the installed helper, or 0.
qint64 helperProcess(const QString &installedPath)
{
    const std::vector<pid_t> running = processesRunning(installedPath);
    return running.empty() ? 0 : running.front();
}

// The file list's rows the screen shows in the area: bands one row high (36) of the list's
// stripe colours or its selection colour, with text on them. Read back from the X server.
int listRowsShown(const AppDisplay &display, const QRect &area)
{
    const Rgb looks[] = { { 54, 54, 54 }, { 51, 51, 51 }, { 52, 67, 70 } };
    int rows = 0, bandStart = area.top(), band = -1;
    bool bandHasText = false;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        int look = -1;
        bool text = false;
        if (y <= area.bottom()) {
            const std::vector<Rgb> line = display.row(area.left(), y, area.width());
            int counts[std::size(looks)] = {};
            for (const Rgb &p : line) {
                for (size_t i = 0; i < std::size(looks); ++i)
                    counts[i] += p.r == looks[i].r && p.g == looks[i].g && p.b == looks[i].b;
                text = text || std::max({ p.r, p.g, p.b }) > 120;
            }
            for (size_t i = 0; i < std::size(looks); ++i)
                if (counts[i] > int(line.size()) / 2)
                    look = int(i);
        }
        if (look != band) {
            const int height = y - bandStart;
            rows += band >= 0 && bandHasText && height >= 33 && height <= 39;
            band = look;
            bandStart = y;
            bandHasText = false;
        }
        bandHasText = bandHasText || text;
    }
    return rows;
}

class StillcastApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString base = TestSupport::processFolder() + QStringLiteral("/app");
        makeAppFolders(base);
        data = base + QStringLiteral("/data");
        outputFolder = base + QStringLiteral("/out");

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        env = appEnvironment(base, server.display());
        ASSERT_TRUE(storeReturningUser(base, outputFolder));
    }

    void TearDown() override
    {
        for (QProcess *p : { &second, &app }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        if (const qint64 helper = helperProcess(helperPath()))
            ::kill(pid_t(helper), SIGTERM);
    }

    QString helperPath() const { return installedHelperPath(data); }

    void launch(QProcess &process)
    {
        process.setProcessEnvironment(env);
        // standard error is read back (and shown when a test fails)
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(STILLCAST_PATH), {});
    }

    // declared first: it outlives the processes on it
    TestSupport::PrivateXServer server;
    QString data, outputFolder;
    QProcessEnvironment env;
    QProcess app;
    QProcess second;
};

} // namespace

TEST_F(StillcastApp, StartsRecordsWithTheHotKeyAndQuits)
{
    const QString displayName = server.display();
    AppDisplay display(displayName);
    ASSERT_TRUE(display.isOpen()) << "cannot open " << displayName.toStdString();
    FakeKeyboard::Keyboard keyboard(displayName);
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();

    launch(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();

    // the main window appears, its title bar painted
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid, kTitle)).has_value(); }, 60s))
        << "no main window";
    QRect frame;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            frame = display.rootGeometry(*window);
            const std::vector<Rgb> row = display.row(frame.x(), frame.y() + 6, frame.width());
            int bar = 0;
            for (const Rgb &p : row)
                bar += std::abs(p.r - 51) <= 3 && std::abs(p.g - 51) <= 3
                    && std::abs(p.b - 51) <= 3;
            return !row.empty() && bar > int(row.size()) / 2;
        },
        30s))
        << "the title bar's colour (51, 51, 51) is not on screen";

    // the helper is installed and runs
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return helperProcess(helperPath()) != 0; }, 30s))
        << "the helper does not run from " << helperPath().toStdString();
    EXPECT_TRUE(QFileInfo(helperPath()).isExecutable());

    // Super+R starts a screen recording: the window leaves, a file grows in the output folder.
    // The hot keys are registered shortly after the window shows; press until one is taken.
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
        << "Super+R did not start a recording";
    QString recording;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QStringList files = filesIn(outputFolder, QStringLiteral("*.mp4"));
            if (files.isEmpty())
                return false;
            recording = outputFolder + QLatin1Char('/') + files.first();
            return QFileInfo(recording).size() > 50 * 1024;
        },
        60s))
        << "no recording grows in " << outputFolder.toStdString();

    // a second Super+R stops it: the window comes back and the file decodes
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid, kTitle)).has_value(); }, 60s))
        << "the main window did not come back after the stop";
    DecodedMedia media;
    ASSERT_TRUE(waitForDecodedRecording(outputFolder, media)) << "the recording does not decode";
    EXPECT_GT(media.width, 0);
    EXPECT_FALSE(media.frames.empty());

    // a second instance brings the first one's window forward and exits
    display.mapOtherWindow();
    TestSupport::pumpUntil([&] { return display.activeWindow() != *window; }, 10s);
    launch(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(processRunning(pid)) << "the first instance is gone";
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return display.activeWindow() == *window; }, 20s))
        << "the first window did not come forward";

    // the close button quits (the setting says so): exit code 0, the helper left running
    display.closeWindow(*window);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return app.state() == QProcess::NotRunning; }, 60s))
        << "the application did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_NE(helperProcess(helperPath()), 0) << "the helper should outlive the application";

    // a start, a run and a stop leave no noise: no image looked up that the code draws itself,
    // no encoder statistics
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    for (const char *noise : { "[QZImage::named]", "x264 [info]", "libx264 @" }) {
        SCOPED_TRACE(noise);
        EXPECT_FALSE(errors.contains(QLatin1String(noise))) << errors.toStdString();
    }
}

TEST_F(StillcastApp, FirstStartRecordsWithTheHotKeyWhileTheGuideIsUp)
{
    // a new user: nothing stored, so the first-use guide comes up over the main window
    const QString base = TestSupport::processFolder() + QStringLiteral("/app");
    ASSERT_TRUE(QFile::remove(base + QStringLiteral("/config/Stillcast/defaults.cbor")));
    const QString home = base + QStringLiteral("/home");
    const QString displayName = server.display();
    AppDisplay display(displayName);
    ASSERT_TRUE(display.isOpen()) << "cannot open " << displayName.toStdString();
    FakeKeyboard::Keyboard keyboard(displayName);
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();

    launch(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid, kTitle)).has_value(); }, 60s))
        << "no main window";
    // the guide: a window of the application's own over its main window
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QRect main = display.rootGeometry(*window);
            for (xcb_window_t other : display.otherWindowsOf(pid, *window))
                if (display.rootGeometry(other).intersects(main))
                    return true;
            return false;
        },
        60s))
        << "the first-use guide did not come up";

    // Super+R ends the guide and starts a screen recording into the default folder
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
        << "Super+R did not start a recording while the guide was up";
    const auto recordings = [&] {
        QStringList found;
        QDirIterator it(
            home, { QStringLiteral("*.mp4") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    QString recording;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QStringList files = recordings();
            if (files.isEmpty())
                return false;
            recording = files.first();
            return QFileInfo(recording).size() > 50 * 1024;
        },
        60s))
        << "no recording grows under " << home.toStdString();

    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return display.mainWindowOf(pid, kTitle).has_value(); }, 60s))
        << "the main window did not come back after the stop";
    DecodedMedia media;
    ASSERT_TRUE(waitForDecodedRecording(QFileInfo(recording).absolutePath(), media))
        << "the recording does not decode";
    EXPECT_FALSE(media.frames.empty());
}

TEST_F(StillcastApp, ThreeRecordingsShowThreeRowsInTheFileList)
{
    const QString displayName = server.display();
    AppDisplay display(displayName);
    ASSERT_TRUE(display.isOpen()) << "cannot open " << displayName.toStdString();
    FakeKeyboard::Keyboard keyboard(displayName);
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
    // a returning user with nothing recorded yet (the other tests' runs are listed in theirs)
    const QString base = TestSupport::processFolder() + QStringLiteral("/app");
    const QString folder = base + QStringLiteral("/three");
    ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
    QFile::remove(base + QStringLiteral("/config/Stillcast/defaults.cbor"));
    ASSERT_TRUE(storeReturningUser(base, folder));

    launch(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid, kTitle)).has_value(); }, 60s))
        << "no main window";
    const int closedHeight = display.rootGeometry(*window).height();

    // the runs' own files, named by the time they began (a mix of the microphone's sound
    // leaves files of other names beside them for a while)
    const QRegularExpression runName(QStringLiteral("^\\d{8}_\\d{6}\\.mp4$"));
    const auto runFiles = [&] { return filesIn(folder, QStringLiteral("*.mp4")).filter(runName); };
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const QStringList before = runFiles();
        // the first press may come before the hot keys are registered; then they are
        if (run == 1) {
            ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid));
        } else {
            keyboard.chord({ XK_Super_L, XK_r });
            ASSERT_TRUE(
                TestSupport::pumpUntil([&] { return !display.mainWindowOf(pid); }, 30s))
                << "Super+R did not start run " << run << "\n"
                << QString::fromUtf8(app.readAllStandardError()).right(3000).toStdString();
        }
        // the run's file grows once the countdown is over (a press during it starts nothing)
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                for (const QString &name : runFiles())
                    if (!before.contains(name)
                        && QFileInfo(folder + QLatin1Char('/') + name).size() > 50 * 1024)
                        return true;
                return false;
            },
            60s))
            << "no new recording grows in " << folder.toStdString();
        keyboard.chord({ XK_Super_L, XK_r });
        // back with its list open, as a person sees it before pressing again
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                window = display.mainWindowOf(pid, kTitle);
                return window && display.rootGeometry(*window).height() > closedHeight;
            },
            60s))
            << "the main window did not come back with its list after run " << run << "\n"
            << QString::fromUtf8(app.readAllStandardError()).right(3000).toStdString();
    }

    // the window opens its list after the run: three rows below the panel, each drawn
    int rows = 0;
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] {
            window = display.mainWindowOf(pid, kTitle);
            if (!window)
                return false;
            const QRect frame = display.rootGeometry(*window);
            if (frame.height() <= closedHeight)
                return false;
            rows = listRowsShown(display, frame.adjusted(0, closedHeight, 0, 0));
            return rows == 3;
        },
        30s))
        << "rows shown: " << rows;
    EXPECT_EQ(runFiles().size(), 3) << runFiles().join(QLatin1Char(' ')).toStdString();
}
