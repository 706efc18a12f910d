#pragma once

#include "capture/QZSampleBuffer.h"
#include "platform/CameraSource.h"

#include <QByteArray>
#include <QImage>

#include <memory>

// Camera pictures to I420 in limited-range BT.601, what the writer encodes: YUYV with libyuv,
// MJPEG decoded with libavcodec and brought from its full range with libswscale. Not
// thread-safe: one converter per reading thread, since the decoder keeps its state.
class QZCameraFrameConverter
{
public:
    QZCameraFrameConverter();
    ~QZCameraFrameConverter();
    QZCameraFrameConverter(const QZCameraFrameConverter &) = delete;
    QZCameraFrameConverter &operator=(const QZCameraFrameConverter &) = delete;

    // A new frame; nullptr for a picture that is damaged or too small (logged once until a
    // picture converts again, so that a bad camera does not flood the log).
    std::shared_ptr<QZVideoFrame> convert(const CameraFrame &frame);

    // The picture as RGB, left to right as the camera saw it or mirrored (what the user sees
    // of himself in a preview). Thread-safe.
    static QImage imageFromFrame(const QZVideoFrame &frame, bool mirrored);
    // The picture as PNG data, not mirrored; empty when it cannot be encoded. Thread-safe.
    static QByteArray pngDataFromFrame(const QZVideoFrame &frame);

private:
    std::shared_ptr<QZVideoFrame> convertYUYV(const CameraFrame &frame);
    std::shared_ptr<QZVideoFrame> convertMJPEG(const CameraFrame &frame);
    void reportFailure(const QString &text);

    struct Decoder;
    std::unique_ptr<Decoder> m_decoder; // made at the first MJPEG picture
    bool m_failureLogged = false;
};
