#pragma once

#include "libs/QZCommonUtils/UploadImageMeta.h"
#include "libs/QZCommonUtils/UploadVideoMeta.h"
#include "share/QZUploadEntity.h"

#include <QVariant>

#include <memory>

class CommUpload;

// A recording to YouTube (meta type 0) or a screenshot to the image service (meta type 1).
// After a success the item's page opens when the setting says so. Lives on the main thread.
class QZYoutubeUploadEntity : public QZUploadEntity
{
public:
    static std::shared_ptr<QZYoutubeUploadEntity> initWithUploadVideoMeta(
        std::shared_ptr<UploadVideoMeta> meta);
    static std::shared_ptr<QZYoutubeUploadEntity> initWithUploadImageMeta(
        std::shared_ptr<UploadImageMeta> meta);
    ~QZYoutubeUploadEntity() override;

    void startUpload() override;
    void actionForUploadWindowClose() override;
    void openUploadWindow() override;
    QString uploadFilePath() const override;

    qint64 metaType() const { return _metaType; }
    std::shared_ptr<UploadVideoMeta> videoMeta() const { return m_videoMeta; }
    std::shared_ptr<UploadImageMeta> imageMeta() const { return m_imageMeta; }

    // The page an image service's answer names: a text as it is, a map whose "state" is 1 and
    // whose "link" is a non-empty text; anything else names none (empty).
    static QString pageOfImageResult(const QVariant &result);

private:
    QZYoutubeUploadEntity() = default;
    void startUploadVideo();
    void startuploadImage();

    qint64 _metaType = 0;
    std::shared_ptr<UploadVideoMeta> m_videoMeta;
    std::shared_ptr<UploadImageMeta> m_imageMeta;
    std::unique_ptr<CommUpload> _uploader;
};
