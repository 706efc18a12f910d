#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

// A live picture of the camera for one preview view, made by
// QZCameraRecorder::getVideoPreviewLayerWithCameraRect. The recorder hands it every new
// picture, already mirrored left to right, so that the user sees himself as in a mirror; the
// view draws the pictures as they come, scaled to fill its frame (aspect fill, edges cut).
// The recorder holds the layer weakly: a layer its view let go of gets no more pictures.
// Lives on the main thread.
class QZCameraPreviewLayer
{
public:
    using PictureHandler = std::function<void(const QImage &picture)>;

    // The view's layout values, kept for the view.
    static inline const QString kVideoGravityResizeAspectFill
        = QStringLiteral("AVLayerVideoGravityResizeAspectFill");
    static constexpr int kWidthSizable = 2;
    static constexpr int kHeightSizable = 16;

    explicit QZCameraPreviewLayer(const QRectF &frame);

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    QString videoGravity() const { return kVideoGravityResizeAspectFill; }
    // Width and height follow the view (18).
    int autoresizingMask() const { return kWidthSizable | kHeightSizable; }
    // The pictures are mirror images of what the camera sees (the file is not).
    bool isMirrored() const { return true; }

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
    QImage m_picture;
    PictureHandler m_handler;
};
