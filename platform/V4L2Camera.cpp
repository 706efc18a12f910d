/*
 * Captures frames from a V4L2 camera through buffers that the driver shares by mmap. devices()
 * lists the nodes that offer a readable format, open() checks the chosen node and collects its
 * formats, and start() sets format and rate, queues the buffers and turns streaming on.
 * nextFrame() then waits for a filled buffer, lends it to the consumer and queues it again, while
 * interrupt() ends that wait through an eventfd. stop() undoes start() but leaves the node open,
 * so another start() may follow.
 */
#include "platform/V4L2Camera.h"

#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The rate the recorder asks for: what a player shows smoothly without asking a camera for more
// light per second than a room gives.
constexpr double kWantedFramesPerSecond = 30;

// Sizes tried on a camera that offers a range of sizes instead of a list.
constexpr struct
{
    int width, height;
} kStepwiseSizes[] = { { 320, 240 }, { 352, 288 }, { 640, 480 }, { 960, 540 }, { 1280, 720 },
    { 1920, 1080 }, { 3840, 2160 } };

// A signal can cut an ioctl short with EINTR, so the call is repeated until it succeeds or fails
// for another reason. errno is then left for the caller to read.
int xioctl(int fd, unsigned long request, void *argument)
{
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// An empty result means the recorder cannot read the format: listings pass over it, and start()
// fails if the driver settles on it.
std::optional<CameraPixelFormat> pixelFormatOf(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return CameraPixelFormat::YUYV;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return CameraPixelFormat::MJPEG;
    default:
        return std::nullopt;
    }
}

uint32_t fourccOf(CameraPixelFormat format)
{
    return format == CameraPixelFormat::YUYV ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
}

// The capture capabilities of the node itself, not of the whole device (a UVC camera's second
// node carries only metadata).
uint32_t nodeCapabilities(const v4l2_capability &capability)
{
    // device_caps holds a valid value only when the V4L2_CAP_DEVICE_CAPS bit is set.
    return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                            : capability.capabilities;
}

// The rate to ask for among the frame intervals offered for one size.
double chosenRate(int fd, uint32_t fourcc, uint32_t width, uint32_t height)
{
    // best is the highest rate up to the wanted one, slowestAbove the lowest rate beyond it, used
    // only when best stays 0. Offers of 60, 30 and 15 give 30; offers of 60 and 50 give 50.
    double best = 0, slowestAbove = 0;
    v4l2_frmivalenum interval {};
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    for (interval.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
         ++interval.index) {
        // Intervals are seconds per frame, so the shortest period of a range is its fastest rate.
        const v4l2_fract period = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE
            ? interval.discrete
            : interval.stepwise.min;
        if (period.numerator == 0)
            continue;
        const double rate = double(period.denominator) / period.numerator;
        // The half frame of slack admits rates a hair above 30, such as 10000000/333333 =
        // 30.00003.
        if (rate <= kWantedFramesPerSecond + 0.5)
            best = std::max(best, rate);
        else if (slowestAbove == 0 || rate < slowestAbove)
            slowestAbove = rate;
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            // a range: the wanted rate when it lies inside
            const v4l2_fract slowest = interval.stepwise.max;
            // For a range of 1/60 s to 1/5 s, rate is 60 and the slowest rate is 5, so 30 lies
            // inside and is chosen. A range from 1/15 s to 1/5 s gives its fastest rate, 15.
            if (slowest.numerator
                && double(slowest.denominator) / slowest.numerator <= kWantedFramesPerSecond)
                best = std::max(best, std::min(rate, kWantedFramesPerSecond));
            break;
        }
    }
    // Returns 0 when the driver lists no intervals; start() then leaves the rate alone.
    return best > 0 ? best : slowestAbove;
}

// The by-id link of every node that has one.
std::map<QString, QString> byIdLinks()
{
    std::map<QString, QString> links;
    const QDir folder(QStringLiteral("/dev/v4l/by-id"));
    if (!folder.exists())
        return links;
    for (const QFileInfo &link : folder.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        // The link is resolved to its /dev node, which becomes the map key. A dangling link
        // resolves to an empty path and is skipped; where several links lead to one node, the
        // first by name wins.
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !links.count(target))
            links[target] = link.absoluteFilePath();
    }
    return links;
}

} // namespace

std::vector<CameraCaptureDevice> V4L2Camera::devices()
{
    std::vector<CameraCaptureDevice> found;
    const QDir dev(QStringLiteral("/dev"));
    // QDir::System is needed because device nodes are not regular files.
    QStringList nodes = dev.entryList({ QStringLiteral("video*") }, QDir::System | QDir::Files);
    if (nodes.isEmpty())
        return found;
    // Sorts by the number after "video", so that video10 comes after video2 and not before it.
    std::sort(nodes.begin(), nodes.end(),
        [](const QString &a, const QString &b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    const std::map<QString, QString> links = byIdLinks();
    for (const QString &node : nodes) {
        const QString path = dev.filePath(node);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue; // busy elsewhere, or not ours to open: not offered
        v4l2_capability capability {};
        bool usable = xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0
            && (nodeCapabilities(capability) & V4L2_CAP_VIDEO_CAPTURE)
            && (nodeCapabilities(capability) & V4L2_CAP_STREAMING);
        if (usable) {
            usable = false;
            v4l2_fmtdesc description {};
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The driver ends the list by failing the ioctl for the first index past the last
            // format.
            for (description.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0;
                 ++description.index)
                usable = usable || pixelFormatOf(description.pixelformat).has_value();
        }
        ::close(fd);
        if (!usable)
            continue;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const auto link = links.find(canonical);
        CameraCaptureDevice device;
        // The by-id link is preferred because it names the hardware, while the number in
        // /dev/videoN can change when cameras are plugged in again.
        device.uniqueID = link != links.end() ? link->second : path;
        // card is a fixed-size array, so the length search is bounded by its size.
        device.localizedName = QString::fromUtf8(reinterpret_cast<const char *>(capability.card),
            int(strnlen(reinterpret_cast<const char *>(capability.card), sizeof capability.card)));
        if (device.localizedName.isEmpty())
            device.localizedName = node;
        device.devicePath = path;
        found.push_back(device);
    }
    return found;
}

V4L2Camera::V4L2Camera(const CameraCaptureDevice &device)
    : m_device(device)
{ }

V4L2Camera::~V4L2Camera()
{
    // stop() needs the descriptor to end streaming and release the buffers, so it runs before the
    // close.
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Always returns false, so that a failing step can record its reason and return in one statement.
// The mutex lets another thread read the text through errorText(); it is released before logging.
bool V4L2Camera::fail(const QString &text)
{
    {
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errorText = text;
    }
    SystemLog::write(QStringLiteral("[V4L2Camera] %1: %2").arg(m_device.devicePath, text));
    return false;
}

QString V4L2Camera::errorText() const
{
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_errorText;
}

bool V4L2Camera::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(
        QFile::encodeName(m_device.devicePath).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot open: %1").arg(errnoText(errno)));
    v4l2_capability capability {};
    if (xioctl(m_fd, VIDIOC_QUERYCAP, &capability) < 0) {
        // errno is saved first because close() may overwrite it. Resetting m_fd to -1 lets a later
        // open() try again instead of returning early as already open.
        const int code = errno;
        ::close(m_fd);
        m_fd = -1;
        return fail(QStringLiteral("not a V4L2 device: %1").arg(errnoText(code)));
    }
    const uint32_t caps = nodeCapabilities(capability);
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        ::close(m_fd);
        m_fd = -1;
        return fail(QStringLiteral("does not capture video by streaming"));
    }
    // poll() can watch an eventfd together with the camera, which is how interrupt() reaches a
    // waiting nextFrame().
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        const int code = errno;
        ::close(m_fd);
        m_fd = -1;
        return fail(QStringLiteral("no eventfd: %1").arg(errnoText(code)));
    }
    readFormats();
    if (m_formats.empty()) {
        ::close(m_fd);
        m_fd = -1;
        return fail(QStringLiteral("offers neither YUYV nor MJPEG"));
    }
    return true;
}

void V4L2Camera::readFormats()
{
    m_formats.clear();
    v4l2_fmtdesc description {};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; xioctl(m_fd, VIDIOC_ENUM_FMT, &description) == 0;
         ++description.index) {
        const std::optional<CameraPixelFormat> format = pixelFormatOf(description.pixelformat);
        if (!format)
            continue;
        const auto add = [&](uint32_t width, uint32_t height) {
            CameraFormat offered;
            offered.pixelFormat = *format;
            offered.width = int(width);
            offered.height = int(height);
            offered.framesPerSecond = chosenRate(m_fd, description.pixelformat, width, height);
            // A camera may list both MJPEG and JPEG, which map to the same pixel format, so equal
            // entries are dropped.
            if (std::find(m_formats.begin(), m_formats.end(), offered) == m_formats.end())
                m_formats.push_back(offered);
        };
        v4l2_frmsizeenum size {};
        size.pixel_format = description.pixelformat;
        for (size.index = 0; xioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(size.discrete.width, size.discrete.height);
                continue;
            }
            // A range is a single entry, so the common sizes within its bounds are offered and the
            // loop ends. A range from 160 x 120 to 1280 x 720 yields the first five.
            for (const auto &common : kStepwiseSizes) {
                const auto &range = size.stepwise;
                if (uint32_t(common.width) >= range.min_width
                    && uint32_t(common.width) <= range.max_width
                    && uint32_t(common.height) >= range.min_height
                    && uint32_t(common.height) <= range.max_height)
                    add(uint32_t(common.width), uint32_t(common.height));
            }
            break;
        }
    }
}

bool V4L2Camera::start(const CameraFormat &format)
{
    if (m_fd < 0)
        return fail(QStringLiteral("not open"));
    // Drivers refuse a new format while buffers are allocated, so an earlier stream is taken down
    // first.
    stop();
    // a stale wake-up from before this start is dropped
    uint64_t pending = 0;
    // Reading an eventfd resets its counter to zero; the next read then fails at once, which ends
    // the loop.
    while (::read(m_wakeFd, &pending, sizeof pending) > 0) { }

    v4l2_format wanted {};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.width = uint32_t(format.width);
    wanted.fmt.pix.height = uint32_t(format.height);
    wanted.fmt.pix.pixelformat = fourccOf(format.pixelFormat);
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(m_fd, VIDIOC_S_FMT, &wanted) < 0)
        return fail(QStringLiteral("VIDIOC_S_FMT %1 x %2: %3")
                        .arg(format.width)
                        .arg(format.height)
                        .arg(errnoText(errno)));
    // VIDIOC_S_FMT may succeed with another size or format than asked and writes back what it
    // chose. From here on the returned values count, not the requested ones.
    const std::optional<CameraPixelFormat> got = pixelFormatOf(wanted.fmt.pix.pixelformat);
    if (!got || wanted.fmt.pix.width < 2 || wanted.fmt.pix.height < 2)
        return fail(QStringLiteral("the driver chose a format the recorder cannot read"));
    m_streamFormat = CameraFormat { *got, int(wanted.fmt.pix.width), int(wanted.fmt.pix.height),
        format.framesPerSecond };
    m_strideBytes = int(wanted.fmt.pix.bytesperline);
    // YUYV takes two bytes per pixel, so a row of 640 pixels needs at least 1280 bytes. A smaller
    // value from the driver is raised to that.
    if (*got == CameraPixelFormat::YUYV && m_strideBytes < m_streamFormat.width * 2)
        m_strideBytes = m_streamFormat.width * 2;

    // the rate, where the driver lets us choose it
    if (format.framesPerSecond > 0) {
        v4l2_streamparm parameters {};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_G_PARM, &parameters) == 0
            && (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
            // The period is given in thousandths to keep fractional rates: 29.97 frames per second
            // becomes 1000/29970. A refusal is only logged, since the camera still delivers at its
            // own rate.
            parameters.parm.capture.timeperframe.numerator = 1000;
            parameters.parm.capture.timeperframe.denominator
                = uint32_t(format.framesPerSecond * 1000 + 0.5);
            if (xioctl(m_fd, VIDIOC_S_PARM, &parameters) < 0)
                SystemLog::write(QStringLiteral("[V4L2Camera::start] %1 keeps its own frame rate: "
                                                "%2")
                                     .arg(m_device.devicePath, errnoText(errno)));
        }
    }

    v4l2_requestbuffers request {};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2)
        return fail(QStringLiteral("VIDIOC_REQBUFS: %1").arg(errnoText(errno)));
    // The driver may grant another number of buffers than kBufferCount, so the loop runs over the
    // count it wrote back.
    for (uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) {
            const int code = errno;
            releaseBuffers();
            return fail(QStringLiteral("VIDIOC_QUERYBUF: %1").arg(errnoText(code)));
        }
        void *mapped = mmap(
            nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (mapped == MAP_FAILED) {
            const int code = errno;
            releaseBuffers();
            return fail(QStringLiteral("mmap: %1").arg(errnoText(code)));
        }
        // Recorded before queueing, so that releaseBuffers() also unmaps this buffer if
        // VIDIOC_QBUF fails.
        m_buffers.push_back(Mapping { mapped, buffer.length });
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
            const int code = errno;
            releaseBuffers();
            return fail(QStringLiteral("VIDIOC_QBUF: %1").arg(errnoText(code)));
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
        const int code = errno;
        releaseBuffers();
        return fail(QStringLiteral("VIDIOC_STREAMON: %1").arg(errnoText(code)));
    }
    m_streaming = true;
    return true;
}

CameraSource::Wait V4L2Camera::nextFrame(
    std::chrono::milliseconds timeout, const FrameConsumer &consumer)
{
    if (!m_streaming)
        return Wait::Failed;
    const qint64 deadlineUs = MonotonicClock::nowUs() + qint64(timeout.count()) * 1000;
    for (;;) {
        // Rounded up to whole milliseconds, so that 1500 us left becomes a wait of 2 ms and the
        // last fraction does not turn into a busy loop. It is recomputed on each pass, so retries
        // do not extend the deadline.
        const qint64 leftMs = (deadlineUs - MonotonicClock::nowUs() + 999) / 1000;
        if (leftMs <= 0)
            return Wait::TimedOut;
        pollfd waits[2] = { { m_fd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        const int ready = ::poll(waits, 2, int(leftMs));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("poll: %1").arg(errnoText(errno)));
            return Wait::Failed;
        }
        if (ready == 0)
            return Wait::TimedOut;
        // Checked before the camera, so an interrupt wins over a frame that is ready. The eventfd
        // is not read here: further calls also return Interrupted until start() drains it.
        if (waits[1].revents & POLLIN)
            return Wait::Interrupted;
        if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fail(QStringLiteral("the camera went away"));
            return Wait::Failed;
        }
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            // No buffer was ready after all, so the wait resumes with the time that is left.
            if (errno == EAGAIN)
                continue;
            fail(errno == ENODEV || errno == EIO
                    ? QStringLiteral("the camera went away (%1)").arg(errnoText(errno))
                    : QStringLiteral("VIDIOC_DQBUF: %1").arg(errnoText(errno)));
            return Wait::Failed;
        }
        const bool whole = !(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.bytesused > 0
            && buffer.index < m_buffers.size();
        if (whole) {
            CameraFrame frame;
            frame.pixelFormat = m_streamFormat.pixelFormat;
            frame.width = m_streamFormat.width;
            frame.height = m_streamFormat.height;
            frame.strideBytes = frame.pixelFormat == CameraPixelFormat::YUYV ? m_strideBytes : 0;
            // Points straight into the driver's buffer, without a copy. The data is valid only
            // during the consumer call, because the driver may overwrite it once the buffer is
            // queued again; a consumer that needs it longer must copy it.
            frame.data = static_cast<const uint8_t *>(m_buffers[buffer.index].start);
            // Capped at the mapped length, so the consumer never reads past the mapping.
            frame.size = std::min<size_t>(buffer.bytesused, m_buffers[buffer.index].length);
            // UVC drivers stamp on the monotonic clock; others are stamped as they are read
            const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK)
                == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            // A zero timestamp counts as missing and is replaced by the current time.
            frame.timeUs = monotonic && (buffer.timestamp.tv_sec || buffer.timestamp.tv_usec)
                ? qint64(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec
                : MonotonicClock::nowUs();
            // At 30 frames per second this is 33333 us; 0 stands for an unknown rate.
            frame.durationUs = m_streamFormat.framesPerSecond > 0
                ? qint64(1e6 / m_streamFormat.framesPerSecond)
                : 0;
            consumer(frame);
        }
        // Damaged frames are queued again too, or the driver would run out of buffers to fill.
        if (xioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
            fail(QStringLiteral("VIDIOC_QBUF: %1").arg(errnoText(errno)));
            return Wait::Failed;
        }
        if (whole)
            return Wait::Frame;
        // a damaged frame is given back and the wait goes on
    }
}

void V4L2Camera::interrupt()
{
    if (m_wakeFd < 0)
        return;
    // Adds one to the eventfd's counter, which makes it readable. A call made before nextFrame()
    // starts waiting is therefore not lost.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void V4L2Camera::stop()
{
    if (m_fd < 0)
        return;
    if (m_streaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // STREAMOFF takes all buffers back from the driver, so none is being filled when they are
        // unmapped.
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    releaseBuffers();
}

void V4L2Camera::releaseBuffers()
{
    // Unmapping comes first because a driver may refuse to free buffers that are still mapped.
    for (const Mapping &mapping : m_buffers)
        munmap(mapping.start, mapping.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        v4l2_requestbuffers none {};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        // A request with count 0 frees the driver's buffers.
        xioctl(m_fd, VIDIOC_REQBUFS, &none);
    }
}
