#pragma once

#include "libs/QZCommonUtils/VistaroUpload.h"
#include "share/QZUploadEntity.h"

#include <memory>
#include <mutex>

// A recording to the video web service; its page opens after the upload when the setting says
// so. Lives on the main thread; the client's callbacks move there before they act.
class QZVistaroUploadEntity : public QZUploadEntity
{
public:
    static std::shared_ptr<QZVistaroUploadEntity> initWithVistaroMeta(
        std::shared_ptr<VistaroUpload> meta);
    ~QZVistaroUploadEntity() override;

    // Thread-safe.
    std::shared_ptr<VistaroUpload> vistaroMeta() const;
    void setVistaroMeta(std::shared_ptr<VistaroUpload> meta);

    void startUpload() override;
    // Fades the window out as the other uploads' close buttons do; the upload goes on.
    void actionForUploadWindowClose() override;
    QString uploadFilePath() const override;

    // The fraction the client's byte counts give: 0 while nothing is expected.
    static double fractionSent(qint64 totalBytesSent, qint64 totalBytesExpected);

private:
    QZVistaroUploadEntity() = default;

    mutable std::mutex m_metaLock;
    std::shared_ptr<VistaroUpload> m_vistaroMeta;
};
