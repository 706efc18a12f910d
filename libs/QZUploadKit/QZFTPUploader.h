#pragma once

#include "libs/QZUploadKit/UploadFTPMeta.h"
#include "platform/PlatformError.h"

#include <functional>
#include <memory>

// Puts one local file into a folder of an FTP server. Made, used and released on the main
// thread; the transfer runs on a worker thread of its own, and the callbacks come on the main
// thread. Exactly one end callback (completed, failed or authentication failed) ends each
// upload. TLS (AUTH TLS) is used whenever the server offers it, and the server's certificate is
// always verified. Releasing the uploader cancels its upload; no callback comes after that.
class QZFTPUploader
{
public:
    using ProgressBlock = std::function<void(double fractionSent)>;
    using CompletedBlock = std::function<void()>;
    using FailedBlock = std::function<void(const PlatformError &error)>;

    QZFTPUploader() = default;
    ~QZFTPUploader();
    QZFTPUploader(const QZFTPUploader &) = delete;
    QZFTPUploader &operator=(const QZFTPUploader &) = delete;

    // The file goes to <remote folder>/<the local file's name>, the folders made where missing.
    // A name that is not a plain path component (".", "..", "\" or a control character such as
    // CR or LF), a bad host or port, or a file that cannot be read fails before any connection.
    // progressChanaged gets the fraction of the file sent, 0 to 1, rising.
    void uploadWithMeta_progressChanagedBlock_completedBlock_failedBlock_authFailedBlock(
        const UploadFTPMeta &meta, ProgressBlock progressChanaged, CompletedBlock completed,
        FailedBlock failed, FailedBlock authFailed);

    // Stops the running upload; it ends with the failed callback (code kCancelledCode).
    void cancel();

    // Setting: a PEM file of the certificate authorities that TLS servers are checked against
    // (tests give theirs here); unset or empty: the system's authorities.
    static constexpr const char *kCAFileKey = "uploadKit.tls.caFile";

    // Errors: this domain; the code is libcurl's, or one of ours below.
    static constexpr const char *kErrorDomain = "QZFTPUploaderErrorDomain";
    static constexpr int kInvalidRequestCode = -1;
    static constexpr int kCancelledCode = -2;

    // Without a byte moving for this long the upload fails; a slow link that keeps sending goes on.
    static constexpr int kStallTimeoutSeconds = 60;

    struct Job;

private:
    std::shared_ptr<Job> m_job;
};
