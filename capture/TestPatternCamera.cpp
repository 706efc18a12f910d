/*
 * Stands in for a camera by painting YUYV pictures in memory: still colour bars above a strip in
 * which a square moves sideways. The order is open, start, then nextFrame repeatedly. start sets
 * the time origin, and due times, timestamps and the square's position all follow from the picture
 * index. m_mutex covers the interrupt flag and error text; the picture and index are used without
 * it.
 */
#include "capture/TestPatternCamera.h"

#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace {

// White, yellow, cyan, green, magenta, red, blue, black at three quarters of full scale, the
// usual bars: far apart in colour, and none clipped by the limited range of the file.
constexpr uint32_t kBars[TestPatternCamera::kBarCount]
    = { 0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x101010 };
constexpr uint32_t kStripColour = 0x282828;
constexpr uint32_t kSquareColour = 0xF08020;
constexpr int kSquareSide = 80;
constexpr int kSquareStep = 8; // pixels per frame: a slow, clearly visible movement

// A count instead of a flag: a camera opened at 0 fails once this becomes 1, while one opened
// afterwards stores 1 and works.
std::atomic<int> g_unplugGeneration { 0 };

struct Yuv
{
    uint8_t y, u, v;
};

// BT.601, limited range: what libyuv and the file use.
Yuv yuvOf(uint32_t rgb)
{
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    // Adding 128 before the shift rounds to the nearest value. Grey 0xBFBFBF gives Y = ((220 * 191
    // + 128) >> 8) + 16 = 180, while U and V stay at 128 because their weights sum to zero.
    return { uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
        uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
        uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128) };
}

} // namespace

uint32_t TestPatternCamera::barColour(int index)
{
    return kBars[std::clamp(index, 0, kBarCount - 1)];
}

uint32_t TestPatternCamera::colourAt(int x, int)
{
    return barColour(x * kBarCount / kWidth);
}

CameraCaptureDevice TestPatternCamera::device()
{
    return CameraCaptureDevice { kUniqueID, kName, QString() };
}

bool TestPatternCamera::isListed()
{
    return qEnvironmentVariable("STILLCAST_TEST_CAMERA") == QLatin1String("1");
}

void TestPatternCamera::unplugForTesting()
{
    ++g_unplugGeneration;
}

bool TestPatternCamera::open()
{
    m_generation = g_unplugGeneration;
    return true;
}

std::vector<CameraFormat> TestPatternCamera::formats() const
{
    return { CameraFormat { CameraPixelFormat::YUYV, kWidth, kHeight, double(kFramesPerSecond) } };
}

CameraFormat TestPatternCamera::streamFormat() const
{
    return formats().front();
}

bool TestPatternCamera::start(const CameraFormat &format)
{
    if (m_generation < 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errorText = QStringLiteral("not open");
        return false;
    }
    // Another size is logged, not refused: frames still come as kWidth x kHeight, so the consumer
    // must go by the frame's own fields.
    if (format.width != kWidth || format.height != kHeight)
        SystemLog::write(QStringLiteral("[TestPatternCamera::start] %1 x %2 asked for; the "
                                        "pattern is %3 x %4")
                             .arg(format.width)
                             .arg(format.height)
                             .arg(kWidth)
                             .arg(kHeight));
    {
        // Without this, an interrupt from an earlier run would end every nextFrame at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = false;
    }
    m_picture.assign(size_t(kWidth) * kHeight * 2, 0);
    m_startUs = MonotonicClock::nowUs();
    m_nextIndex = 0;
    m_barsPainted = false;
    m_streaming = true;
    return true;
}

void TestPatternCamera::paint(qint64 index)
{
    // Two neighbouring pixels share one U and one V in YUYV, so each pair takes the colour at its
    // left, even x.
    const auto fillRows = [this](int top, int bottom, const auto &colourOfPair) {
        for (int y = top; y < bottom; ++y) {
            uint8_t *row = m_picture.data() + size_t(y) * kWidth * 2;
            for (int x = 0; x < kWidth; x += 2) {
                const Yuv c = yuvOf(colourOfPair(x));
                row[x * 2] = c.y;
                row[x * 2 + 1] = c.u;
                row[x * 2 + 2] = c.y;
                row[x * 2 + 3] = c.v;
            }
        }
    };
    // with the first picture given, which is not picture 0 when the reader came late
    if (!m_barsPainted) {
        fillRows(0, kBarsHeight, [](int x) { return colourAt(x, 0); });
        m_barsPainted = true;
    }
    const int squareLeft = int((index * kSquareStep) % kWidth);
    fillRows(kBarsHeight, kHeight, [squareLeft](int x) {
        // Adding kWidth keeps the distance from going negative when the square wraps: with its
        // left edge at kWidth - 40, x = 10 is 50 pixels in and still coloured.
        const int fromLeft = (x - squareLeft + kWidth) % kWidth;
        return fromLeft < kSquareSide ? kSquareColour : kStripColour;
    });
}

CameraSource::Wait TestPatternCamera::nextFrame(
    std::chrono::milliseconds timeout, const FrameConsumer &consumer)
{
    if (!m_streaming)
        return Wait::Failed;
    const qint64 periodUs = 1000000 / kFramesPerSecond;
    const qint64 dueUs = m_startUs + m_nextIndex * periodUs;
    const qint64 nowUs = MonotonicClock::nowUs();
    const qint64 waitUs = std::min<qint64>(dueUs - nowUs, qint64(timeout.count()) * 1000);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A frame already due waits no time but still passes the interrupt and unplug checks
        // below.
        m_wake.wait_for(lock, std::chrono::microseconds(std::max<qint64>(waitUs, 0)),
            [this] { return m_interrupted; });
        if (m_interrupted)
            return Wait::Interrupted;
        if (m_generation != g_unplugGeneration) {
            m_errorText = QStringLiteral("the camera was unplugged");
            return Wait::Failed;
        }
    }
    if (MonotonicClock::nowUs() < dueUs)
        return Wait::TimedOut;
    // a reader that fell behind gets the latest frame, as a real camera drops the others
    m_nextIndex = std::max(m_nextIndex, (MonotonicClock::nowUs() - m_startUs) / periodUs);
    paint(m_nextIndex);
    CameraFrame frame;
    frame.pixelFormat = CameraPixelFormat::YUYV;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.strideBytes = kWidth * 2;
    // Points into m_picture, which the next paint overwrites, so a consumer that keeps the picture
    // must copy it.
    frame.data = m_picture.data();
    frame.size = m_picture.size();
    // Computed from the index, not the clock, so a late wake-up does not shift the timestamp.
    frame.timeUs = m_startUs + m_nextIndex * periodUs;
    frame.durationUs = periodUs;
    ++m_nextIndex;
    consumer(frame);
    return Wait::Frame;
}

void TestPatternCamera::interrupt()
{
    {
        // Setting the flag under the lock keeps nextFrame from missing the wake-up between testing
        // it and going to sleep. It stays set until the next start.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

void TestPatternCamera::stop()
{
    m_streaming = false;
}

QString TestPatternCamera::errorText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorText;
}
