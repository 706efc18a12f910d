/*
 * Lets tests run the application as a separate process and observe it from outside, through the X
 * server, /proc and the files it writes. A test lays out folders under one base, may store
 * settings there, and starts the process with an environment pointing at the same base. AppDisplay
 * then finds that process's windows by pid and sends them input. The folders must come first,
 * because the stored settings and the environment both refer to them. Most waiting is done by
 * polling, since the process reports nothing back.
 */
#include "tests/app/AppProcessSupport.h"

#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;

namespace AppProcessSupport {

// The 0 asks the server to create a missing atom, so an unused name still gives a valid one;
// XCB_ATOM_NONE means the request itself failed.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Empty stands for a missing property, another type, a vanished window or a failed request alike.
// The length counts 32-bit units, so at most 65536 * 4 = 262144 bytes are read.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr));
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}

std::vector<xcb_window_t> windowList(xcb_connection_t *c, xcb_window_t window, const char *name)
{
    const QByteArray data = property(c, window, atom(c, name), XCB_ATOM_WINDOW);
    // Ids are 4 bytes each, so 12 bytes give 3 windows; a trailing partial id is dropped by the
    // division.
    std::vector<xcb_window_t> windows(size_t(data.size()) / sizeof(xcb_window_t));
    memcpy(windows.data(), data.constData(), windows.size() * sizeof(xcb_window_t));
    return windows;
}

namespace {

// The pid is a property that the client sets on its own window; a window without it belongs to
// nobody here.
bool ownedBy(xcb_connection_t *c, xcb_window_t w, qint64 pid)
{
    const QByteArray pidData = property(c, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pidData.size() >= 4 && *reinterpret_cast<const quint32 *>(pidData.constData()) == pid;
}

// Viewable means that the window and all its ancestors are mapped. A window destroyed since it was
// listed gives no reply and counts as not viewable.
bool viewable(xcb_connection_t *c, xcb_window_t w)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

AppDisplay::AppDisplay(const QString &name)
{
    m_connection.reset(xcb_connect(name.toLocal8Bit().constData(), nullptr));
    // xcb_connect returns an object even when it fails, so the error has to be asked for; dropping
    // the connection then leaves m_connection empty.
    if (xcb_connection_has_error(m_connection.get())) {
        m_connection.reset();
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
}

// The role "main" tells the main window from the process's other ones. Class and name are compared
// only when a title is given. A hidden main window gives nullopt, just like a missing one, and
// startRecordingWithHotKey depends on that.
std::optional<xcb_window_t> AppDisplay::mainWindowOf(qint64 pid, const QByteArray &title) const
{
    const xcb_atom_t roleAtom = atom(c(), "WM_WINDOW_ROLE");
    for (xcb_window_t w : windowList(c(), m_root, "_NET_CLIENT_LIST")) {
        if (!ownedBy(c(), w, pid))
            continue;
        if (!title.isEmpty()) {
            // WM_CLASS holds two zero-terminated strings in one value, so it is searched rather
            // than compared.
            const QByteArray wmClass = property(c(), w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            if (!wmClass.toLower().contains("stillcast"))
                continue;
            if (property(c(), w, atom(c(), "_NET_WM_NAME"), atom(c(), "UTF8_STRING")) != title)
                continue;
        }
        if (property(c(), w, roleAtom, XCB_ATOM_STRING) != "main")
            continue;
        if (viewable(c(), w))
            return w;
    }
    return std::nullopt;
}

std::vector<xcb_window_t> AppDisplay::otherWindowsOf(qint64 pid, xcb_window_t mainWindow) const
{
    std::vector<xcb_window_t> candidates = windowList(c(), m_root, "_NET_CLIENT_LIST");
    // Popups that bypass the window manager are missing from the client list but are direct
    // children of the root. Managed windows may sit inside a frame, where only the client list
    // finds them. Both sources are needed, and a window present in both is kept once.
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c(), xcb_query_tree(c(), m_root), nullptr));
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        candidates.insert(
            candidates.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_window_t> found;
    for (xcb_window_t w : candidates) {
        if (w == mainWindow || !ownedBy(c(), w, pid))
            continue;
        if (viewable(c(), w) && std::find(found.begin(), found.end(), w) == found.end())
            found.push_back(w);
    }
    return found;
}

xcb_window_t AppDisplay::activeWindow() const
{
    const QByteArray data = property(c(), m_root, atom(c(), "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return data.size() >= 4 ? *reinterpret_cast<const xcb_window_t *>(data.constData()) : 0;
}

QRect AppDisplay::rootGeometry(xcb_window_t w) const
{
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c(), xcb_get_geometry(c(), w), nullptr));
    // A window's own x and y are relative to its parent, which may be a window manager's frame, so
    // its corner is translated to root coordinates.
    XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c(), xcb_translate_coordinates(c(), w, m_root, 0, 0), nullptr));
    if (!geometry || !at)
        return {};
    return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
}

// Reads one line of the screen as it is shown. The caller must keep the line within the root
// window, or the server refuses and the result is empty.
std::vector<Rgb> AppDisplay::row(int x, int y, int width) const
{
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(c(),
        xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x), int16_t(y),
            uint16_t(width), 1, ~0u),
        nullptr));
    std::vector<Rgb> pixels;
    if (!image)
        return pixels;
    const uint8_t *data = xcb_get_image_data(image.get());
    // Assumes 4 bytes per pixel in the order blue, green, red, unused: pixel 2 takes red from byte
    // 10, green from 9 and blue from 8.
    for (int i = 0; i < width; ++i)
        pixels.push_back({ data[i * 4 + 2], data[i * 4 + 1], data[i * 4] });
    return pixels;
}

void AppDisplay::click(QPoint at) const
{
    // The pointer is moved first because button events happen wherever it is; the 0 after the
    // event type makes the coordinates absolute.
    xcb_test_fake_input(
        c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(c(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_test_fake_input(c(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(c());
}

// Asks the window to close the way a window manager does, so the application's own close handling
// runs; destroying the window would skip it.
void AppDisplay::closeWindow(xcb_window_t w) const
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c(), "WM_PROTOCOLS");
    event.data.data32[0] = atom(c(), "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(c(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c());
}

// The window belongs to this connection and vanishes with it. It carries no pid property, so
// otherWindowsOf does not report it. Mapping is only requested here, so it may not be visible yet
// on return.
xcb_window_t AppDisplay::mapOtherWindow() const
{
    const xcb_window_t w = xcb_generate_id(c());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
    xcb_create_window(c(), XCB_COPY_FROM_PARENT, w, m_root, 100, 100, 400, 300, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c(), w);
    xcb_flush(c());
    return w;
}

std::vector<pid_t> processesRunning(const QString &executable)
{
    std::vector<pid_t> found;
    const QString target = QFileInfo(executable).canonicalFilePath();
    // An unreadable exe link also gives an empty target, so an empty path would match processes it
    // has nothing to do with.
    if (target.isEmpty())
        return found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        // Names such as "self" or "sys" fail the conversion and are skipped.
        const pid_t pid = pid_t(entry.toLongLong(&isPid));
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == target)
            found.push_back(pid);
    }
    return found;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Counts lines, not occurrences: "a a" holding "a" twice adds 1.
int linesWith(const QString &text, const QString &piece)
{
    int count = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        count += line.contains(piece);
    return count;
}

QString installedHelperPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/Corvell/Corvell Helper/CorvellHelper");
}

void makeAppFolders(const QString &base)
{
    for (const char *sub : { "home", "config", "data", "cache", "run", "out", "lock" })
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    // The XDG runtime directory has to be accessible to its owner alone, and Qt checks its
    // permissions.
    QFile::setPermissions(base + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Starts from the caller's environment so that PATH and the like survive, then redirects the home
// and XDG folders away from the user's real ones. The xcb platform is forced because AppDisplay
// can only see X windows.
QProcessEnvironment appEnvironment(const QString &base, const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

bool storeReturningUser(const QString &base, const QString &outputFolder)
{
    // This is below the folder that appEnvironment passes as XDG_CONFIG_HOME, so both must be
    // given the same base.
    DefaultsStore store(base + QStringLiteral("/config/Stillcast/defaults.cbor"),
        base + QStringLiteral("/lock/defaults.lock"));
    store.setValue(AppSettingsKeys::kFileSaveFolderPath, outputFolder);
    store.setValue(AppSettingsKeys::kCloseMainPanelToExitApp, true);
    store.setValue(QStringLiteral("userdefault.guide.1_3_4"), QStringLiteral("0"));
    store.setValue(AppSettingsKeys::kIsFirstRecord, false);
    return store.synchronize();
}

// The main window's disappearance is taken as the sign that recording began, so it must be visible
// beforehand or the first attempt succeeds for nothing. A chord pressed before anyone listens for
// it is lost, hence up to 20 attempts of 3 seconds, about a minute.
bool startRecordingWithHotKey(
    FakeKeyboard::Keyboard &keyboard, const AppDisplay &display, qint64 pid)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        keyboard.chord({ XK_Super_L, XK_r });
        if (TestSupport::pumpUntil([&] { return !display.mainWindowOf(pid); }, 3s))
            return true;
    }
    return false;
}

bool waitForDecodedRecording(const QString &folder, DecodedMedia &media)
{
    // the mix of a microphone's side file writes "<name>_merge.mp4" beside the recording, and
    // that name sorts after it: decoded half written it has no pictures
    static const QRegularExpression mixing(QStringLiteral("_merge(\\(\\d+\\))?\\.mp4$"));
    return TestSupport::pumpUntil(
        [&] {
            QStringList files
                = QDir(folder).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
            files.removeIf([](const QString &name) { return mixing.match(name).hasMatch(); });
            if (files.isEmpty())
                return false;
            // The last name in sort order is decoded anew in each round, so a file still being
            // written just fails the test below and is tried again. After a timeout, media holds
            // whatever the last attempt gave.
            media = decodeMedia(folder + QLatin1Char('/') + files.last());
            return media.finished && media.hasVideo && media.durationSeconds > 0.5;
        },
        60s);
}

} // namespace AppProcessSupport
