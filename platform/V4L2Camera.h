#pragma once

#include "platform/CameraSource.h"

#include <QString>

#include <mutex>
#include <vector>

// A V4L2 capture device streaming YUYV or MJPEG through memory-mapped buffers. Threads as
// CameraSource says; the frame wait is a poll() on the device and on an eventfd that
// interrupt() writes.
class V4L2Camera final : public CameraSource
{
public:
    // Buffers the driver fills in turn: one being read, one being filled, two spare for a
    // reader that is late by a frame. Fewer drop frames at 30 fps; more only add latency and
    // memory (a 1080p YUYV buffer is 4 MB).
    static constexpr int kBufferCount = 4;

    // The video nodes that capture and offer YUYV or MJPEG, in the order of their numbers
    // (/dev/video0 first); nothing, silently, on a machine without any.
    static std::vector<CameraCaptureDevice> devices();

    explicit V4L2Camera(const CameraCaptureDevice &device);
    ~V4L2Camera() override; // stops and closes
    V4L2Camera(const V4L2Camera &) = delete;
    V4L2Camera &operator=(const V4L2Camera &) = delete;

    QString uniqueID() const override { return m_device.uniqueID; }
    QString name() const override { return m_device.localizedName; }
    bool open() override;
    std::vector<CameraFormat> formats() const override { return m_formats; }
    bool start(const CameraFormat &format) override;
    CameraFormat streamFormat() const override { return m_streamFormat; }
    Wait nextFrame(std::chrono::milliseconds timeout, const FrameConsumer &consumer) override;
    void interrupt() override;
    void stop() override;
    QString errorText() const override;

private:
    struct Mapping
    {
        void *start = nullptr;
        size_t length = 0;
    };

    bool fail(const QString &text);
    void releaseBuffers();
    void readFormats();

    const CameraCaptureDevice m_device;
    int m_fd = -1;
    int m_wakeFd = -1; // eventfd written by interrupt()
    std::vector<CameraFormat> m_formats;
    std::vector<Mapping> m_buffers;
    CameraFormat m_streamFormat;
    int m_strideBytes = 0;
    bool m_streaming = false;
    mutable std::mutex m_errorMutex;
    QString m_errorText;
};
