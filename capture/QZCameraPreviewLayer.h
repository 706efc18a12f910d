#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

// A live picture of the camera for one preview view, made by
// QZCameraRecorder::getVideoPreviewLayerWithCameraRect. The recorder hands it every new
// picture, mirrored left to right for a preview only the user sees (he sees himself as in a
// mirror), as the camera sees it for a picture that is itself recorded; the view draws the pictures
// as they come, scaled to fill its frame (aspect fill, edges cut). The recorder holds the layer
// weakly: a layer its view let go of gets no more pictures. Lives on the main thread.
class QZCameraPreviewLayer
{
public:
    using PictureHandler = std::function<void(const QImage &picture)>;

    // The view's layout values, kept for the view.
    static inline const QString kVideoGravityResizeAspectFill
        = QStringLiteral("AVLayerVideoGravityResizeAspectFill");
    static constexpr int kWidthSizable = 2;
    static constexpr int kHeightSizable = 16;

    explicit QZCameraPreviewLayer(const QRectF &frame, bool mirrored = true);

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    QString videoGravity() const { return kVideoGravityResizeAspectFill; }
    // Width and height follow the view (18).
    int autoresizingMask() const { return kWidthSizable | kHeightSizable; }
    // Whether the pictures are mirror images of what the camera sees (files never are).
    bool isMirrored() const { return m_mirrored; }

    // Called with every new picture; replaces an earlier handler.
    void setPictureHandler(PictureHandler handler);
    // The last picture delivered; null before the first.
    QImage currentPicture() const { return m_picture; }
    // The part of a picture of this size that aspect fill shows in the frame.
    QRectF visibleSourceRect(const QSizeF &pictureSize) const;

    // From the recorder, on the main thread.
    void deliverPicture(const QImage &picture);

private:
    QRectF m_frame;
    bool m_mirrored = true;
    QImage m_picture;
    PictureHandler m_handler;
};
