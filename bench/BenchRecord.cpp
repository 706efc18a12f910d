// stillcast_bench_record: records a region of an X display with the screen recorder, as the
// recording session sets it up, and prints what the run cost as one JSON object on stdout.
//
//   stillcast_bench_record --output FILE [--region X,Y,W,H] [--fps N] [--bitrate BITS]
//       [--cursor 0|1] [--sound SOURCE] [--seconds S] [--started-file FILE] [--stages N]
//       [--pauses N --pause-seconds P] [--split-seconds T]
//
// The region is in root-window pixels (the whole main screen when left out). The run ends after
// --seconds of recording, or at SIGINT or SIGTERM, as a user's stop would; --started-file is
// created once the first picture reached the file. --stages N first times the grab, the cursor
// and the colour conversion alone over N pictures, outside any recording, beside libyuv's and
// swscale's conversions, and scores each conversion's round trip back to RGB on the last picture.
// --pauses N pauses the run N times for P seconds each (1 by default), spread evenly over the
// --seconds; --split-seconds T ends the file every T seconds and goes on in the next, as the
// session's automatic split does: FILE, then FILE-part2.mp4, FILE-part3.mp4, ...
#include "bench/PictureScore.h"
#include "capture/QZPixelConverter.h"
#include "capture/QZScreenRecorder.h"
#include "platform/MonotonicClock.h"
#include "platform/X11RegionGrabber.h"
#include "platform/X11Screens.h"

#include <QCoreApplication>
#include <QFile>
#include <QRect>

#include <libyuv/convert.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

struct Options
{
    QString output;
    std::optional<QRect> region;
    int fps = 30;
    int bitRate = QZAVRecorder::kDefaultOutputBitRate;
    bool cursor = true;
    QString sound; // empty: no sound
    double seconds = 0; // 0: until a signal
    QString startedFile;
    int stageFrames = 0;
    int pauses = 0;
    double pauseSeconds = 1;
    double splitSeconds = 0; // 0: one file
};

// The recorder's reports, waited on from main.
class Reports : public AVRecorderDelegate
{
public:
    void AVRecorder_updateRecorderStatus_withRecorderInfo(
        QZAVRecorder *, AVRecorderStatus status, const AVRecorderErrorInfo &info) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (status == AVRecorderStatusStarted && !m_startedUs)
            m_startedUs = MonotonicClock::nowUs();
        if (status == AVRecorderStatusFailed) {
            m_failed = true;
            m_error
                = info.value(AVRecorderErrorDomain, info.value(QStringLiteral("error"))).toString();
        }
        m_changed.notify_all();
    }
    void AVRecorder_didFinishRecorderWithOutputFilePath_error(
        QZAVRecorder *, const QString &, const AVRecorderErrorInfo &error) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishedUs = MonotonicClock::nowUs();
        if (!error.isEmpty())
            m_error = error.value(AVRecorderErrorDomain, error.value(QStringLiteral("error")))
                          .toString();
        m_changed.notify_all();
    }

    // The time of the report, 0 when none came within the timeout.
    qint64 waitForStart(std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, timeout, [this] { return m_startedUs || m_failed; });
        return m_startedUs;
    }
    qint64 waitForFinish(std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, timeout, [this] { return m_finishedUs != 0; });
        return m_finishedUs;
    }
    QString error()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_startedUs = 0;
    qint64 m_finishedUs = 0;
    bool m_failed = false;
    QString m_error;
};

bool parse(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const QString value = QString::fromLocal8Bit(argv[++i]);
        bool ok = true;
        if (arg == "--output") {
            options->output = value;
        } else if (arg == "--region") {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() != 4)
                return false;
            int numbers[4];
            for (int k = 0; k < 4 && ok; ++k)
                numbers[k] = parts[k].toInt(&ok);
            options->region = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
        } else if (arg == "--fps") {
            options->fps = value.toInt(&ok);
        } else if (arg == "--bitrate") {
            options->bitRate = value.toInt(&ok);
        } else if (arg == "--cursor") {
            options->cursor = value.toInt(&ok) != 0;
        } else if (arg == "--sound") {
            options->sound = value;
        } else if (arg == "--seconds") {
            options->seconds = value.toDouble(&ok);
        } else if (arg == "--started-file") {
            options->startedFile = value;
        } else if (arg == "--stages") {
            options->stageFrames = value.toInt(&ok);
        } else if (arg == "--pauses") {
            options->pauses = value.toInt(&ok);
        } else if (arg == "--pause-seconds") {
            options->pauseSeconds = value.toDouble(&ok);
        } else if (arg == "--split-seconds") {
            options->splitSeconds = value.toDouble(&ok);
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    const bool timed = options->seconds > 0 || (options->pauses == 0 && options->splitSeconds == 0);
    return !options->output.isEmpty() && options->fps > 0 && options->bitRate > 0
        && options->pauses >= 0 && options->pauseSeconds > 0 && options->splitSeconds >= 0 && timed;
}

double cpuSeconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

std::string jsonText(const QString &text)
{
    std::string out = "\"";
    for (const char ch : text.toStdString()) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        if (static_cast<unsigned char>(ch) >= 0x20)
            out += ch;
    }
    return out + "\"";
}

// swscale as ffmpeg's command-line tool sets it up for x11grab: bgr0 to yuv420p, bicubic.
bool swscaleToI420(const uint8_t *bgra, int stride, QZVideoFrame &picture)
{
    SwsContext *scale
        = sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_BGR0, picture.width(),
            picture.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scale)
        return false;
    uint8_t *planes[3] = { picture.data(0), picture.data(1), picture.data(2) };
    const int strides[3] = { picture.stride(0), picture.stride(1), picture.stride(2) };
    sws_scale(scale, &bgra, &stride, 0, picture.height(), planes, strides);
    sws_freeContext(scale);
    return true;
}

// The picture back to planar RGB as ffmpeg's filters would for a comparison (BT.601, limited
// range, full chroma interpolation), then the mean SSIM (8 x 8 windows every 4 pixels) and PSNR
// of the three channels against the grabbed picture.
std::string roundTripScore(const uint8_t *bgra, int stride, const QZVideoFrame &picture)
{
    const int w = picture.width(), h = picture.height();
    SwsContext *scale = sws_getContext(
        w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_GBRP, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scale)
        return "null";
    std::vector<uint8_t> gbr(size_t(w) * h * 3);
    uint8_t *planes[3] = { gbr.data(), gbr.data() + size_t(w) * h, gbr.data() + size_t(w) * h * 2 };
    const int strides[3] = { w, w, w };
    const uint8_t *from[3] = { picture.data(0), picture.data(1), picture.data(2) };
    const int fromStrides[3] = { picture.stride(0), picture.stride(1), picture.stride(2) };
    sws_scale(scale, from, fromStrides, 0, h, planes, strides);
    sws_freeContext(scale);
    double ssim = 0, squared = 0;
    const int byteOf[3] = { 1, 0, 2 }; // G, B, R planes against BGRA bytes
    for (int c = 0; c < 3; ++c) {
        const PictureScore::Score one
            = PictureScore::score({ bgra + byteOf[c], stride, 4 }, { planes[c], w, 1 }, w, h);
        ssim += one.ssim / 3;
        squared += one.squaredError;
    }
    const double mse = squared / (3.0 * w * h);
    char text[96];
    std::snprintf(text, sizeof text, "{\"ssim\": %.4f, \"psnr\": %.2f}", ssim,
        mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return text;
}

// Milliseconds per picture of the grab, the grab with the cursor blended, and the conversion,
// each the mean over `frames` pictures taken back to back.
std::string timeStages(const QRect &pixels, int frames)
{
    X11RegionGrabber grabber;
    if (!grabber.open(pixels))
        return "{\"error\": " + jsonText(grabber.errorText()) + "}";
    const int width = grabber.region().width(), height = grabber.region().height();
    QZVideoFrame picture(width & ~1, height & ~1);
    const auto meanMs = [frames](qint64 totalUs) { return double(totalUs) / frames / 1000.0; };
    qint64 grabUs = 0, cursorUs = 0, convertUs = 0, allocateConvertUs = 0, libyuvUs = 0,
           swscaleUs = 0;
    QZVideoFrame libyuvPicture(width & ~1, height & ~1), swscalePicture(width & ~1, height & ~1);
    for (int i = 0; i < frames; ++i) {
        qint64 t0 = MonotonicClock::nowUs();
        grabber.grab(false);
        grabUs += MonotonicClock::nowUs() - t0;
        t0 = MonotonicClock::nowUs();
        grabber.grab(true);
        cursorUs += MonotonicClock::nowUs() - t0;
        const X11GrabView view = grabber.lastGrab();
        t0 = MonotonicClock::nowUs();
        QZPixelConverter::convertBGRAToI420(view.data, view.stride, width, height, picture);
        convertUs += MonotonicClock::nowUs() - t0;
        // as the grab loop does it: a new picture every time
        t0 = MonotonicClock::nowUs();
        QZPixelConverter::convertBGRAToI420(view.data, view.stride, width, height);
        allocateConvertUs += MonotonicClock::nowUs() - t0;
        // the conversions to compare with
        t0 = MonotonicClock::nowUs();
        libyuv::ARGBToI420(view.data, view.stride, libyuvPicture.data(0), libyuvPicture.stride(0),
            libyuvPicture.data(1), libyuvPicture.stride(1), libyuvPicture.data(2),
            libyuvPicture.stride(2), libyuvPicture.width(), libyuvPicture.height());
        libyuvUs += MonotonicClock::nowUs() - t0;
        t0 = MonotonicClock::nowUs();
        swscaleToI420(view.data, view.stride, swscalePicture);
        swscaleUs += MonotonicClock::nowUs() - t0;
    }
    const X11GrabView last = grabber.lastGrab();
    char text[512];
    std::snprintf(text, sizeof text,
        "{\"frames\": %d, \"grabMs\": %.3f, \"grabWithCursorMs\": %.3f, \"convertMs\": %.3f, "
        "\"newPictureAndConvertMs\": %.3f, \"libyuvConvertMs\": %.3f, \"swscaleConvertMs\": %.3f, "
        "\"roundTrip\": {\"ours\": %s, \"libyuv\": %s, \"swscale\": %s}}",
        frames, meanMs(grabUs), meanMs(cursorUs), meanMs(convertUs), meanMs(allocateConvertUs),
        meanMs(libyuvUs), meanMs(swscaleUs),
        roundTripScore(last.data, last.stride, picture).c_str(),
        roundTripScore(last.data, last.stride, libyuvPicture).c_str(),
        roundTripScore(last.data, last.stride, swscalePicture).c_str());
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // SIGINT and SIGTERM are taken by sigtimedwait below, never by a thread of the recorder:
    // blocked here, before any thread exists, they stay blocked in every thread made later.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
            "usage: %s --output FILE [--region X,Y,W,H] [--fps N] [--bitrate BITS] "
            "[--cursor 0|1] [--sound SOURCE] [--seconds S] [--started-file FILE] [--stages N] "
            "[--pauses N --pause-seconds P] [--split-seconds T]\n",
            argv[0]);
        return 2;
    }
    const X11ScreenList screens = X11Screens().read();
    if (!screens.mainScreen) {
        std::fprintf(stderr, "bench_record: no screen on the X display $DISPLAY\n");
        return 1;
    }
    const X11Screen &main = *screens.mainScreen;
    const QRect pixels = options.region.value_or(main.pixels);
    const std::string stages
        = options.stageFrames > 0 ? timeStages(pixels, options.stageFrames) : std::string();

    // set up as the recording session does
    auto reports = std::make_shared<Reports>();
    std::shared_ptr<QZScreenRecorder> recorder;
    const auto startPart = [&](const QString &path) {
        reports = std::make_shared<Reports>();
        recorder = std::make_shared<QZScreenRecorder>();
        recorder->setRecordRect(
            ScreenGeometry(main.pixels, main.scaleFactor).fromX11(QRectF(pixels)));
        recorder->setOutputFrameRate(options.fps);
        recorder->setOutputBitRate(options.bitRate);
        recorder->setCapturesCursor(options.cursor);
        recorder->setRecordScreenFrame(main.frame);
        recorder->setScreenDisplayId(0);
        recorder->setScaleFactor(main.scaleFactor);
        recorder->setIsShowAudioLevel(false);
        recorder->setDelegate(reports);
        recorder->setOutputVideoQuality(QStringLiteral("AVCaptureSessionPresetHigh"));
        if (options.sound.isEmpty())
            recorder->setInputAudioDevices(std::nullopt);
        else
            recorder->setInputAudioDevices(QList<AudioCaptureDevice> { AudioCaptureDevice {
                options.sound, options.sound, options.sound.endsWith(".monitor") } });
        if (!recorder->startRecording_error(QUrl::fromLocalFile(path))) {
            std::fprintf(stderr, "bench_record: the recorder did not start (see the log above)\n");
            return qint64(0);
        }
        const qint64 started = reports->waitForStart(std::chrono::seconds(10));
        if (!started) {
            std::fprintf(stderr, "bench_record: no picture reached the file: %s\n",
                qPrintable(reports->error()));
            recorder->stopRecording();
        }
        return started;
    };

    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const qint64 startCallUs = MonotonicClock::nowUs();
    const qint64 startedUs = startPart(options.output);
    if (!startedUs)
        return 1;
    if (!options.startedFile.isEmpty()) {
        QFile marker(options.startedFile);
        marker.open(QIODevice::WriteOnly);
    }

    // the pauses and split parts to come, by time since the start
    struct Step
    {
        qint64 atUs;
        enum { Pause, Resume, Split } what;
    };
    std::vector<Step> steps;
    const qint64 runUs = qint64(options.seconds * 1e6);
    for (int i = 1; i <= options.pauses; ++i) {
        const qint64 at = runUs * i / (options.pauses + 1);
        steps.push_back({ at, Step::Pause });
        steps.push_back({ at + qint64(options.pauseSeconds * 1e6), Step::Resume });
    }
    if (options.splitSeconds > 0) {
        for (qint64 at = qint64(options.splitSeconds * 1e6); at < runUs;
             at += qint64(options.splitSeconds * 1e6))
            steps.push_back({ at, Step::Split });
    }
    std::sort(
        steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.atUs < b.atUs; });
    int part = 1;
    double earlierPartsSeconds = 0;
    bool signalled = false;
    const auto waitUntil = [&](std::optional<qint64> atUs) { // false at a stop signal
        timespec timeout {};
        timespec *wait = nullptr;
        if (atUs) {
            const qint64 leftUs = std::max<qint64>(0, *atUs - MonotonicClock::nowUs());
            timeout = { time_t(leftUs / 1000000), long(leftUs % 1000000) * 1000 };
            wait = &timeout;
        }
        int got;
        while ((got = sigtimedwait(&stopSignals, nullptr, wait)) < 0 && errno == EINTR) { }
        return got < 0;
    };
    for (const Step &step : steps) {
        if (!waitUntil(startedUs + step.atUs)) {
            signalled = true;
            break;
        }
        if (step.what == Step::Pause) {
            recorder->pauseRecording();
        } else if (step.what == Step::Resume) {
            recorder->resumeRecording();
        } else {
            earlierPartsSeconds += recorder->recordingDuration();
            recorder->stopRecording();
            if (!reports->waitForFinish(std::chrono::seconds(60)) || !reports->error().isEmpty()) {
                std::fprintf(stderr, "bench_record: part %d did not finish: %s\n", part,
                    qPrintable(reports->error()));
                return 1;
            }
            ++part;
            QString path = options.output;
            if (path.endsWith(QStringLiteral(".mp4")))
                path.chop(4);
            if (!startPart(path + QStringLiteral("-part%1.mp4").arg(part)))
                return 1;
        }
    }
    // record until the time is up or a stop signal comes
    if (!signalled)
        waitUntil(options.seconds > 0 ? std::optional<qint64>(startedUs + runUs) : std::nullopt);

    const double recordedSeconds = earlierPartsSeconds + recorder->recordingDuration();
    const qint64 stopUs = MonotonicClock::nowUs();
    recorder->stopRecording();
    const qint64 finishedUs = reports->waitForFinish(std::chrono::seconds(60));
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const double userSeconds = cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
    const double systemSeconds = cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);

    std::printf("{\"width\": %d, \"height\": %d, \"fps\": %d, \"bitRate\": %d, \"cursor\": %s, "
                "\"sound\": %s, \"startMs\": %.1f, \"recordedSeconds\": %.3f, "
                "\"stopToFinishMs\": %.1f, \"finished\": %s, \"capturedFrames\": %lld, "
                "\"droppedFrames\": %lld, \"unchangedFrames\": %lld, \"cpuUserSeconds\": %.3f, "
                "\"cpuSystemSeconds\": %.3f, "
                "\"maxRssKb\": %ld, \"error\": %s%s%s}\n",
        pixels.width(), pixels.height(), options.fps, options.bitRate,
        options.cursor ? "true" : "false", jsonText(options.sound).c_str(),
        double(startedUs - startCallUs) / 1000.0, recordedSeconds,
        finishedUs ? double(finishedUs - stopUs) / 1000.0 : -1.0, finishedUs ? "true" : "false",
        static_cast<long long>(recorder->capturedVideoFrameCount()),
        static_cast<long long>(recorder->droppedVideoFrameCount()),
        static_cast<long long>(recorder->unchangedVideoFrameCount()), userSeconds, systemSeconds,
        after.ru_maxrss, jsonText(reports->error()).c_str(),
        stages.empty() ? "" : ", \"stages\": ", stages.c_str());
    std::fflush(stdout);
    return finishedUs && reports->error().isEmpty() ? 0 : 1;
}
