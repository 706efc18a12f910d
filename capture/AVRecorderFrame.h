#pragma once

#include "capture/QZSampleBuffer.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>

// One captured frame in one of three forms: a private copy of raw bytes, an image, or a sample
// buffer, with the time it was made and a kind the caller chooses. A plain value.
class AVRecorderFrame
{
public:
    // No bytes, no image, no sample buffer, no time.
    AVRecorderFrame() = default;
    // Copies length bytes; nullptr or a negative length copies nothing.
    AVRecorderFrame(const char *frame, int frameLength);
    explicit AVRecorderFrame(QImage image);
    explicit AVRecorderFrame(QZSampleBuffer sampleBuffer);

    QDateTime time() const { return m_time; }
    // The copy, followed by a zero byte that length does not count; nullptr when there is none.
    const char *frame() const { return m_frame.isNull() ? nullptr : m_frame.constData(); }
    int length() const { return int(m_frame.size()); }
    QImage imageRef() const { return m_imageRef; }
    QZSampleBuffer cmSampleBufferRef() const { return m_cmSampleBufferRef; }
    qint64 frameType() const { return m_frameType; }
    void setFrameType(qint64 frameType) { m_frameType = frameType; }

private:
    QByteArray m_frame;
    QImage m_imageRef;
    QDateTime m_time;
    QZSampleBuffer m_cmSampleBufferRef;
    qint64 m_frameType = 0;
};
