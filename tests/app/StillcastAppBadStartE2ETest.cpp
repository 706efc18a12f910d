// The real stillcast executable started with something missing, on an X server of the test's own
// with a window manager and no tray: an installed copy without its helper, a data folder that
// cannot be written, no sound server. Each time the window appears, what is missing is said
// once, a hot-key recording still gives a file where it can, and the quit ends with code 0.
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/XcbHandles.h"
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
#include <xcb/xtest.h>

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

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr));
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}

class Display
{
public:
    explicit Display(const QString &name)
    {
        m_connection.reset(xcb_connect(name.toLocal8Bit().constData(), nullptr));
        if (xcb_connection_has_error(m_connection.get())) {
            m_connection.reset();
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    }
    bool isOpen() const { return m_connection != nullptr; }
    xcb_connection_t *c() const { return m_connection.get(); }

    // The managed, viewable main window (role "main") of the process.
    std::optional<xcb_window_t> mainWindowOf(qint64 pid) const
    {
        const QByteArray list
            = property(c(), m_root, atom(c(), "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        std::vector<xcb_window_t> windows(size_t(list.size()) / sizeof(xcb_window_t));
        memcpy(windows.data(), list.constData(), windows.size() * sizeof(xcb_window_t));
        const xcb_atom_t pidAtom = atom(c(), "_NET_WM_PID");
        for (xcb_window_t w : windows) {
            const QByteArray pidData = property(c(), w, pidAtom, XCB_ATOM_CARDINAL);
            if (pidData.size() < 4 || *reinterpret_cast<const quint32 *>(pidData.constData()) != pid)
                continue;
            if (property(c(), w, atom(c(), "WM_WINDOW_ROLE"), XCB_ATOM_STRING) != "main")
                continue;
            XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                c(), xcb_get_window_attributes(c(), w), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                return w;
        }
        return std::nullopt;
    }

    // The process's viewable windows other than its main one, managed or not.
    std::vector<xcb_window_t> otherWindowsOf(qint64 pid, xcb_window_t mainWindow) const
    {
        std::vector<xcb_window_t> candidates;
        const QByteArray list
            = property(c(), m_root, atom(c(), "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        candidates.resize(size_t(list.size()) / sizeof(xcb_window_t));
        memcpy(candidates.data(), list.constData(), candidates.size() * sizeof(xcb_window_t));
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c(), xcb_query_tree(c(), m_root), nullptr));
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            candidates.insert(candidates.end(), children,
                children + xcb_query_tree_children_length(tree.get()));
        }
        std::vector<xcb_window_t> found;
        for (xcb_window_t w : candidates) {
            const QByteArray pidData = property(c(), w, atom(c(), "_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (w == mainWindow || pidData.size() < 4
                || *reinterpret_cast<const quint32 *>(pidData.constData()) != pid)
                continue;
            XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                c(), xcb_get_window_attributes(c(), w), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                && std::find(found.begin(), found.end(), w) == found.end())
                found.push_back(w);
        }
        return found;
    }

    QRect rootGeometry(xcb_window_t w) const
    {
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c(), xcb_get_geometry(c(), w), nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c(), xcb_translate_coordinates(c(), w, m_root, 0, 0), nullptr));
        if (!geometry || !at)
            return {};
        return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }

    void click(QPoint at) const
    {
        xcb_test_fake_input(c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()),
            int16_t(at.y()), 0);
        xcb_test_fake_input(c(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(c(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(c());
    }

    void closeWindow(xcb_window_t w) const
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = atom(c(), "WM_PROTOCOLS");
        event.data.data32[0] = atom(c(), "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(c());
    }

private:
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = 0;
};

// The processes whose executable is the given file.
std::vector<pid_t> processesRunning(const QString &executable)
{
    std::vector<pid_t> found;
    const QString target = QFileInfo(executable).canonicalFilePath();
    if (target.isEmpty())
        return found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toLongLong(&isPid));
        if (isPid
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == target)
            found.push_back(pid);
    }
    return found;
}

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
        for (const char *sub : { "home", "config", "data", "cache", "run", "out", "lock" })
            QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(base + QStringLiteral("/run"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_data = base + QStringLiteral("/data");
        m_outputFolder = base + QStringLiteral("/out");
        m_errorLog = base + QStringLiteral("/stderr.log");
        m_program = QStringLiteral(STILLCAST_PATH);
        m_helper = QFileInfo(m_program).absolutePath() + QStringLiteral("/CorvellHelper");

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true; // and no tray
        ASSERT_TRUE(m_server.start(QStringLiteral("1280x720x24"), options));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_server.display());
        m_env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_data);
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
        m_env.insert(QStringLiteral("XDG_VIDEOS_DIR"), m_outputFolder);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        // a returning user: the output folder, the close button quits, the guides seen
        DefaultsStore store(base + QStringLiteral("/config/Stillcast/defaults.cbor"),
            base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kFileSaveFolderPath, m_outputFolder);
        store.setValue(AppSettingsKeys::kCloseMainPanelToExitApp, true);
        store.setValue(QStringLiteral("userdefault.guide.1_3_4"), QStringLiteral("0"));
        store.setValue(AppSettingsKeys::kIsFirstRecord, false);
        ASSERT_TRUE(store.synchronize());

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
            { m_data + QStringLiteral("/Corvell/Corvell Helper/CorvellHelper"), m_helper }) {
            for (const pid_t pid : processesRunning(helper))
                ::kill(pid, SIGTERM);
        }
        if (HasFailure())
            std::cerr << "stillcast wrote:\n" << errorLog().toStdString() << '\n';
    }

    QString errorLog() const
    {
        QFile file(m_errorLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    int linesWith(const QString &text) const
    {
        int count = 0;
        for (const QString &line : errorLog().split(QLatin1Char('\n')))
            count += line.contains(text);
        return count;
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
    Display display(m_server.display());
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
        // the hot keys are registered shortly after the window shows; press until one is taken
        bool started = false;
        for (int attempt = 0; attempt < 20 && !started; ++attempt) {
            keyboard.chord({ XK_Super_L, XK_r });
            started = TestSupport::pumpUntil([&] { return !display.mainWindowOf(pid); }, 3s);
        }
        ASSERT_TRUE(started) << "Super+R did not start a recording";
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
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                const QStringList files
                    = QDir(m_outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
                if (files.isEmpty())
                    return false;
                media = decodeMedia(m_outputFolder + QLatin1Char('/') + files.first());
                return media.opened && media.hasVideo && media.durationSeconds > 0.5;
            },
            60s))
            << "the recording does not decode";
        EXPECT_FALSE(media.frames.empty());
        if (!c.withSound) {
            EXPECT_FALSE(media.hasAudio);
        }
    }

    if (c.soundDeviceSheet) {
        std::optional<QRect> sheet;
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                for (xcb_window_t w : display.otherWindowsOf(pid, *window)) {
                    const QRect area = display.rootGeometry(w);
                    if (area.width() == 440 && area.height() >= 150 && area.height() <= 200)
                        sheet = area;
                }
                return sheet.has_value();
            },
            30s))
            << "no sound-device sheet among " << [&] {
                   std::string all;
                   for (xcb_window_t w : display.otherWindowsOf(pid, *window)) {
                       const QRect a = display.rootGeometry(w);
                       all += std::to_string(a.x()) + "," + std::to_string(a.y()) + " "
                           + std::to_string(a.width()) + "x" + std::to_string(a.height()) + "; ";
                   }
                   return all;
               }();
        display.click(QPoint(sheet->right() - 104 + 42, sheet->bottom() - 46 + 15));
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                for (xcb_window_t w : display.otherWindowsOf(pid, *window)) {
                    if (display.rootGeometry(w) == *sheet)
                        return false;
                }
                return true;
            },
            30s))
            << "the sound-device sheet's Cancel did not end it";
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
