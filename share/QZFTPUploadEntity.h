#pragma once

#include "libs/QZUploadKit/UploadFTPMeta.h"
#include "share/QZUploadEntity.h"

#include <memory>

class QZFTPUploader;

// A recording put on an FTP server. No page opens after it. Lives on the main thread.
class QZFTPUploadEntity : public QZUploadEntity
{
public:
    static std::shared_ptr<QZFTPUploadEntity> initWithUploadMeta(const UploadFTPMeta &meta);
    ~QZFTPUploadEntity() override;

    void startUpload() override;
    void cancelUpload() override;
    void actionForUploadWindowClose() override;
    void openUploadWindow() override;
    QString uploadFilePath() const override { return _ftpMeta.localFilePath(); }

    const UploadFTPMeta &ftpMeta() const { return _ftpMeta; }

private:
    QZFTPUploadEntity() = default;
    void finish();

    UploadFTPMeta _ftpMeta;
    std::unique_ptr<QZFTPUploader> _upload;
};
