// Whole recordings of the test X display with sound from the test sound server, decoded back.
#include "capture/QZScreenRecorder.h"
#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"
#include "platform/X11Screens.h"
#include "platform/XcbHandles.h"
#include "tests/capture/DecodedColours.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/TonePlayback.h"
#include "tests/support/LogCapture.h"
#include "tests/capture/RecorderReports.h"
#include "tests/support/FileSizeLimit.h"

#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using TestSupport::FileSizeLimit;

namespace {

using namespace std::chrono_literals;

constexpr int kFps = 30;
constexpr double kFrameSeconds = 1.0 / kFps;

// Colours no desktop background or window of another test is likely to have.
constexpr uint32_t kRed = 0xE01020;
constexpr uint32_t kGreen = 0x20C040;
constexpr uint32_t kBlue = 0x3050F0;

// The region recorded on the main display, in root-window pixels, and the window painted under
// it (a margin larger, so that the region's edges show the window too).
const QRect kRegionPixels(200, 600, 320, 240);
const QRect kWindowPixels(180, 580, 360, 280);
// A pixel of the video well inside the region, far from the pointer.
constexpr int kProbeX = 20, kProbeY = 20;

using namespace DecodedColours;

// The loudest sample of the first channel between two times of the file.
double peakBetween(const DecodedMedia &media, double fromSeconds, double toSeconds)
{
    double peak = 0;
    const size_t from = size_t(std::max(0.0, fromSeconds) * media.sampleRate);
    const size_t to = std::min(media.firstChannel.size(), size_t(toSeconds * media.sampleRate));
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, double(std::abs(media.firstChannel[i])));
    return peak;
}

std::string environment(const char *name, std::string *failure)
{
    const char *value = std::getenv(name);
    if ((!value || !*value) && failure->empty())
        *failure = std::string(name)
            + " is not set: run under scripts/test, which starts Xvfb and PulseAudio";
    return value ? value : "";
}

std::string run(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    *status = pclose(pipe);
    return output;
}

void roundTrip(xcb_connection_t *connection)
{
    XcbReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// An override-redirect window of one colour on top of everything: no window manager moves
// it, and the server repaints what another window uncovered from its background. A keeper
// raises it again (and puts the pointer back, when asked) ten times a second, since other
// tests on the display may cover it or move the pointer.
class TestWindow
{
public:
    TestWindow(const std::string &display, const QRect &rect, uint32_t rgb)
        : m_rect(rect)
    {
        m_connection.reset(xcb_connect(display.c_str(), nullptr));
        if (xcb_connection_has_error(m_connection.get())) {
            m_failure = "cannot connect to the X display " + display;
            return;
        }
        xcb_connection_t *c = m_connection.get();
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_window = xcb_generate_id(c);
        const uint32_t values[] = { rgb, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_screen->root, int16_t(rect.x()),
            int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, m_window);
        paint(rgb);
        m_keeper = std::thread([this] { keep(); });
    }
    ~TestWindow()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_keeper.joinable())
            m_keeper.join();
        if (m_window) {
            xcb_destroy_window(m_connection.get(), m_window);
            xcb_flush(m_connection.get());
        }
    }

    const std::string &failure() const { return m_failure; }

    // The test display has a 24-bit TrueColor root, where a pixel is its RGB value.
    void paint(uint32_t rgb)
    {
        xcb_connection_t *c = m_connection.get();
        const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
        xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
        roundTrip(c); // carried out before anything the test does next
        m_rgb = rgb;
    }

    // Random pixels, new ten times a second (true), or the plain colour again (false).
    void showNoise(bool noise)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_noise = noise;
        }
        if (!noise)
            paint(m_rgb);
    }

    // Moves the pointer there now and keeps it there.
    void holdPointerAt(int x, int y)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pointer = QPoint(x, y);
        }
        movePointer(x, y);
    }

    // A root pixel of the cursor, at the pointer, that is opaque and far from the colour.
    std::optional<QPoint> opaqueCursorPixel(uint32_t rgb)
    {
        xcb_connection_t *c = m_connection.get();
        XcbReply<xcb_xfixes_query_version_reply_t>(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        if (!cursor)
            return std::nullopt;
        const uint32_t *argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        const Yuv against = yuvOf(rgb);
        for (int y = 0; y < cursor->height; ++y) {
            for (int x = 0; x < cursor->width; ++x) {
                const uint32_t pixel = argb[y * cursor->width + x];
                if (pixel >> 24 != 0xff)
                    continue;
                if (std::abs(yuvOf(pixel & 0xffffff).y - against.y) > 40)
                    return QPoint(cursor->x - cursor->xhot + x, cursor->y - cursor->yhot + y);
            }
        }
        return std::nullopt;
    }

private:
    void movePointer(int x, int y)
    {
        xcb_connection_t *c = m_connection.get();
        xcb_test_fake_input(
            c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, int16_t(x), int16_t(y), 0);
        roundTrip(c);
    }

    void keep()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, 100ms, [this] { return m_stopping; })) {
            const std::optional<QPoint> pointer = m_pointer;
            const bool noise = m_noise;
            lock.unlock();
            const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
            xcb_configure_window(m_connection.get(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, above);
            if (pointer)
                movePointer(pointer->x(), pointer->y());
            if (noise)
                paintNoise();
            xcb_flush(m_connection.get());
            lock.lock();
        }
    }

    void paintNoise()
    {
        xcb_connection_t *c = m_connection.get();
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, m_window, 0, nullptr);
        // in strips, each well below the core protocol's largest request
        constexpr int kRows = 32;
        std::vector<uint32_t> pixels(size_t(m_rect.width()) * kRows);
        for (int top = 0; top < m_rect.height(); top += kRows) {
            const int rows = std::min(kRows, m_rect.height() - top);
            for (uint32_t &pixel : pixels)
                pixel = uint32_t(m_random()) & 0xffffff;
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, gc, uint16_t(m_rect.width()),
                uint16_t(rows), 0, int16_t(top), 0, m_screen->root_depth,
                uint32_t(m_rect.width() * rows * 4),
                reinterpret_cast<const uint8_t *>(pixels.data()));
        }
        xcb_free_gc(c, gc);
    }

    XcbConnectionPtr m_connection;
    xcb_screen_t *m_screen = nullptr;
    xcb_window_t m_window = 0;
    QRect m_rect;
    uint32_t m_rgb = 0;
    std::mt19937 m_random { 7 };
    bool m_noise = false; // under m_mutex
    std::string m_failure;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::optional<QPoint> m_pointer;
    std::thread m_keeper;
};

// A null sink of the test's own, whose monitor a test may take away.
class OwnSink
{
public:
    explicit OwnSink(const std::string &name)
        : m_name(name)
    {
        int status = 0;
        const std::string module = run("pactl load-module module-null-sink sink_name=" + name
                + " rate=48000 channels=2 norewinds=1 2>&1",
            &status);
        if (status != 0)
            m_failure = "pactl could not load a null sink: " + module;
        else
            m_module = std::atoi(module.c_str());
    }
    ~OwnSink() { unload(); }
    bool unload()
    {
        if (m_module < 0)
            return true;
        int status = 0;
        run("pactl unload-module " + std::to_string(m_module), &status);
        m_module = -1;
        return status == 0;
    }
    bool suspend()
    {
        int status = 0;
        run("pactl suspend-sink " + m_name + " 1", &status);
        return status == 0;
    }
    QString monitor() const { return QString::fromStdString(m_name + ".monitor"); }
    const std::string &name() const { return m_name; }
    const std::string &failure() const { return m_failure; }

private:
    std::string m_name;
    int m_module = -1;
    std::string m_failure;
};

QList<AudioCaptureDevice> deviceList(const QString &source)
{
    return { AudioCaptureDevice { source, source, source.endsWith(QStringLiteral(".monitor")) } };
}

class QZScreenRecorderE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_WARNING);
        m_folder.setAutoRemove(!qEnvironmentVariableIsSet("STILLCAST_KEEP_TEST_FILES"));
        m_display = environment("DISPLAY", &m_failure);
        m_sink = environment("STILLCAST_TEST_SINK", &m_failure);
        environment("PULSE_SERVER", &m_failure);
        if (!m_failure.empty())
            return;
        m_screens = X11Screens(QString::fromStdString(m_display)).read();
        if (!m_screens.mainScreen)
            m_failure = "no screen on the X display " + m_display;
    }

    // The screen recorder as the recording session sets it up.
    std::shared_ptr<QZScreenRecorder> makeRecorder(const ScreenRect &region,
        const std::optional<QList<AudioCaptureDevice>> &devices, bool capturesCursor)
    {
        auto recorder = std::make_shared<QZScreenRecorder>();
        recorder->setRecordRect(region);
        recorder->setOutputFrameRate(kFps);
        recorder->setCapturesCursor(capturesCursor);
        recorder->setRecordScreenFrame(m_screens.mainScreen->frame);
        recorder->setScreenDisplayId(0);
        recorder->setScaleFactor(m_screens.mainScreen->scaleFactor);
        recorder->setIsShowAudioLevel(false);
        recorder->setDelegate(m_reports);
        recorder->setOutputVideoQuality(QStringLiteral("AVCaptureSessionPresetHigh"));
        recorder->setInputAudioDevices(devices);
        return recorder;
    }

    // The model's rectangle of root pixels on the main display.
    ScreenRect pointsOf(const QRect &pixels) const
    {
        return ScreenGeometry(m_screens.mainScreen->pixels, m_screens.mainScreen->scaleFactor)
            .fromX11(QRectF(pixels));
    }

    QList<AudioCaptureDevice> systemSound() const
    {
        return deviceList(QString::fromStdString(m_sink + ".monitor"));
    }

    QString pathOf(const QString &name) const { return m_folder.filePath(name); }

    // The last report is status 4: a failed run never reports a finish.
    void expectStopWithoutFinish(QZScreenRecorder &recorder)
    {
        const size_t before = m_reports->all().size();
        recorder.stopRecording();
        const auto reports = m_reports->all();
        ASSERT_EQ(reports.size(), before + 1) << m_reports->sequence();
        EXPECT_EQ(reports.back().kind, RecorderReports::Report::Status);
        EXPECT_EQ(reports.back().status, AVRecorderStatusStopping);
    }

    std::string m_failure;
    std::string m_display;
    std::string m_sink;
    X11ScreenList m_screens;
    QTemporaryDir m_folder;
    std::shared_ptr<RecorderReports> m_reports = std::make_shared<RecorderReports>();
};

} // namespace

// The region, the cursor over it (then switched off during the run) and a tone played into
// the speakers all come back from the file, picture and sound starting together.
TEST_F(QZScreenRecorderE2ETest, RecordsTheRegionTheCursorAndTheTone)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    TestWindow window(m_display, kWindowPixels, kRed);
    ASSERT_TRUE(window.failure().empty()) << window.failure();
    window.holdPointerAt(kRegionPixels.center().x(), kRegionPixels.center().y());
    const std::optional<QPoint> cursorPixel = window.opaqueCursorPixel(kRed);
    ASSERT_TRUE(cursorPixel) << "the cursor has no opaque pixel to look for";
    ASSERT_TRUE(kRegionPixels.contains(*cursorPixel));

    auto recorder = makeRecorder(pointsOf(kRegionPixels), systemSound(), true);
    // display id 0: the screen, its frame and its scale come from the main screen
    recorder->setRecordScreenFrame(ScreenRect(1, 2, 3, 4));
    recorder->setScaleFactor(m_screens.mainScreen->scaleFactor + 1);
    const QString path = pathOf("region.mp4");
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    EXPECT_EQ(recorder->screenDisplayId(), m_screens.mainScreen->displayId);
    EXPECT_EQ(recorder->recordScreenFrame(), m_screens.mainScreen->frame);
    EXPECT_EQ(recorder->scaleFactor(), m_screens.mainScreen->scaleFactor);
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    EXPECT_TRUE(recorder->isRecording());

    const qint64 toneUs = MonotonicClock::nowUs();
    const std::string played = TonePlayback::playTone(m_sink, 2.0);
    ASSERT_TRUE(played.empty()) << played;
    recorder->setCapturesCursor(false);
    const qint64 cursorOffUs = MonotonicClock::nowUs();
    std::this_thread::sleep_for(1500ms);
    const double duration = recorder->recordingDuration();
    recorder->stopRecording();
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->sequence(), "start, status started (2), status stopping (4), finish");
    EXPECT_TRUE(m_reports->all().back().info.isEmpty());
    EXPECT_EQ(m_reports->all().back().path, path);

    const DecodedMedia media = decodeMedia(path, kProbeX, kProbeY);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.width, 320);
    EXPECT_EQ(media.height, 240);
    const qint64 unchanged = recorder->unchangedVideoFrameCount();
    ASSERT_GT(media.frames.size() + unchanged, 60u);
    const double span = media.frames.back().timeSeconds - media.frames.front().timeSeconds;
    // every frame time is written, left out as unchanged, or counted as dropped (a busy machine
    // misses some)
    EXPECT_NEAR(double(media.frames.size() + unchanged + recorder->droppedVideoFrameCount()),
        span * kFps + 1, 2);
    EXPECT_NEAR(media.videoDurationSeconds, span + kFrameSeconds, 2 * kFrameSeconds);
    EXPECT_NEAR(duration, span, 0.2);
    int wrongColour = 0;
    for (const auto &frame : media.frames)
        wrongColour += !shows(frame, kRed);
    EXPECT_EQ(wrongColour, 0) << "pictures without the window's colour";
    EXPECT_GE(recorder->capturedVideoFrameCount(), qint64(media.frames.size()) + unchanged);

    // the cursor where the pointer is, until it was switched off; a frame counts for as long as
    // it is shown, since an unchanged screen keeps one frame for many
    const DecodedMedia atCursor = decodeMedia(
        path, cursorPixel->x() - kRegionPixels.x(), cursorPixel->y() - kRegionPixels.y());
    const double offSeconds = double(cursorOffUs - recorder->firstSampleTimeUs()) / 1e6;
    const double fileEnd = atCursor.videoStartSeconds + atCursor.videoDurationSeconds;
    double before = 0, withCursor = 0, after = 0, cursorAfter = 0;
    for (size_t i = 0; i < atCursor.frames.size(); ++i) {
        const DecodedMedia::Frame &frame = atCursor.frames[i];
        const double until
            = i + 1 < atCursor.frames.size() ? atCursor.frames[i + 1].timeSeconds : fileEnd;
        const double early = std::max(0.0, std::min(until, offSeconds - 0.1) - frame.timeSeconds);
        const double late = std::max(0.0, until - std::max(frame.timeSeconds, offSeconds + 0.1));
        before += early;
        withCursor += shows(frame, kRed) ? 0 : early;
        after += late;
        cursorAfter += shows(frame, kRed) ? 0 : late;
    }
    ASSERT_GT(before, 1.0);
    ASSERT_GT(after, 0.66);
    // other tests may move the pointer for a moment; the keeper puts it back
    EXPECT_GE(withCursor, before * 0.8) << withCursor << " s of " << before;
    EXPECT_EQ(cursorAfter, 0) << "the cursor after it was switched off";

    // the tone, in step with the picture
    ASSERT_TRUE(media.hasAudio);
    EXPECT_EQ(media.audioCodec, "aac");
    EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.05);
    const double toneSeconds = double(toneUs - recorder->firstSampleTimeUs()) / 1e6;
    EXPECT_NEAR(media.toneFrequency(toneSeconds + 0.3, toneSeconds + 1.7), 440, 5);
    EXPECT_LT(peakBetween(media, offSeconds + 0.3, offSeconds + 1.0), 0.01) << "silence after it";
}

// While paused the screen shows another colour: none of it reaches the file, whose picture
// and sound run on across the pause without a step.
TEST_F(QZScreenRecorderE2ETest, PauseLeavesOutWhatTheScreenShowedMeanwhile)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    TestWindow window(m_display, kWindowPixels, kRed);
    ASSERT_TRUE(window.failure().empty()) << window.failure();
    auto recorder = makeRecorder(pointsOf(kRegionPixels), systemSound(), false);
    const QString path = pathOf("paused.mp4");
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();

    std::this_thread::sleep_for(1500ms);
    recorder->pauseRecording();
    const double pauseSeconds
        = double(MonotonicClock::nowUs() - recorder->firstSampleTimeUs()) / 1e6;
    // a few frames' room, so the server has surely taken every grab asked for before the pause
    std::this_thread::sleep_for(100ms);
    window.paint(kGreen);
    std::this_thread::sleep_for(3s);
    window.paint(kBlue);
    std::this_thread::sleep_for(100ms);
    recorder->resumeRecording();
    std::this_thread::sleep_for(1500ms);
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

    const DecodedMedia media = decodeMedia(path, kProbeX, kProbeY);
    ASSERT_TRUE(media.opened);
    ASSERT_GT(media.frames.size() + recorder->unchangedVideoFrameCount(), 60u);
    int green = 0, blueThenRed = 0;
    bool blueSeen = false;
    double worstStep = 0;
    for (size_t i = 0; i < media.frames.size(); ++i) {
        const auto &frame = media.frames[i];
        green += shows(frame, kGreen);
        if (!blueSeen && shows(frame, kBlue)) {
            // where the pause began, its gap closed; a grab or so later on a busy machine
            EXPECT_NEAR(frame.timeSeconds, pauseSeconds + 0.1, 0.2) << "the first blue picture";
        }
        blueSeen = blueSeen || shows(frame, kBlue);
        blueThenRed += blueSeen && shows(frame, kRed);
        if (i > 0)
            worstStep = std::max(worstStep, frame.timeSeconds - media.frames[i - 1].timeSeconds);
    }
    EXPECT_EQ(green, 0) << "pictures from the pause";
    EXPECT_TRUE(blueSeen);
    EXPECT_EQ(blueThenRed, 0);
    // No hole where the 3 s pause was. An unchanged screen keeps a frame at least every 0.2 s;
    // grab times jitter on a busy machine, and a late or dropped frame widens a step by a frame
    // or so; a third of the pause is far from both.
    EXPECT_LT(worstStep, QZScreenRecorder::kMaxUnchangedUs / 1e6 + 0.3);
    // about 3 s recorded; the 3 s pause is not in it
    const double span = media.frames.back().timeSeconds - media.frames.front().timeSeconds;
    EXPECT_LT(span, 4.0);
    EXPECT_GT(span, 2.5);
    ASSERT_TRUE(media.hasAudio);
    const double soundSeconds = double(media.firstChannel.size()) / media.sampleRate;
    EXPECT_NEAR(soundSeconds, span + kFrameSeconds, 0.1);
}

// A region on the second monitor of a two-monitor display, given by its display id and
// measured from that monitor's corner, and no sound: no sound track.
TEST_F(QZScreenRecorderE2ETest, RecordsARegionOfTheSecondMonitorWithoutSound)
{
    const std::string display2 = environment("STILLCAST_TEST_DISPLAY2", &m_failure);
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    const X11ScreenList screens = X11Screens(QString::fromStdString(display2)).read();
    X11ScreenPtr right;
    for (const X11ScreenPtr &screen : screens.screens)
        if (screen->monitorName == QLatin1String("RIGHT"))
            right = screen;
    ASSERT_TRUE(right && screens.mainScreen) << "the second display has no RIGHT monitor";
    const QRect regionPixels(2020, 824, 200, 100);
    TestWindow window(display2, QRect(2000, 800, 300, 150), kGreen);
    ASSERT_TRUE(window.failure().empty()) << window.failure();

    const ScreenRect onDesktop = ScreenGeometry(screens.mainScreen->pixels, right->scaleFactor)
                                     .fromX11(QRectF(regionPixels));
    auto recorder = std::make_shared<QZScreenRecorder>();
    recorder->setDisplayNameForTesting(QString::fromStdString(display2));
    recorder->setRecordRect(onDesktop.offsetBy(-right->frame.minX(), -right->frame.minY()));
    recorder->setCapturesCursor(false);
    recorder->setRecordScreenFrame(right->frame);
    recorder->setScreenDisplayId(right->displayId);
    recorder->setScaleFactor(right->scaleFactor);
    recorder->setDelegate(m_reports);
    recorder->setInputAudioDevices(std::nullopt);
    const QString path = pathOf("right.mp4");
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    std::this_thread::sleep_for(1s);
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

    const DecodedMedia media = decodeMedia(path, 100, 50);
    ASSERT_TRUE(media.opened);
    EXPECT_FALSE(media.hasAudio);
    EXPECT_EQ(media.width, 200);
    EXPECT_EQ(media.height, 100);
    ASSERT_GT(media.frames.size() + recorder->unchangedVideoFrameCount(), 15u);
    ASSERT_GE(media.frames.size(), 2u) << "the first picture and the last";
    for (const auto &frame : media.frames)
        ASSERT_TRUE(shows(frame, kGreen)) << "at " << frame.timeSeconds << " s";
}

TEST_F(QZScreenRecorderE2ETest, RefusesToStartOnBadInput)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    const ScreenRect region = pointsOf(kRegionPixels);
    const quint32 mainId = m_screens.mainScreen->displayId;
    const struct
    {
        const char *name;
        const char *display;
        ScreenRect region;
        quint32 displayId;
        std::optional<QList<AudioCaptureDevice>> devices;
        const char *logged;
    } kCases[] = {
        { "no X display", ":97531", region, 0, std::nullopt, "no screen found on the X display" },
        { "region off every screen, display looked up", nullptr, ScreenRect(5000, 5000, 100, 100),
            0, std::nullopt, "lies on no screen" },
        { "region off every screen of its display", nullptr, ScreenRect(-900, 3000, 100, 100),
            mainId, std::nullopt, "outside every screen" },
        { "empty region", nullptr, ScreenRect(10, 10, 0, 100), mainId, std::nullopt, "is empty" },
        { "unknown display id", nullptr, region, 0x7654321, std::nullopt,
            "no screen has the display id" },
        { "sound source that does not exist", nullptr, region, 0,
            deviceList(QStringLiteral("stillcast_no_such_source")), "stillcast_no_such_source" },
        { "sound expected from no device", nullptr, region, 0, QList<AudioCaptureDevice> {},
            "no sound device" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        m_reports = std::make_shared<RecorderReports>();
        auto recorder = makeRecorder(c.region, c.devices, true);
        recorder->setScreenDisplayId(c.displayId);
        if (c.display)
            recorder->setDisplayNameForTesting(QString::fromLatin1(c.display));
        const QString path = pathOf(QStringLiteral("refused.mp4"));
        EXPECT_FALSE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.text();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_TRUE(m_reports->all().empty()) << m_reports->sequence();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// Failures during a run come as status 0 saying what happened; what was written stays, and
// the stop that follows sends status 4 and no finish.
TEST_F(QZScreenRecorderE2ETest, FailuresDuringARunAreReportedAndWhatWasWrittenIsKept)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    enum class Fault { DiskFills, FolderIsAFile, SoundNeverComes };
    const struct
    {
        const char *name;
        Fault fault;
        const char *reported; // in the status 0's info
        const char *cause; // the info's cause: what the file's failure was, when it was one
        bool fileKept;
    } kCases[] = {
        { "the disk fills up", Fault::DiskFills, "", "diskFull", true },
        { "the folder is a file", Fault::FolderIsAFile, "", "folderMissing", false },
        // a suspended sink's monitor delivers nothing
        { "the sound never comes", Fault::SoundNeverComes, "no sound arrived", "", false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        m_reports = std::make_shared<RecorderReports>();
        OwnSink sink("stillcast_screen_test_" + std::to_string(getpid()));
        ASSERT_TRUE(sink.failure().empty()) << sink.failure();
        QString path = pathOf(QStringLiteral("fault.mp4"));
        QFile::remove(path);
        if (c.fault == Fault::FolderIsAFile) {
            QFile blocker(pathOf(QStringLiteral("a-file")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            path = pathOf(QStringLiteral("a-file/fault.mp4"));
        }
        if (c.fault == Fault::SoundNeverComes) {
            ASSERT_TRUE(sink.suspend());
        }
        TestWindow window(m_display, kWindowPixels, kRed);
        ASSERT_TRUE(window.failure().empty()) << window.failure();
        auto recorder = makeRecorder(pointsOf(kRegionPixels), deviceList(sink.monitor()), false);
        ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));

        if (c.fault == Fault::DiskFills) {
            ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
            std::this_thread::sleep_for(500ms);
        }
        std::optional<FileSizeLimit> limit;
        if (c.fault == Fault::DiskFills) {
            // A still picture and silence would take a minute to fill the writer's buffer and
            // reach the disk at all; noise takes all the bits it is given.
            window.showNoise(true);
            limit.emplace(rlim_t(QFileInfo(path).size() + 4096));
        }
        const bool failedInTime = m_reports->waitForStatus(AVRecorderStatusFailed);
        limit.reset();
        window.showNoise(false);
        ASSERT_TRUE(failedInTime) << m_reports->sequence();
        const auto failed = m_reports->all();
        const auto report = std::find_if(failed.begin(), failed.end(), [](const auto &r) {
            return r.kind == RecorderReports::Report::Status && r.status == AVRecorderStatusFailed;
        });
        EXPECT_FALSE(report->info.isEmpty());
        const QString reported = report->info.value(AVRecorderErrorDomain).toString();
        EXPECT_TRUE(reported.contains(QString::fromLatin1(c.reported))) << reported.toStdString();
        EXPECT_EQ(report->info.value(AVRecorderErrorCauseKey).toString().toStdString(), c.cause);
        expectStopWithoutFinish(*recorder);
        EXPECT_FALSE(recorder->isRecording());
        // one failure, one report, whatever buffers came after it
        const auto all = m_reports->all();
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                      [](const auto &r) {
                          return r.kind == RecorderReports::Report::Status
                              && r.status == AVRecorderStatusFailed;
                      }),
            1)
            << m_reports->sequence();
        EXPECT_EQ(QFileInfo::exists(path), c.fileKept);
        if (c.fileKept) {
            EXPECT_GT(QFileInfo(path).size(), 0);
        }
        recorder.reset();
    }
}

// A sound source that goes away mid-run is reported once, and the run goes on: the picture
// runs on through a pause after the loss, silence takes the sound's place, and the stop
// finishes a file that plays to its end with its sound track as long as its picture.
TEST_F(QZScreenRecorderE2ETest, SoundSourceThatGoesAwayLeavesThePictureRunningWithSilence)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    OwnSink sink("stillcast_screen_lost_" + std::to_string(getpid()));
    ASSERT_TRUE(sink.failure().empty()) << sink.failure();
    TestWindow window(m_display, kWindowPixels, kRed);
    ASSERT_TRUE(window.failure().empty()) << window.failure();
    auto recorder = makeRecorder(pointsOf(kRegionPixels), deviceList(sink.monitor()), false);
    const QString path = pathOf(QStringLiteral("lost.mp4"));
    // the recorder's own measure of what it wrote, pauses left out
    const auto writtenPast = [&](double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (recorder->recordingDuration() < seconds) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    ASSERT_TRUE(writtenPast(0.5));

    ASSERT_TRUE(sink.unload());
    ASSERT_TRUE(m_reports->waitFor([](const auto &reports) {
        return std::any_of(reports.begin(), reports.end(),
            [](const auto &r) { return r.kind == RecorderReports::Report::SoundLost; });
    })) << m_reports->sequence();
    const double atLoss = recorder->recordingDuration();
    ASSERT_TRUE(writtenPast(atLoss + 1.0)) << "the run stopped with its sound";

    // a pause after the loss: no sound closes its gap, the silence does
    recorder->pauseRecording();
    const double atPause = recorder->recordingDuration();
    // longer than any stall of a loaded machine, so that a gap left open shows as one
    const auto pauseEnd = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < pauseEnd)
        std::this_thread::sleep_for(10ms);
    recorder->resumeRecording();
    ASSERT_TRUE(writtenPast(atPause + 1.0)) << "the run did not go on after the pause";
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->count(AVRecorderStatusFailed), 0) << m_reports->sequence();
    const auto reports = m_reports->all();
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                  [](const auto &r) { return r.kind == RecorderReports::Report::SoundLost; }),
        1);
    const auto finish = std::find_if(reports.begin(), reports.end(),
        [](const auto &r) { return r.kind == RecorderReports::Report::Finish; });
    EXPECT_TRUE(finish->info.isEmpty()) << m_reports->sequence();

    const DecodedMedia media = decodeMedia(path, kProbeX, kProbeY);
    ASSERT_TRUE(media.finished);
    EXPECT_EQ(media.decodeErrors, 0);
    ASSERT_TRUE(media.hasAudio);
    ASSERT_GT(media.frames.size() + recorder->unchangedVideoFrameCount(), 30u);
    // the picture runs from the start to the stop, the pause closed
    EXPECT_GE(media.videoDurationSeconds, atPause + 0.9);
    double longestGap = 0;
    for (size_t i = 1; i < media.frames.size(); ++i)
        longestGap
            = std::max(longestGap, media.frames[i].timeSeconds - media.frames[i - 1].timeSeconds);
    // an unchanged screen keeps a frame at least every 0.2 s; the 1.5 s pause left open would
    // show as a longer gap
    EXPECT_LT(longestGap, QZScreenRecorder::kMaxUnchangedUs / 1e6 + 0.3)
        << "the picture stops for " << longestGap << " s";
    EXPECT_EQ(std::count_if(media.frames.begin(), media.frames.end(),
                  [](const DecodedMedia::Frame &frame) { return !shows(frame, kRed); }),
        0);
    // the sound track keeps the picture's length, silent where the source was gone
    const double soundEnd
        = media.audioStartSeconds + double(media.firstChannel.size()) / media.sampleRate;
    EXPECT_NEAR(soundEnd, media.videoStartSeconds + media.videoDurationSeconds, 0.25);
    const float loudest = std::accumulate(media.firstChannel.begin(), media.firstChannel.end(),
        0.0f, [](float most, float sample) { return std::max(most, std::fabs(sample)); });
    EXPECT_LT(loudest, 0.01f);
}

// Every picture of a run is taken and written, or left out as the same as the one before:
// none skipped, none dropped. At 640 x 360 here;
// STILLCAST_E2E_FULL_SCREEN=1 records the whole 1920 x 1080 screen for ten seconds instead and
// prints the cost.
TEST_F(QZScreenRecorderE2ETest, KeepsEveryPictureAtThirtyFramesASecond)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    const bool fullScreen = qEnvironmentVariableIsSet("STILLCAST_E2E_FULL_SCREEN");
    const QRect pixels = fullScreen ? m_screens.mainScreen->pixels : QRect(200, 100, 640, 360);
    const auto length = fullScreen ? 10s : 4s;
    auto recorder = makeRecorder(pointsOf(pixels), systemSound(), true);
    const QString path = pathOf("rate.mp4");
    rusage usageBefore {};
    getrusage(RUSAGE_SELF, &usageBefore);
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    std::this_thread::sleep_for(length);
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    rusage usageAfter {};
    getrusage(RUSAGE_SELF, &usageAfter);

    const DecodedMedia media = decodeMedia(path);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.width, pixels.width());
    EXPECT_EQ(media.height, pixels.height());
    ASSERT_GT(media.frames.size() + recorder->unchangedVideoFrameCount(), 30u);
    const double span = media.frames.back().timeSeconds - media.frames.front().timeSeconds;
    const double expected = span * kFps + 1;
    const qint64 captured = recorder->capturedVideoFrameCount();
    const qint64 dropped = recorder->droppedVideoFrameCount();
    const qint64 unchanged = recorder->unchangedVideoFrameCount();
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = seconds(usageAfter.ru_utime) + seconds(usageAfter.ru_stime)
        - seconds(usageBefore.ru_utime) - seconds(usageBefore.ru_stime);
    std::cout << pixels.width() << "x" << pixels.height() << " at " << kFps << " fps: " << expected
              << " frames expected, " << media.frames.size() << " written, " << captured
              << " grabbed, " << unchanged << " unchanged, " << dropped << " dropped; "
              << cpu / span << " CPU-s per second recorded\n";
    // Every frame time is written or counted as dropped; how many a loaded machine drops is
    // the benchmark's to measure (bench/), not a test's.
    EXPECT_NEAR(double(media.frames.size() + unchanged + dropped), expected, 2);
    // only the pictures before the first sound, and those dropped, are not accounted for
    EXPECT_LE(captured - qint64(media.frames.size()) - unchanged, 3 + dropped);
}

namespace {

// Waits until the recorder has written past the given length (pauses left out).
bool recordedPast(const QZScreenRecorder &recorder, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (recorder.recordingDuration() < seconds) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

// A screen that does not change is written as a frame at least every 0.25 s, each lasting until
// the next, and the stop writes the last picture: the file is as long as the run.
TEST_F(QZScreenRecorderE2ETest, StillScreenGivesAFileAsLongAsTheRun)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    for (const bool withSound : { false, true }) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        m_reports = std::make_shared<RecorderReports>();
        TestWindow window(m_display, kWindowPixels, kRed);
        ASSERT_TRUE(window.failure().empty()) << window.failure();
        auto recorder = makeRecorder(pointsOf(kRegionPixels),
            withSound ? std::optional(systemSound()) : std::nullopt, false);
        recorder->setSkipsUnchangedPictures(true);
        const QString path = pathOf(withSound ? "still-sound.mp4" : "still.mp4");
        ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
        ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
        ASSERT_TRUE(recordedPast(*recorder, 5.0));
        const qint64 stopUs = MonotonicClock::nowUs();
        recorder->stopRecording();
        ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

        const DecodedMedia media = decodeMedia(path, kProbeX, kProbeY);
        ASSERT_TRUE(media.finished);
        EXPECT_EQ(media.decodeErrors, 0);
        ASSERT_GE(media.frames.size(), 4u);
        const qint64 unchanged = recorder->unchangedVideoFrameCount();
        const double span = media.frames.back().timeSeconds - media.frames.front().timeSeconds;
        EXPECT_NEAR(double(media.frames.size() + unchanged + recorder->droppedVideoFrameCount()),
            span * kFps + 1, 2);
        EXPECT_LT(media.frames.size() * 2, media.frames.size() + unchanged)
            << "most pictures of a still screen are left out";
        double longestGap = 0;
        for (size_t i = 0; i < media.frames.size(); ++i) {
            EXPECT_TRUE(shows(media.frames[i], kRed)) << "at " << media.frames[i].timeSeconds;
            if (i > 0)
                longestGap = std::max(
                    longestGap, media.frames[i].timeSeconds - media.frames[i - 1].timeSeconds);
        }
        // at least one every 0.25 s; a busy machine delays a grab by a few frames, and each
        // grab it missed (counted as dropped) may lengthen a gap by a period
        EXPECT_LE(longestGap,
            QZScreenRecorder::kMaxUnchangedUs / 1e6 + 0.3
                + double(recorder->droppedVideoFrameCount()) / kFps)
            << recorder->droppedVideoFrameCount() << " grabs missed";
        // the last picture is the one taken at the stop, and it ends the file
        const double stopSeconds = double(stopUs - recorder->firstSampleTimeUs()) / 1e6;
        EXPECT_GT(media.frames.back().timeSeconds, stopSeconds - 0.3);
        const double videoEnd = media.videoStartSeconds + media.videoDurationSeconds;
        EXPECT_NEAR(videoEnd, media.frames.back().timeSeconds + kFrameSeconds, 2 * kFrameSeconds);
        if (withSound) {
            const double soundEnd
                = media.audioStartSeconds + double(media.firstChannel.size()) / media.sampleRate;
            EXPECT_NEAR(soundEnd, videoEnd, 0.25);
        } else {
            // the recorder's own length runs from the first picture to the last one's start
            EXPECT_NEAR(media.videoDurationSeconds, recorder->recordingDuration() + kFrameSeconds,
                2 * kFrameSeconds);
        }
    }
}

// A change after a still stretch is in the file at the moment the screen changed, not at the
// next frame kept for the still screen.
TEST_F(QZScreenRecorderE2ETest, ChangeAfterAStillStretchShowsAtItsTime)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    for (const bool withSound : { false, true }) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        m_reports = std::make_shared<RecorderReports>();
        TestWindow window(m_display, kWindowPixels, kRed);
        ASSERT_TRUE(window.failure().empty()) << window.failure();
        auto recorder = makeRecorder(pointsOf(kRegionPixels),
            withSound ? std::optional(systemSound()) : std::nullopt, false);
        recorder->setSkipsUnchangedPictures(true);
        const QString path = pathOf(withSound ? "change-sound.mp4" : "change.mp4");
        ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
        ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
        ASSERT_TRUE(recordedPast(*recorder, 2.0));
        const qint64 beforeUs = MonotonicClock::nowUs();
        window.paint(kBlue); // done by the server when it returns
        const qint64 afterUs = MonotonicClock::nowUs();
        ASSERT_TRUE(recordedPast(*recorder, recorder->recordingDuration() + 1.0));
        recorder->stopRecording();
        ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

        const DecodedMedia media = decodeMedia(path, kProbeX, kProbeY);
        ASSERT_TRUE(media.finished);
        const auto firstBlue = std::find_if(media.frames.begin(), media.frames.end(),
            [](const DecodedMedia::Frame &frame) { return shows(frame, kBlue); });
        ASSERT_NE(firstBlue, media.frames.end());
        ASSERT_NE(firstBlue, media.frames.begin());
        EXPECT_TRUE(shows(*(firstBlue - 1), kRed));
        EXPECT_TRUE(std::all_of(firstBlue, media.frames.end(),
            [](const DecodedMedia::Frame &frame) { return shows(frame, kBlue); }));
        const double zeroUs = double(recorder->firstSampleTimeUs());
        // taken after the paint began, and by the next grab or so after it was done
        EXPECT_GE(firstBlue->timeSeconds, (double(beforeUs) - zeroUs) / 1e6 - 0.001);
        EXPECT_LE(firstBlue->timeSeconds, (double(afterUs) - zeroUs) / 1e6 + 0.25);
        // the red stretch before it was mostly left out
        EXPECT_GT(recorder->unchangedVideoFrameCount(), 30);
    }
}

// On a still screen the cursor's moves are in the file when they happen, though the picture
// under it is not fetched again between them.
TEST_F(QZScreenRecorderE2ETest, StillScreenRecordsTheCursorsMoves)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    TestWindow window(m_display, kWindowPixels, kRed);
    ASSERT_TRUE(window.failure().empty()) << window.failure();
    const QPoint outside(kWindowPixels.right() + 300, kWindowPixels.top() - 200);
    const QPoint first = kRegionPixels.topLeft() + QPoint(60, 60);
    const QPoint second = kRegionPixels.topLeft() + QPoint(240, 160);
    window.holdPointerAt(first.x(), first.y());
    const std::optional<QPoint> cursorPixel = window.opaqueCursorPixel(kRed);
    ASSERT_TRUE(cursorPixel) << "the cursor has no opaque pixel to look for";
    const QPoint offset = *cursorPixel - first; // from the pointer to that pixel
    window.holdPointerAt(outside.x(), outside.y());

    auto recorder = makeRecorder(pointsOf(kRegionPixels), std::nullopt, true);
    recorder->setSkipsUnchangedPictures(true);
    const QString path = pathOf("cursor-moves.mp4");
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    // when the pointer went to each place, on the file's time line
    std::vector<double> movedAt;
    for (const QPoint &to : { first, second, outside }) {
        ASSERT_TRUE(recordedPast(*recorder, recorder->recordingDuration() + 1.0));
        window.holdPointerAt(to.x(), to.y());
        movedAt.push_back(double(MonotonicClock::nowUs() - recorder->firstSampleTimeUs()) / 1e6);
    }
    ASSERT_TRUE(recordedPast(*recorder, recorder->recordingDuration() + 1.0));
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_GT(recorder->unchangedVideoFrameCount(), 60) << "the still screen was left out";

    const QPoint atFirst = first + offset - kRegionPixels.topLeft();
    const QPoint atSecond = second + offset - kRegionPixels.topLeft();
    const DecodedMedia probes[] = { decodeMedia(path, atFirst.x(), atFirst.y()),
        decodeMedia(path, atSecond.x(), atSecond.y()) };
    for (const DecodedMedia &media : probes) {
        ASSERT_TRUE(media.finished);
        ASSERT_FALSE(media.frames.empty());
    }
    // what the file shows at a time: the last frame that began by then
    const auto cursorShownAt = [](const DecodedMedia &media, double seconds) {
        const auto after = std::upper_bound(media.frames.begin(), media.frames.end(), seconds,
            [](double time, const DecodedMedia::Frame &frame) { return time < frame.timeSeconds; });
        return after != media.frames.begin() && !shows(*(after - 1), kRed);
    };
    // in place by the next grab or so after each move, and gone once it moved on
    const struct
    {
        const char *name;
        int probe;
        double from, to; // seconds of the file
        bool cursor;
    } kSpans[] = {
        { "first place, before the move", 0, 0, movedAt[0] - 0.05, false },
        { "first place, after it", 0, movedAt[0] + 0.25, movedAt[1] - 0.05, true },
        { "first place, left", 0, movedAt[1] + 0.25, movedAt[2] + 1.0, false },
        { "second place, before", 1, 0, movedAt[1] - 0.05, false },
        { "second place, after the move", 1, movedAt[1] + 0.25, movedAt[2] - 0.05, true },
        { "second place, left", 1, movedAt[2] + 0.25, movedAt[2] + 1.0, false },
    };
    for (const auto &span : kSpans) {
        SCOPED_TRACE(span.name);
        int wrong = 0;
        for (double t = span.from; t <= span.to; t += 0.01)
            wrong += cursorShownAt(probes[span.probe], t) != span.cursor;
        EXPECT_EQ(wrong, 0) << "from " << span.from << " s to " << span.to << " s";
    }
}
