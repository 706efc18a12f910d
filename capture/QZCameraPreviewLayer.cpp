/*
 * Keeps the latest camera picture for a view, passes new ones to the view's handler and works out
 * which part of a picture fills the frame.
 */
#include "capture/QZCameraPreviewLayer.h"

#include <algorithm>
#include <utility>

QZCameraPreviewLayer::QZCameraPreviewLayer(const QRectF &frame, bool mirrored)
    : m_frame(frame)
    , m_mirrored(mirrored)
{ }

void QZCameraPreviewLayer::setPictureHandler(PictureHandler handler)
{
    m_handler = std::move(handler);
}

QRectF QZCameraPreviewLayer::visibleSourceRect(const QSizeF &pictureSize) const
{
    if (pictureSize.isEmpty() || m_frame.isEmpty())
        return QRectF(QPointF(0, 0), pictureSize);
    // the larger scale fills the frame; the picture's overhang is cut evenly on both sides
    const double scale
        = std::max(m_frame.width() / pictureSize.width(), m_frame.height() / pictureSize.height());
    // A 640 x 480 picture in a 320 x 180 frame has scales 0.5 and 0.375; 0.5 shows 640 x 360,
    // cutting 60 rows above and below.
    const QSizeF shown(m_frame.width() / scale, m_frame.height() / scale);
    return QRectF(QPointF((pictureSize.width() - shown.width()) / 2,
                      (pictureSize.height() - shown.height()) / 2),
        shown);
}

void QZCameraPreviewLayer::deliverPicture(const QImage &picture)
{
    // Stored before the handler runs, so currentPicture already returns this picture inside it.
    m_picture = picture;
    if (m_handler)
        m_handler(picture);
}
