/*
 * Runs one FTP upload and keeps its progress window in step with it. startUpload opens the window,
 * marks the upload as begun and hands the record to the uploader with four callbacks. Progress
 * goes to the window, while completion, failure and refused login all end in finish. The entity
 * must be owned by a shared_ptr, since the callbacks reach it through a weak pointer.
 */
#include "share/QZFTPUploadEntity.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZUploadKit/QZFTPUploader.h"
#include "platform/DispatchQueue.h"
#include "share/QZUploadWindow.h"

std::shared_ptr<QZFTPUploadEntity> QZFTPUploadEntity::initWithUploadMeta(const UploadFTPMeta &meta)
{
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<QZFTPUploadEntity> entity(new QZFTPUploadEntity);
    entity->_ftpMeta = meta;
    return entity;
}

// Defined here, where QZFTPUploader is a complete type, as the unique_ptr needs that to delete it.
QZFTPUploadEntity::~QZFTPUploadEntity() = default;

void QZFTPUploadEntity::openUploadWindow()
{
    QZUploadEntity::openUploadWindow();
    // The window is looked up again rather than assumed, so a missing one just skips the styling.
    if (QZUploadWindow *window = existingUploadWindow()) {
        window->setUploadTitle(QStringLiteral("Upload to FTP"));
        window->setUploadIcon(QZImage::named(QStringLiteral("ftpPopTop")));
        window->setProgress(0);
    }
}

void QZFTPUploadEntity::startUpload()
{
    openUploadWindow();
    // the record's description never holds the password
    CommLog::I(QStringLiteral("Start FTP Upload. Meta Info : %1").arg(_ftpMeta.description()));
    uploadBegan();
    _upload = std::make_unique<QZFTPUploader>();
    const std::weak_ptr<QZUploadEntity> weakSelf = weak_from_this();
    // each callback acts on the main queue, whatever thread the uploader calls it on
    const auto onMain = [weakSelf](std::function<void(QZFTPUploadEntity &)> step) {
        DispatchQueue::main().async([weakSelf, step] {
            // An entity destroyed before its queued step runs is skipped. The downcast holds
            // because the weak pointer was taken from this very object.
            if (const auto self = weakSelf.lock())
                step(static_cast<QZFTPUploadEntity &>(*self));
        });
    };
    _upload->uploadWithMeta_progressChanagedBlock_completedBlock_failedBlock_authFailedBlock(
        _ftpMeta,
        [onMain](double fraction) {
            onMain([fraction](QZFTPUploadEntity &self) {
                if (QZUploadWindow *window = self.existingUploadWindow())
                    window->setProgress(fraction);
            });
        },
        [onMain] {
            onMain([](QZFTPUploadEntity &self) {
                CommLog::I(QStringLiteral("FTP upload completed"));
                self.finish();
            });
        },
        [onMain](const PlatformError &error) {
            // Only the reason text is copied into the queued step, because the error reference may
            // be gone by the time it runs.
            onMain([reason = error.localizedFailureReason](QZFTPUploadEntity &self) {
                CommLog::E(QStringLiteral("FTP upload failed. error : %1").arg(reason));
                self.finish();
            });
        },
        [onMain](const PlatformError &error) {
            onMain([reason = error.localizedFailureReason](QZFTPUploadEntity &self) {
                CommLog::E(QStringLiteral("FTP auth failed. error : %1").arg(reason));
                self.finish();
            });
        });
}

void QZFTPUploadEntity::finish()
{
    // the password lives only for its upload
    _ftpMeta.setPassword(QString());
    uploadEnded();
    closeUploadWindowWithAnimation(true);
}

void QZFTPUploadEntity::cancelUpload()
{
    // Before startUpload there is no uploader, and cancelling does nothing. The entity's state is
    // not changed here.
    if (_upload)
        _upload->cancel();
}

void QZFTPUploadEntity::actionForUploadWindowClose()
{
    // Closes the window only; the uploader is left running, and later progress finds no window if
    // it is gone.
    closeUploadWindowWithAnimation(true);
}
