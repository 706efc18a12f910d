#pragma once

#include "libs/QZCommonUtils/VistaroUpload.h"
#include "platform/PlatformError.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

// The video web service's client: asks the service (setting "commonUtils.server.vistaro", its API
// host as host[:port], empty by default: nothing is sent) to create an upload task, then puts the
// file into the object storage the reply names, with the reply's temporary credentials (a signed
// HTTPS PUT). The task callback comes on the main thread, progress and the end on the upload's
// own thread; callers move to the main thread themselves.
class CommVistaroUpload
{
public:
    // Called once when the create-task request ended: no error and the result ("task_id",
    // "video_url", "share_url", "play_url" as the reply has them), or an error and an empty map.
    using TaskBlock = std::function<void(const PlatformError &error, const QVariantMap &result)>;
    using ProgressBlock
        = std::function<void(qint64 bytesSent, qint64 totalBytesSent, qint64 totalBytesExpected)>;
    // Called once when the file upload ended; never after a refused or failed task request.
    using FinishedBlock
        = std::function<void(const PlatformError &error, const QVariantMap &result)>;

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

    static constexpr const char *kServiceHostKey = "commonUtils.server.vistaro";
    // The service from that setting as "https://host[:port]" (the setting holds host[:port] or an
    // https address of only that); empty when it is not set or holds anything else. The client,
    // the account and the share form all read it here, so they agree on what is set up.
    static QString serviceAddress();
    // Errors of the storage upload (a curl code, an HTTP status, a refused storage place).
    static constexpr const char *kStorageErrorDomain = "CommVistaroStorageErrorDomain";
    // The domain of a task the service refused; the code is its "error_code".
    static constexpr const char *kRefusalErrorDomain = "NSOSStatusErrorDomain";

    // What a reply may name before anything is sent there: host or host:port (a DNS name, an
    // IPv4 address or a bracketed IPv6 address; a port of 1 to 65535), a bucket that is one DNS
    // label of 3 to 63 lower-case letters, digits and hyphens, an object key with no control
    // character, no leading "/" and no "." or ".." part.
    static bool isSafeEndpoint(const QString &endpoint);
    static bool isSafeBucket(const QString &bucket);
    static bool isSafeObjectName(const QString &name);

    // The storage signature of a PUT: Base64 of HMAC-SHA1 over the request's verb, content type,
    // date, security-token header and "/bucket/object", keyed with the access secret.
    static QByteArray storageSignature(const QByteArray &accessSecret,
        const QByteArray &contentType, const QByteArray &date, const QByteArray &securityToken,
        const QString &bucket, const QString &objectName);

    struct StorageClient;

private:
    CommVistaroUpload() = default;
    void keepClient(std::shared_ptr<StorageClient> client);

    std::mutex m_clientMutex;
    // the storage set-up of the latest upload, replaced by each upload
    std::shared_ptr<StorageClient> m_client;
};
