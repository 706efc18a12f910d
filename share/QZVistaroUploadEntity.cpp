/*
 * Sends one recording to the video web service while a window shows the progress. The entity hands
 * its record to the client, whose callbacks reduce their arguments to plain values and pass the
 * rest to the main queue through onMain. Both the error callback and the finishing callback end
 * the upload by calling uploadEnded and then closing the window. A mutex guards the record, so it
 * can be read or replaced from another thread.
 */
#include "share/QZVistaroUploadEntity.h"

#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/CommVistaroUpload.h"
#include "platform/DispatchQueue.h"
#include "share/QZUploadWindow.h"

std::shared_ptr<QZVistaroUploadEntity> QZVistaroUploadEntity::initWithVistaroMeta(
    std::shared_ptr<VistaroUpload> meta)
{
    std::shared_ptr<QZVistaroUploadEntity> entity(new QZVistaroUploadEntity);
    entity->setVistaroMeta(std::move(meta));
    return entity;
}

QZVistaroUploadEntity::~QZVistaroUploadEntity() = default;

std::shared_ptr<VistaroUpload> QZVistaroUploadEntity::vistaroMeta() const
{
    std::lock_guard lock(m_metaLock);
    return m_vistaroMeta;
}

void QZVistaroUploadEntity::setVistaroMeta(std::shared_ptr<VistaroUpload> meta)
{
    std::lock_guard lock(m_metaLock);
    m_vistaroMeta = std::move(meta);
}

QString QZVistaroUploadEntity::uploadFilePath() const
{
    // The local copy keeps the record alive once the lock is released, even if another thread
    // replaces it meanwhile.
    const auto meta = vistaroMeta();
    return meta ? meta->videoPath() : QString();
}

double QZVistaroUploadEntity::fractionSent(qint64 totalBytesSent, qint64 totalBytesExpected)
{
    // Keeps a zero or negative size out of the division; 50 of 200 bytes gives 0.25.
    if (totalBytesExpected <= 0 || totalBytesSent <= 0)
        return 0;
    // single precision, as the client's counts are reported
    return double(float(totalBytesSent) / float(totalBytesExpected));
}

namespace {

// The weak pointer is locked when the step runs, not when it is queued, so a waiting step does not
// keep the entity alive and does nothing once it is gone. The downcast holds because weakSelf is
// taken from a QZVistaroUploadEntity.
void onMain(const std::weak_ptr<QZUploadEntity> &weakSelf,
    std::function<void(QZVistaroUploadEntity &)> step)
{
    DispatchQueue::main().async([weakSelf, step] {
        if (const auto self = weakSelf.lock())
            step(static_cast<QZVistaroUploadEntity &>(*self));
    });
}

} // namespace

void QZVistaroUploadEntity::startUpload()
{
    openUploadWindow();
    uploadBegan();
    const std::weak_ptr<QZUploadEntity> weakSelf = weak_from_this();
    CommVistaroUpload::vistaroUploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
        vistaroMeta(),
        [weakSelf](const PlatformError &error, const QVariantMap &) {
            if (error.domain.isEmpty())
                return; // the upload goes on
            onMain(weakSelf, [](QZVistaroUploadEntity &self) {
                self.uploadEnded();
                self.closeUploadWindowWithAnimation(true);
            });
        },
        [weakSelf](qint64, qint64 totalSent, qint64 totalExpected) {
            const double fraction = fractionSent(totalSent, totalExpected);
            onMain(weakSelf, [fraction](QZVistaroUploadEntity &self) {
                if (QZUploadWindow *window = self.existingUploadWindow())
                    window->setProgress(fraction);
            });
        },
        [weakSelf](const PlatformError &error, const QVariantMap &result) {
            // This callback can carry an error as well, so an empty domain is what marks success.
            const bool succeeded = error.domain.isEmpty();
            const QString page = result.value(QStringLiteral("play_url")).toString();
            onMain(weakSelf, [succeeded, page](QZVistaroUploadEntity &self) {
                self.uploadEnded();
                // OpenURL opens only http and https pages with a host
                if (succeeded && AppSettings::GetUploadCompletedOpenFileEnable())
                    CommUtils::OpenURL(page);
                self.closeUploadWindowWithAnimation(true);
            });
        });
}

void QZVistaroUploadEntity::actionForUploadWindowClose()
{
    closeUploadWindowWithAnimation(true);
}
