// The real stillcast executable recording into a folder that fails it: a small disk that fills
// up during the run, a folder removed during the run, a folder that cannot be written. Each run
// ends with one alert that says what happened and what is kept; what plays is kept and listed,
// nothing that does not play is listed, and the application records again afterwards.
#include "capture/FragmentedMp4.h"
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/XcbHandles.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/app/AppRunSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>

#include <sys/mount.h>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;
using AppRunSupport::holdsText;

const QByteArray kTitle = QByteArrayLiteral("Stillcast");
const QString kAlertLine = QStringLiteral("[MainWindow::actionForShowRecordFailureAlert] ");

QString englishText(const char *id)
{
    QFile table(QStringLiteral(STILLCAST_TEST_SOURCE_DIR "/resources/lang/English.json"));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(table.readAll()).object().value(QLatin1String(id)).toString();
}

// A tmpfs of its own at the folder for as long as it lives (the tests run as root).
class SmallDisk
{
public:
    SmallDisk(const QString &folder, const char *options)
        : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0;
        if (!m_mounted)
            m_failure
                = "cannot mount a tmpfs at " + m_folder.toStdString() + ": " + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    const std::string &failure() const { return m_failure; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    std::string m_failure;
};

// Random pixels over part of the screen, new ten times a second, so the picture encoder spends
// every bit it is allowed and the file grows at its full rate. Unmapped by stop().
class NoiseWindow
{
public:
    explicit NoiseWindow(const QString &display)
    {
        m_connection.reset(xcb_connect(display.toLocal8Bit().constData(), nullptr));
        if (xcb_connection_has_error(m_connection.get()))
            return;
        xcb_connection_t *c = m_connection.get();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_window = xcb_generate_id(c);
        const uint32_t values[] = { 0, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, kWidth, kHeight, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        m_gc = xcb_generate_id(c);
        xcb_create_gc(c, m_gc, m_window, 0, nullptr);
        xcb_map_window(c, m_window);
        xcb_flush(c);
        m_painter = std::thread([this] { paint(); });
    }
    ~NoiseWindow() { stop(); }
    bool isOpen() const { return m_window != 0; }
    void stop()
    {
        m_stop = true;
        if (m_painter.joinable())
            m_painter.join();
        if (m_window) {
            xcb_destroy_window(m_connection.get(), m_window);
            xcb_flush(m_connection.get());
            m_window = 0;
        }
    }

private:
    static constexpr int kWidth = 960, kHeight = 540, kStripRows = 30;

    void paint()
    {
        std::mt19937 random(12345);
        std::vector<uint32_t> strip(size_t(kWidth) * kStripRows);
        xcb_connection_t *c = m_connection.get();
        const uint8_t depth = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth;
        while (!m_stop) {
            for (int y = 0; y < kHeight && !m_stop; y += kStripRows) {
                for (uint32_t &pixel : strip)
                    pixel = random() & 0xffffff;
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, kWidth, kStripRows, 0,
                    int16_t(y), 0, depth, uint32_t(strip.size() * 4),
                    reinterpret_cast<const uint8_t *>(strip.data()));
            }
            XcbReply<xcb_get_input_focus_reply_t>(
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            std::this_thread::sleep_for(100ms); // the pace of the pictures, not a wait
        }
    }

    XcbConnectionPtr m_connection;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_painter;
};

enum class Fault { DiskFills, FolderRemoved, FolderReadOnly };

struct FailureCase
{
    const char *name;
    Fault fault;
    const char *textId; // the alert's text in the English table
    bool kept; // a file that plays is kept and listed, and the alert names it
};

class StillcastAppFailure : public ::testing::TestWithParam<FailureCase>
{
protected:
    void SetUp() override
    {
        // short: the helper link's socket paths lie under it
        base = TestSupport::processFolder() + QStringLiteral("/f")
            + QString::number(int(GetParam().fault));
        makeAppFolders(base);
        outputFolder = base + QStringLiteral("/out");
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        env = appEnvironment(base, server.display());
        ASSERT_TRUE(storeReturningUser(base, outputFolder));
        // picture only: nothing waits for a sound that a quiet sink may never send
        DefaultsStore store(defaultsPath(), base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kAudioEnable, false);
        store.setValue(AppSettingsKeys::kSystemAudioEnable, false);
        store.setValue(AppSettingsKeys::kMicrophoneAudioEnable, false);
        ASSERT_TRUE(store.synchronize());
        errorLog = base + QStringLiteral("/stillcast.log");
    }
    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        for (const pid_t helper : processesRunning(installedHelperPath(base + "/data")))
            ::kill(helper, SIGTERM);
        if (HasFailure())
            std::cerr << "stillcast wrote:\n" << log().toStdString() << '\n';
    }
    QString defaultsPath() const
    {
        return base + QStringLiteral("/config/Stillcast/defaults.cbor");
    }
    bool listed(const QString &path) const
    {
        DefaultsStore store(defaultsPath(), base + QStringLiteral("/lock/defaults.lock"));
        return holdsText(store.value(AppSettingsKeys::kRecordFileArray), path);
    }
    QString log() const { return fileText(errorLog); }
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const QString &line : log().split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(kAlertLine);
            if (at >= 0)
                texts.append(line.mid(at + kAlertLine.size()));
        }
        return texts;
    }
    // The smallest of the process's other windows titled as the application: the mask that
    // dims the main window and the file list are as wide as the main window.
    std::optional<xcb_window_t> alertWindow(const AppDisplay &display, xcb_window_t main) const
    {
        std::optional<xcb_window_t> found;
        qint64 smallest = 0;
        const QRect mainArea = display.rootGeometry(main);
        for (xcb_window_t w : display.otherWindowsOf(app.processId(), main)) {
            if (property(display.c(), w, atom(display.c(), "_NET_WM_NAME"),
                    atom(display.c(), "UTF8_STRING"))
                != kTitle)
                continue;
            const QRect area = display.rootGeometry(w);
            const qint64 size = qint64(area.width()) * area.height();
            if (area.width() < mainArea.width() && (!found || size < smallest)) {
                found = w;
                smallest = size;
            }
        }
        return found;
    }
    // The main window as it comes back after a run, told from the alert and the mask by its
    // role.
    std::optional<xcb_window_t> shownMainWindow(const AppDisplay &display) const
    {
        return display.mainWindowOf(app.processId(), kTitle);
    }
    QStringList recordings() const
    {
        return QDir(outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
    }

    TestSupport::PrivateXServer server;
    QString base, outputFolder, errorLog;
    QProcessEnvironment env;
    QProcess app;
};

TEST_P(StillcastAppFailure, TheAlertSaysWhatHappenedAndWhatIsKept)
{
    const FailureCase &c = GetParam();
    std::optional<SmallDisk> disk;
    if (c.fault == Fault::DiskFills)
        disk.emplace(outputFolder, "size=8m,mode=0755");
    if (c.fault == Fault::FolderReadOnly)
        disk.emplace(outputFolder, "ro,size=1m,mode=0755");
    if (disk)
        ASSERT_TRUE(disk->failure().empty()) << disk->failure();

    AppDisplay display(server.display());
    ASSERT_TRUE(display.isOpen());
    FakeKeyboard::Keyboard keyboard(server.display());
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
    std::optional<NoiseWindow> noise;
    if (c.fault == Fault::DiskFills) {
        noise.emplace(server.display());
        ASSERT_TRUE(noise->isOpen());
    }

    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(errorLog);
    app.start(QStringLiteral(STILLCAST_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();
    std::optional<xcb_window_t> launched;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (launched = display.mainWindowOf(pid, kTitle)).has_value(); }, 60s))
        << "no main window";
    const int launchedHeight = display.rootGeometry(*launched).height();
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
        << "Super+R did not start a recording";

    QString recording;
    if (c.fault != Fault::FolderReadOnly) {
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                if (!log().contains(QStringLiteral("成功开启录制")) || recordings().isEmpty())
                    return false;
                recording = outputFolder + QLatin1Char('/') + recordings().first();
                return true;
            },
            60s))
            << "no recording began in " << outputFolder.toStdString();
    }
    if (c.fault == Fault::FolderRemoved) {
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return QFileInfo(recording).size() > 0; }, 30s));
        ASSERT_TRUE(QDir(outputFolder).removeRecursively());
    }

    // one alert, saying what happened and where the file is, or that none is kept
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !alertTexts().isEmpty(); }, 120s))
        << "no failure alert";
    if (noise)
        noise->stop();
    QString expected = englishText(c.textId);
    ASSERT_FALSE(expected.isEmpty()) << c.textId;
    expected.replace(QStringLiteral("[#FilePath#]"), recording);
    expected.replace(QStringLiteral("[#FolderPath#]"), outputFolder);
    EXPECT_EQ(alertTexts().first().toStdString(), expected.toStdString());

    // back with its file list open (the alert, a child window, moves with it as it opens)
    std::optional<xcb_window_t> main;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            main = shownMainWindow(display);
            return main && display.rootGeometry(*main).height() > launchedHeight;
        },
        30s))
        << "the main window did not come back with the alert; windows: " <<
        [&] {
            std::string all;
            xcb_connection_t *x = display.c();
            for (xcb_window_t w : windowList(x, display.root(), "_NET_CLIENT_LIST")) {
                const QRect a = display.rootGeometry(w);
                all += property(x, w, atom(x, "WM_WINDOW_ROLE"), XCB_ATOM_STRING).toStdString()
                    + " '"
                    + property(x, w, atom(x, "_NET_WM_NAME"), atom(x, "UTF8_STRING")).toStdString()
                    + "' " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + "; ";
            }
            return all;
        }();
    std::optional<xcb_window_t> alert;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (alert = alertWindow(display, *main)).has_value(); }, 30s))
        << "no alert window";
    // The list opens in an animation that moves the alert with the window; the presses wait
    // until the alert has kept its place for half a second.
    QRect last;
    QElapsedTimer still;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QRect now = display.rootGeometry(*alert);
            if (now != last || !still.isValid()) {
                last = now;
                still.start();
            }
            return still.elapsed() >= 500;
        },
        30s));
    const QRect area = display.rootGeometry(*alert);

    // the message is drawn: light text on the alert's dark ground, above the button row
    const auto showsText = [&] {
        for (int y = area.top() + 30; y < area.bottom() - 56; y += 2) {
            for (const Rgb &pixel : display.row(area.left() + 80, y, area.width() - 100)) {
                if (pixel.r > 120 && pixel.g > 120 && pixel.b > 120)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(TestSupport::pumpUntil(showsText, 10s)) << "the alert shows no message";

    // A press on the alert beside its button leaves it up; OK ends it. The press beside is
    // given half a second to do harm: nothing announces that it did none.
    const QPoint beside(area.left() + area.width() / 3, area.bottom() - 16 - 15);
    display.click(beside);
    TestSupport::pumpUntil([] { return false; }, 500ms);
    EXPECT_TRUE(alertWindow(display, *main).has_value()) << "a press beside OK ended the alert";
    EXPECT_TRUE(showsText()) << "a press beside OK hid the alert";
    // where the alert is now: a press that moved it would show here
    EXPECT_EQ(display.rootGeometry(*alert), area) << "a press beside OK moved the alert";
    const QPoint ok(area.right() - 20 - 45, area.bottom() - 16 - 15);
    display.click(ok);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !alertWindow(display, *main); }, 30s))
        << "OK did not end the alert";
    EXPECT_TRUE(shownMainWindow(display).has_value());
    EXPECT_EQ(alertTexts().size(), 1) << alertTexts().join(QLatin1Char('\n')).toStdString();

    if (c.kept) {
        // the written part plays and is listed
        EXPECT_EQ(recordings().size(), 1) << recordings().join(QLatin1Char(' ')).toStdString();
        const DecodedMedia media = decodeMedia(recording);
        ASSERT_TRUE(media.opened);
        EXPECT_TRUE(media.hasVideo);
        EXPECT_EQ(media.decodeErrors, 0);
        ASSERT_FALSE(media.frames.empty());
        EXPECT_GE(media.frames.back().timeSeconds, 1.0);
        EXPECT_TRUE(TestSupport::pumpUntil([&] { return listed(recording); }, 30s));
    } else {
        // no row of nothing
        if (!recording.isEmpty())
            EXPECT_FALSE(listed(recording));
        EXPECT_TRUE(recordings().isEmpty()) << recordings().join(QLatin1Char(' ')).toStdString();
    }

    // Super+R records again, somewhere it can
    if (c.fault != Fault::FolderRemoved) {
        disk.reset();
        QDir().mkpath(outputFolder);
    }
    const qsizetype startsBefore = log().count(QStringLiteral("成功开启录制"));
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
        << "Super+R did not start a recording after the alert";
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return log().count(QStringLiteral("成功开启录制")) > startsBefore; }, 60s))
        << "the next recording did not begin";
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return shownMainWindow(display).has_value(); }, 60s))
        << "the main window did not come back after the stop";
}

const FailureCase kFailureCases[] = {
    { "DiskFills", Fault::DiskFills, "RecordingDiskFullAlert", true },
    { "FolderRemoved", Fault::FolderRemoved, "RecordingFolderRemovedAlert", false },
    { "FolderReadOnly", Fault::FolderReadOnly, "RecordingFolderNotWritableAlert", false },
};

INSTANTIATE_TEST_SUITE_P(Faults, StillcastAppFailure, ::testing::ValuesIn(kFailureCases),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

} // namespace
