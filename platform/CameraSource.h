#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// The pixel layouts a camera may deliver that the recorder converts.
enum class CameraPixelFormat {
    YUYV, // packed 4:2:2, Y0 U Y1 V, limited range
    MJPEG, // one JPEG picture per frame, full range
};

// One way a camera can deliver its pictures.
struct CameraFormat
{
    CameraPixelFormat pixelFormat = CameraPixelFormat::YUYV;
    int width = 0;
    int height = 0;
    // The rate at which the camera is asked to deliver: the fastest it offers up to 30 frames a
    // second at this size, or its slowest above that; 0 when it does not say.
    double framesPerSecond = 0;
    bool operator==(const CameraFormat &) const = default;
};

// A camera as listed: what the application stores (the id) and shows (the name).
struct CameraCaptureDevice
{
    QString uniqueID; // the /dev/v4l/by-id path, or the device path where there is none
    QString localizedName; // the driver's card name
    QString devicePath; // the node to open; empty for the built-in test pattern
    bool operator==(const CameraCaptureDevice &) const = default;
};

// One picture as the camera delivered it. The bytes belong to the source and are valid only
// during the consumer's call.
struct CameraFrame
{
    CameraPixelFormat pixelFormat = CameraPixelFormat::YUYV;
    int width = 0;
    int height = 0;
    int strideBytes = 0; // bytes per row for YUYV; 0 for MJPEG
    const uint8_t *data = nullptr;
    size_t size = 0; // bytes used
    qint64 timeUs = 0; // MonotonicClock time the picture was taken
    qint64 durationUs = 0; // the frame period, 0 when unknown
};

// A camera the recorder captures from: a V4L2 device or the built-in test pattern. open, start,
// stop and the destructor belong to one owner; nextFrame to the one thread that reads frames
// while the camera streams (the owner stops that thread before stop); interrupt to anyone.
class CameraSource
{
public:
    enum class Wait {
        Frame, // the consumer was given a picture
        TimedOut, // nothing came in time; the camera may still be starting up
        Interrupted, // interrupt() was called
        Failed, // the camera went away or broke; errorText() says how
    };
    using FrameConsumer = std::function<void(const CameraFrame &frame)>;

    virtual ~CameraSource() = default;

    virtual QString uniqueID() const = 0;
    virtual QString name() const = 0;

    // Opens the device and reads the formats it offers; false with errorText() otherwise.
    virtual bool open() = 0;
    // The formats the recorder can convert, after a successful open.
    virtual std::vector<CameraFormat> formats() const = 0;
    // Starts streaming in one of formats(); false with errorText() otherwise. The format really
    // used (a driver may adjust the size) is in streamFormat().
    virtual bool start(const CameraFormat &format) = 0;
    virtual CameraFormat streamFormat() const = 0;
    // Waits at most the timeout for the next picture, on a descriptor or a condition variable,
    // never spinning, and hands it to the consumer.
    virtual Wait nextFrame(std::chrono::milliseconds timeout, const FrameConsumer &consumer) = 0;
    // Makes a waiting or the next nextFrame answer Interrupted, until the next start. Thread-safe.
    virtual void interrupt() = 0;
    // Ends streaming; the camera stays open for another start.
    virtual void stop() = 0;
    virtual QString errorText() const = 0;
};
