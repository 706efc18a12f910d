// The real stillcast executable started with something missing, on an X server of the test's own
// with a window manager and no tray: an installed copy without its helper, a data folder that
// cannot be written, no sound server. Each time the window appears, what is missing is said
// once, a hot-key recording still gives a file where it can, and the quit ends with code 0.
#include "tests/app/AppProcessSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kBuildDir = QStringLiteral(STILLCAST_TEST_BUILD_DIR);

using namespace AppProcessSupport;

// `cmake --install` of the build folder, under its lock so that nothing is half linked.
::testing::AssertionResult installInto(const QString &prefix)
{
    const int lockFd = ::open(QFile::encodeName(kBuildDir + QStringLiteral("/.build.lock")),
        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0)
        return ::testing::AssertionFailure() << "cannot take the build folder's lock";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(STILLCAST_TEST_CMAKE_COMMAND),
        { QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix });
    const bool finished = install.waitForFinished(120000);
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    if (!finished || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return ::testing::AssertionFailure()
            << "cmake --install failed: " << install.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

enum class Missing { Helper, DataFolder, SoundServer };

struct BadStart
{
    const char *name;
    Missing missing;
    // What the log says once about what is missing, and what would say it again (none: nothing
    // else would).
    const char *saidOnce;
    const char *saidAgain;
    // Whether a hot-key recording gives a file; and whether it carries sound.
    bool records;
    bool withSound;
    // The sound-device sheet (440 wide, its content 150 high at the bottom above any header,
    // Cancel 104 from the right and 46 from the bottom) is up and holds the window's close back
    // until it is cancelled.
    bool soundDeviceSheet;
};

std::ostream &operator<<(std::ostream &out, const BadStart &c) { return out << c.name; }

const BadStart kBadStarts[] = {
    { "NoHelperBesideTheApplication", Missing::Helper, "no helper beside the application",
        "launching the helper failed", true, true, false },
    { "DataFolderIsAFile", Missing::DataFolder, "the folder 'Corvell' could not be made",
        nullptr, true, true, false },
    { "NoSoundServer", Missing::SoundServer, "未检测到虚拟声卡", "开启录制失败", true, false, true },
};

class StillcastAppBadStart : public ::testing::TestWithParam<BadStart>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString base = m_folder.path();
        makeAppFolders(base);
        m_data = base + QStringLiteral("/data");
        m_outputFolder = base + QStringLiteral("/out");
        m_errorLog = base + QStringLiteral("/stderr.log");
        m_program = QStringLiteral(STILLCAST_PATH);
        m_helper = QFileInfo(m_program).absolutePath() + QStringLiteral("/CorvellHelper");

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true; // and no tray
        ASSERT_TRUE(m_server.start(QStringLiteral("1280x720x24"), options));
        m_env = appEnvironment(base, m_server.display());
        m_env.insert(QStringLiteral("XDG_VIDEOS_DIR"), m_outputFolder);
        ASSERT_TRUE(storeReturningUser(base, m_outputFolder));

        switch (GetParam().missing) {
        case Missing::Helper: {
            const QString prefix = base + QStringLiteral("/prefix");
            ASSERT_TRUE(installInto(prefix));
            m_program = prefix + QStringLiteral("/bin/stillcast");
            m_helper = prefix + QStringLiteral("/bin/CorvellHelper");
            ASSERT_TRUE(QFile::remove(m_helper));
            break;
        }
        case Missing::DataFolder:
            // a file where the folder should be: no one, not even root, makes folders in it
            ASSERT_TRUE(QDir(m_data).removeRecursively());
            {
                QFile file(m_data);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            break;
        case Missing::SoundServer:
            m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
            break;
        }
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
        // the helper outlives the application; the one it started goes with the test
        for (const QString &helper :
            { installedHelperPath(m_data), m_helper }) {
            for (const pid_t pid : processesRunning(helper))
                ::kill(pid, SIGTERM);
        }
        if (HasFailure())
            std::cerr << "stillcast wrote:\n" << errorLog().toStdString() << '\n';
    }

    QString errorLog() const { return fileText(m_errorLog); }

    int linesWith(const QString &text) const
    {
        return AppProcessSupport::linesWith(errorLog(), text);
    }

    QTemporaryDir m_folder { TestSupport::processFolder() + QStringLiteral("/badstart-XXXXXX") };
    // declared before the process: it outlives it
    TestSupport::PrivateXServer m_server;
    QString m_data, m_outputFolder, m_errorLog, m_program, m_helper;
    QProcessEnvironment m_env;
    QProcess m_app;
};

} // namespace

TEST_P(StillcastAppBadStart, StartsSaysWhatIsMissingOnceRecordsAndQuits)
{
    const BadStart &c = GetParam();
    AppDisplay display(m_server.display());
    ASSERT_TRUE(display.isOpen());
    FakeKeyboard::Keyboard keyboard(m_server.display());
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();

    m_app.setProcessEnvironment(m_env);
    m_app.setStandardOutputFile(QProcess::nullDevice());
    m_app.setStandardErrorFile(m_errorLog);
    m_app.start(m_program, {});
    ASSERT_TRUE(m_app.waitForStarted(10000)) << m_app.errorString().toStdString();
    const qint64 pid = m_app.processId();

    std::optional<xcb_window_t> window;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid)).has_value(); }, 60s))
        << "no main window";

    // what is missing is said, and the missing tray too
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return linesWith(QString::fromUtf8(c.saidOnce)) > 0; }, 30s))
        << "not said: " << c.saidOnce;
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return linesWith(QStringLiteral("has no system tray")) > 0; }, 10s));

    if (c.records) {
        ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
            << "Super+R did not start a recording";
        // the run has begun and its file is there (one without sound may stay small until its
        // end); it runs a little before the stop
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                return linesWith(QString::fromUtf8("成功开启录制")) > 0
                    && !QDir(m_outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files)
                            .isEmpty();
            },
            60s))
            << "no recording began in " << m_outputFolder.toStdString();
        TestSupport::pumpUntil([] { return false; }, 3s);
        keyboard.chord({ XK_Super_L, XK_r });
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return (window = display.mainWindowOf(pid)).has_value(); }, 60s))
            << "the main window did not come back after the stop";
        DecodedMedia media;
        ASSERT_TRUE(waitForDecodedRecording(m_outputFolder, media))
            << "the recording does not decode";
        EXPECT_FALSE(media.frames.empty());
        if (!c.withSound) {
            EXPECT_FALSE(media.hasAudio);
        }
    }

    if (c.soundDeviceSheet) {
        // The sheet hangs from the main window's top, centred, and follows it when the window is
        // placed again after the run: it is clicked once it sits where it hangs from the window
        // as it is now, and it is gone when its own window is.
        const auto sheetWindow = [&]() -> std::optional<xcb_window_t> {
            for (xcb_window_t w : display.otherWindowsOf(pid, *window)) {
                const QRect area = display.rootGeometry(w);
                if (area.width() == 440 && area.height() >= 150 && area.height() <= 200)
                    return w;
            }
            return std::nullopt;
        };
        const auto hangsFromTheWindow = [&](const QRect &area) {
            // after the run the window opens its file list and is centred again, taking the
            // sheet with it; it says when the list is open and the window in its place
            if (linesWith(QStringLiteral("the file list is open")) == 0)
                return false;
            const QRect main = display.rootGeometry(*window);
            return area.x() == main.x() + (main.width() - area.width()) / 2
                && area.y() == main.y() + 28;
        };
        std::optional<xcb_window_t> sheet;
        QRect area;
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                sheet = sheetWindow();
                if (!sheet)
                    return false;
                area = display.rootGeometry(*sheet);
                return hangsFromTheWindow(area);
            },
            30s))
            << "no sound-device sheet hanging from the main window at "
            << display.rootGeometry(*window).x() << "," << display.rootGeometry(*window).y()
            << "; sheet at " << area.x() << "," << area.y();
        display.click(QPoint(area.right() - 104 + 42, area.bottom() - 46 + 15));
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                const auto shown = display.otherWindowsOf(pid, *window);
                return std::find(shown.begin(), shown.end(), *sheet) == shown.end();
            },
            30s))
            << "the sound-device sheet's Cancel did not end it; it is at "
            << display.rootGeometry(*sheet).x() << "," << display.rootGeometry(*sheet).y()
            << ", clicked for " << area.x() << "," << area.y();
    }

    display.closeWindow(*window);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return m_app.state() == QProcess::NotRunning; }, 60s))
        << "the application did not quit";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);

    // said once over the whole run, the recording included
    EXPECT_EQ(linesWith(QString::fromUtf8(c.saidOnce)), 1);
    if (c.saidAgain) {
        EXPECT_EQ(linesWith(QString::fromUtf8(c.saidAgain)), 0) << c.saidAgain;
    }
    EXPECT_EQ(linesWith(QStringLiteral("has no system tray")), 1);
    for (const char *alarming : { "Segmentation", "Aborted", "terminate called", "QObject::",
             "QThread: Destroyed", "ASSERT" })
        EXPECT_EQ(linesWith(QLatin1String(alarming)), 0) << alarming;
}

INSTANTIATE_TEST_SUITE_P(Cases, StillcastAppBadStart, ::testing::ValuesIn(kBadStarts),
    [](const ::testing::TestParamInfo<BadStart> &info) { return std::string(info.param.name); });
