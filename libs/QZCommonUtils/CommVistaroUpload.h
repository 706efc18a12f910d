#pragma once

#include "libs/QZCommonUtils/VistaroUpload.h"
#include "platform/PlatformError.h"

#include <QVariantMap>

#include <functional>
#include <memory>

// The video web service's client: asks the service (setting "commonUtils.server.vistaro", empty
// by default: nothing is sent) to create an upload task, then puts the file into the object
// storage the reply names, with the reply's temporary credentials. Callbacks come on the
// client's own threads; callers move to the main thread themselves.
class CommVistaroUpload
{
public:
    // Called once when the create-task request ended: no error and the result ("task_id",
    // "video_url", "share_url", "play_url" as the reply has them), or an error and an empty map.
    using TaskBlock = std::function<void(const PlatformError &error, const QVariantMap &result)>;
    using ProgressBlock
        = std::function<void(qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected)>;
    // Called once when the file upload ended; never after a refused or failed task request.
    using FinishedBlock = std::function<void(const PlatformError &error, const QVariantMap &result)>;

    static CommVistaroUpload &vistaroUpload();

    static void vistaroUploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
        std::shared_ptr<VistaroUpload> upload, TaskBlock task, ProgressBlock progress,
        FinishedBlock finished)
    {
        vistaroUpload().uploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
            std::move(upload), std::move(task), std::move(progress), std::move(finished));
    }

    void uploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
        std::shared_ptr<VistaroUpload> upload, TaskBlock task, ProgressBlock progress,
        FinishedBlock finished);

private:
    CommVistaroUpload() = default;
};
