#pragma once

#include "libs/QZCommonUtils/UploadImageMeta.h"
#include "libs/QZCommonUtils/UploadVideoMeta.h"
#include "platform/PlatformError.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// One upload to the maker's image service or to YouTube. Callbacks come on the main thread;
// exactly one end callback (completed, failed or authorisation failed) ends each upload. The
// object may be released while its upload runs: the upload finishes on its own.
class CommUpload
{
public:
    using ProgressBlock = std::function<void(double fractionSent)>;
    using FailedBlock = std::function<void(const PlatformError &error)>;

    // The resumable upload of CommYouTubeUpload; with its settings empty (the default) nothing
    // is sent and oauthFailed names what is missing. completed gets the video's page.
    void
    uploadVideoToYouTubeWithVideoMeta_progressChangedBlock_completedBlock_failedBlock_oauthFailedBlock(
        std::shared_ptr<UploadVideoMeta> meta, ProgressBlock progressChanged,
        std::function<void(const QString &videoAddress)> completed, FailedBlock failed,
        FailedBlock oauthFailed);

    // A multipart POST ("file", "title", "password") to setting "commonUtils.server.imageUpload"
    // (empty by default: then failed says the service is not set up). completed gets the reply's JSON
    // object as a QVariantMap ({"state": 1, "link": page}), or its text when it is no object.
    void uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
        std::shared_ptr<UploadImageMeta> meta, ProgressBlock progressChanged,
        std::function<void(const QVariant &result)> completed, FailedBlock failed);

    // Without data for this long the upload fails; a slow link that keeps sending goes on.
    static constexpr int kStallTimeoutMs = 60000;
};
