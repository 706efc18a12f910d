/*
 * Each constructor fills one of the frame's three forms and stamps it with the local time at
 * construction.
 */
#include "capture/AVRecorderFrame.h"

AVRecorderFrame::AVRecorderFrame(const char *frame, int frameLength)
    : m_time(QDateTime::currentDateTime())
{
    // QByteArray would take a negative length as "measure up to the zero byte"; skipped input
    // leaves the array null, so frame() returns nullptr.
    if (frame && frameLength >= 0)
        m_frame = QByteArray(frame, frameLength); // deep copy, zero-terminated
}

AVRecorderFrame::AVRecorderFrame(QImage image)
    : m_imageRef(std::move(image))
    , m_time(QDateTime::currentDateTime())
{ }

AVRecorderFrame::AVRecorderFrame(QZSampleBuffer sampleBuffer)
    : m_time(QDateTime::currentDateTime())
    , m_cmSampleBufferRef(std::move(sampleBuffer))
{ }
