// The real stillcast executable on an X server of the test's own with a window manager (no other
// test's hot key grabs or windows there), the sound server and temporary XDG folders: its window,
// its helper, its hot keys, a recording decoded back, a second instance and the quit.
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/XcbHandles.h"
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

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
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

std::vector<xcb_window_t> windowList(xcb_connection_t *c, xcb_window_t root, const char *name)
{
    const QByteArray data = property(c, root, atom(c, name), XCB_ATOM_WINDOW);
    std::vector<xcb_window_t> windows(size_t(data.size()) / sizeof(xcb_window_t));
    memcpy(windows.data(), data.constData(), windows.size() * sizeof(xcb_window_t));
    return windows;
}

// The X display as the window manager sees it.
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
    xcb_window_t root() const { return m_root; }

    // The managed, viewable main window of the process (role "main"; the application's other
    // windows share its class and may show its name); none when there is none.
    std::optional<xcb_window_t> mainWindowOf(qint64 pid) const
    {
        const xcb_atom_t pidAtom = atom(c(), "_NET_WM_PID");
        const xcb_atom_t nameAtom = atom(c(), "_NET_WM_NAME");
        const xcb_atom_t utf8 = atom(c(), "UTF8_STRING");
        for (xcb_window_t w : windowList(c(), m_root, "_NET_CLIENT_LIST")) {
            const QByteArray pidData = property(c(), w, pidAtom, XCB_ATOM_CARDINAL);
            if (pidData.size() < 4 || *reinterpret_cast<const quint32 *>(pidData.constData()) != pid)
                continue;
            const QByteArray wmClass = property(c(), w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            if (!wmClass.toLower().contains("stillcast"))
                continue;
            if (property(c(), w, nameAtom, utf8) != "Stillcast")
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

    xcb_window_t activeWindow() const
    {
        const QByteArray data = property(c(), m_root, atom(c(), "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return data.size() >= 4 ? *reinterpret_cast<const xcb_window_t *>(data.constData()) : 0;
    }

    // The window's area on the root window.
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

    // One row of the screen as seen (24-bit TrueColor, BGRX).
    std::vector<Rgb> row(int x, int y, int width) const
    {
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(c(),
            xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x), int16_t(y),
                uint16_t(width), 1, ~0u),
            nullptr));
        std::vector<Rgb> pixels;
        if (!image)
            return pixels;
        const uint8_t *data = xcb_get_image_data(image.get());
        for (int i = 0; i < width; ++i)
            pixels.push_back({ data[i * 4 + 2], data[i * 4 + 1], data[i * 4] });
        return pixels;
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

    // A plain window of the test's own, mapped above the others.
    xcb_window_t mapOtherWindow() const
    {
        const xcb_window_t w = xcb_generate_id(c());
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, w, m_root, 100, 100, 400, 300, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c(), w);
        xcb_flush(c());
        return w;
    }

private:
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = 0;
};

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
    const QString target = QFileInfo(installedPath).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (!target.isEmpty() && exe == target)
            return pid;
    }
    return 0;
}

class StillcastApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString base = TestSupport::processFolder() + QStringLiteral("/app");
        for (const char *sub : { "home", "config", "data", "cache", "run", "out", "lock" })
            QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(base + QStringLiteral("/run"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        home = base + QStringLiteral("/home");
        config = base + QStringLiteral("/config");
        data = base + QStringLiteral("/data");
        outputFolder = base + QStringLiteral("/out");

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server.display());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        // a returning user's choices: the output folder, the close button quits, the
        // record-mode guide and the first recording's tip already seen
        DefaultsStore store(config + QStringLiteral("/Stillcast/defaults.cbor"),
            base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kFileSaveFolderPath, outputFolder);
        store.setValue(AppSettingsKeys::kCloseMainPanelToExitApp, true);
        store.setValue(QStringLiteral("userdefault.guide.1_3_4"), QStringLiteral("0"));
        store.setValue(AppSettingsKeys::kIsFirstRecord, false);
        ASSERT_TRUE(store.synchronize());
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

    QString helperPath() const
    {
        return data + QStringLiteral("/Corvell/Corvell Helper/CorvellHelper");
    }

    void launch(QProcess &process)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(STILLCAST_PATH), {});
    }

    // declared first: it outlives the processes on it
    TestSupport::PrivateXServer server;
    QString home, config, data, outputFolder;
    QProcessEnvironment env;
    QProcess app;
    QProcess second;
};

} // namespace

TEST_F(StillcastApp, StartsRecordsWithTheHotKeyAndQuits)
{
    const QString displayName = server.display();
    Display display(displayName);
    ASSERT_TRUE(display.isOpen()) << "cannot open " << displayName.toStdString();
    FakeKeyboard::Keyboard keyboard(displayName);
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();

    launch(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();

    // the main window appears, its title bar painted
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid)).has_value(); }, 60s))
        << "no main window";
    QRect frame;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            frame = display.rootGeometry(*window);
            const std::vector<Rgb> row = display.row(frame.x(), frame.y() + 6, frame.width());
            int bar = 0;
            for (const Rgb &p : row)
                bar += std::abs(p.r - 51) <= 3 && std::abs(p.g - 51) <= 3 && std::abs(p.b - 51) <= 3;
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
    bool started = false;
    for (int attempt = 0; attempt < 20 && !started; ++attempt) {
        keyboard.chord({ XK_Super_L, XK_r });
        started = TestSupport::pumpUntil([&] { return !display.mainWindowOf(pid); }, 3s);
    }
    ASSERT_TRUE(started) << "Super+R did not start a recording";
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
        [&] { return (window = display.mainWindowOf(pid)).has_value(); }, 60s))
        << "the main window did not come back after the stop";
    DecodedMedia media;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QStringList files = filesIn(outputFolder, QStringLiteral("*.mp4"));
            if (files.isEmpty())
                return false;
            media = decodeMedia(outputFolder + QLatin1Char('/') + files.last());
            return media.opened && media.hasVideo && media.durationSeconds > 0.5;
        },
        60s))
        << "the recording does not decode";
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
}
