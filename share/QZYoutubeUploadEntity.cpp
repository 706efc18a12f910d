/*
 * Uploads either a video or a screenshot through one CommUpload, with the meta type set by the
 * factory deciding which record is read and which path startUpload takes. Both paths open the
 * progress window, log the record and give the uploader callbacks that do their work on the main
 * queue. Success and failure alike call uploadEnded and close the window; success may then open
 * the resulting page. Since the callbacks rely on weak_from_this, an entity must be owned by a
 * shared pointer, which the two factories ensure.
 */
#include "share/QZYoutubeUploadEntity.h"

#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUpload.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCustomUI/QZImage.h"
#include "platform/DispatchQueue.h"
#include "share/QZUploadWindow.h"

#include <QVariantMap>

std::shared_ptr<QZYoutubeUploadEntity> QZYoutubeUploadEntity::initWithUploadVideoMeta(
    std::shared_ptr<UploadVideoMeta> meta)
{
    // The constructor is private, so std::make_shared cannot reach it. The type and the matching
    // record are set together, because the other methods pick the record by type alone.
    std::shared_ptr<QZYoutubeUploadEntity> entity(new QZYoutubeUploadEntity);
    entity->_metaType = 0;
    entity->m_videoMeta = std::move(meta);
    return entity;
}

std::shared_ptr<QZYoutubeUploadEntity> QZYoutubeUploadEntity::initWithUploadImageMeta(
    std::shared_ptr<UploadImageMeta> meta)
{
    std::shared_ptr<QZYoutubeUploadEntity> entity(new QZYoutubeUploadEntity);
    entity->_metaType = 1;
    entity->m_imageMeta = std::move(meta);
    return entity;
}

// Defined here because the header only forward-declares CommUpload, and the unique pointer needs
// the complete type to delete it.
QZYoutubeUploadEntity::~QZYoutubeUploadEntity() = default;

// A missing record gives an empty path.
QString QZYoutubeUploadEntity::uploadFilePath() const
{
    if (_metaType == 0)
        return m_videoMeta ? m_videoMeta->metaFileName() : QString();
    return m_imageMeta ? m_imageMeta->metaFileName() : QString();
}

QString QZYoutubeUploadEntity::pageOfImageResult(const QVariant &result)
{
    // The stored type is tested instead of relying on conversion, so a number is not turned into
    // text and taken for a page.
    if (result.typeId() == QMetaType::QString)
        return result.toString();
    if (result.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = result.toMap();
        const QVariant link = map.value(QStringLiteral("link"));
        // A missing "state" converts to 0 and so fails the test. A map with state 1 and link "abc"
        // gives "abc"; the same link with state 0 gives an empty text.
        if (map.value(QStringLiteral("state")).toLongLong() == 1
            && link.typeId() == QMetaType::QString && !link.toString().isEmpty())
            return link.toString();
    }
    return QString();
}

void QZYoutubeUploadEntity::openUploadWindow()
{
    // The base call goes first so that there is a window to fill in; the texts and the zero
    // progress are skipped if none exists.
    QZUploadEntity::openUploadWindow();
    if (QZUploadWindow *window = existingUploadWindow()) {
        window->setUploadTitle(CommLang::GetAppLang(QStringLiteral("Uploading")));
        window->setUploadIcon(QZImage::named(QStringLiteral("uploadPopTop")));
        window->setProgress(0);
    }
}

void QZYoutubeUploadEntity::startUpload()
{
    // Each start makes a new uploader and destroys the one before it. It must exist before either
    // branch below, as both use it without a check.
    _uploader = std::make_unique<CommUpload>();
    uploadBegan();
    if (_metaType == 0)
        startUploadVideo();
    else
        startuploadImage();
}

namespace {

// Runs the step on the main queue while the entity lives.
void onMain(const std::weak_ptr<QZUploadEntity> &weakSelf,
    std::function<void(QZYoutubeUploadEntity &)> step)
{
    // Locking inside the queued block keeps the entity alive for the whole step, even if the step
    // itself drops the last other owner. If the entity is already gone, the step is skipped.
    DispatchQueue::main().async([weakSelf, step] {
        if (const auto self = weakSelf.lock())
            step(static_cast<QZYoutubeUploadEntity &>(*self));
    });
}

} // namespace

void QZYoutubeUploadEntity::startUploadVideo()
{
    openUploadWindow();
    CommLog::I(QStringLiteral("Start YouTube Upload. Meta Info : %1")
                   .arg(m_videoMeta ? m_videoMeta->description() : QString()));
    // The entity owns the uploader, so a strong pointer in the callbacks would form a cycle for as
    // long as the uploader kept them.
    const std::weak_ptr<QZUploadEntity> weakSelf = weak_from_this();
    // One handler serves both ordinary failure and failed authorization. It copies the error's
    // text, since the reference may no longer be valid when the step runs.
    const auto failed = [weakSelf](const PlatformError &error) {
        onMain(weakSelf, [text = error.localizedDescription](QZYoutubeUploadEntity &self) {
            CommLog::E(QStringLiteral("Upload to YouTube failed. error : %1").arg(text));
            self.uploadEnded();
            self.closeUploadWindowWithAnimation(true);
        });
    };
    _uploader
        ->uploadVideoToYouTubeWithVideoMeta_progressChangedBlock_completedBlock_failedBlock_oauthFailedBlock(
            m_videoMeta,
            [weakSelf](double fraction) {
                onMain(weakSelf, [fraction](QZYoutubeUploadEntity &self) {
                    // The window may have been closed while the upload runs, so it is looked up
                    // for each report.
                    if (QZUploadWindow *window = self.existingUploadWindow())
                        window->setProgress(fraction);
                });
            },
            [weakSelf](const QString &address) {
                onMain(weakSelf, [address](QZYoutubeUploadEntity &self) {
                    CommLog::I(QStringLiteral("Upload to YouTube completd. URL : %1").arg(address));
                    self.uploadEnded();
                    self.closeUploadWindowWithAnimation(true);
                    if (AppSettings::GetUploadCompletedOpenFileEnable())
                        CommUtils::OpenURL(address);
                });
            },
            failed, failed);
}

void QZYoutubeUploadEntity::startuploadImage()
{
    openUploadWindow();
    // the record's description never holds the password
    CommLog::I(QStringLiteral("Start YouTube Upload. Meta Info : %1")
                   .arg(m_imageMeta ? m_imageMeta->description() : QString()));
    const std::weak_ptr<QZUploadEntity> weakSelf = weak_from_this();
    _uploader->uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
        m_imageMeta,
        [weakSelf](double fraction) {
            onMain(weakSelf, [fraction](QZYoutubeUploadEntity &self) {
                if (QZUploadWindow *window = self.existingUploadWindow())
                    window->setProgress(fraction);
            });
        },
        [weakSelf](const QVariant &result) {
            onMain(weakSelf, [result](QZYoutubeUploadEntity &self) {
                self.uploadEnded();
                self.closeUploadWindowWithAnimation(true);
                // An answer that names no page still ends the upload as completed; it is logged
                // with an empty address and nothing is opened.
                const QString page = pageOfImageResult(result);
                CommLog::I(QStringLiteral("Upload to YouTube completd. URL : %1").arg(page));
                if (AppSettings::GetUploadCompletedOpenFileEnable() && !page.isEmpty())
                    CommUtils::OpenURL(page);
            });
        },
        [weakSelf](const PlatformError &error) {
            onMain(weakSelf, [text = error.localizedDescription](QZYoutubeUploadEntity &self) {
                CommLog::E(QStringLiteral("Upload to YouTube failed. error : %1").arg(text));
                self.uploadEnded();
                self.closeUploadWindowWithAnimation(true);
            });
        });
}

// Closes the window without calling uploadEnded or touching the uploader, so the upload runs on
// and its final callback still does the ending.
void QZYoutubeUploadEntity::actionForUploadWindowClose()
{
    closeUploadWindowWithAnimation(true);
}
