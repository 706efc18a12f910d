/*
 * Checks an upload request on the main thread, opens the file, sets up a libcurl handle and gives
 * both to a detached worker, which drives the transfer to its end and frees them. The two threads
 * share one Job, kept alive by the uploader, the worker and the closures still queued. Results
 * travel back as closures on the main queue, where the released and ended flags decide whether a
 * callback still runs. A cancel goes the other way: it sets an atomic flag, then wakes the
 * worker's poll under a mutex.
 */
#include "libs/QZUploadKit/QZFTPUploader.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "platform/DefaultsStore.h"
#include "platform/DispatchQueue.h"

#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// A server that does not answer the connection within this time is given up; long enough for
// a far server behind a slow link, short enough that a dead address does not hold the window.
constexpr long kConnectTimeoutSeconds = 30;
// Each command's reply (log-in, folder changes, the end of the transfer).
constexpr long kResponseTimeoutSeconds = 60;
// How long the worker waits in one poll when nothing happens; a cancel wakes it at once, so
// this only bounds how often libcurl's own timers are looked at.
constexpr int kPollTimeoutMs = 1000;
// Progress moves in steps of a thousandth: finer steps only flood the main queue.
constexpr double kProgressStep = 0.001;

const QString kDescription = QStringLiteral("The file could not be uploaded to the FTP server.");

PlatformError makeError(qint64 code, const QString &reason)
{
    PlatformError error;
    error.domain = QString::fromLatin1(QZFTPUploader::kErrorDomain);
    error.code = code;
    error.localizedDescription = kDescription;
    error.localizedFailureReason = reason;
    return error;
}

// FTP commands are lines, so a CR or LF inside a name or password would end the command early and
// leave the rest to be read as another one.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A folder or file name that the server cannot read as a command, a separator or a way out
// of the folder it belongs in.
bool isPlainComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !hasControlCharacter(name);
}

} // namespace

struct QZFTPUploader::Job
{
    // main thread only
    QZFTPUploader::ProgressBlock progress;
    QZFTPUploader::CompletedBlock completed;
    QZFTPUploader::FailedBlock failed;
    QZFTPUploader::FailedBlock authFailed;
    // Set when the uploader is destroyed; closures already queued see it and call nothing.
    bool released = false;
    // Set by the closure that delivers the end, not by the worker, so a finished transfer counts
    // as running until its end has been delivered.
    bool ended = false;
    // Weak, since a job owning itself would never be freed; it lets the libcurl callback, which
    // gets a raw pointer, take a share of the job.
    std::weak_ptr<Job> self;

    std::atomic<bool> cancelled { false };

    // the worker's, once it runs
    CURL *easy = nullptr;
    // Opened on the main thread and closed by the worker, or by the upload method when the worker
    // is never started.
    std::FILE *file = nullptr;
    qint64 fileSize = 0;
    double lastProgress = 0.0;
    QString password; // only to keep it out of what is logged
    char errorText[CURL_ERROR_SIZE] = {};

    // cancel() reaches the worker's poll through it while it exists
    std::mutex multiMutex;
    CURLM *multi = nullptr;

    QString scrub(QString text) const
    {
        if (!password.isEmpty())
            text.replace(password, QStringLiteral("********"));
        return text;
    }

    // Any thread; the callbacks run on the main thread, unless the uploader is gone.
    static void postEnd(const std::shared_ptr<Job> &job, bool auth, const PlatformError &error)
    {
        DispatchQueue::main().async([job, auth, error] {
            // Tested when the closure runs rather than when it is posted, so a release in between
            // still silences the callbacks.
            if (job->released || job->ended)
                return;
            // Set before the callback, so that the callback can start the next upload on the same
            // uploader.
            job->ended = true;
            // An empty domain stands for success; makeError() fills the domain in for each
            // failure.
            if (error.domain.isEmpty()) {
                if (job->completed)
                    job->completed();
            } else if (auth) {
                if (job->authFailed)
                    job->authFailed(error);
            } else if (job->failed) {
                job->failed(error);
            }
        });
    }

    void run(const std::shared_ptr<Job> &self);
};

namespace {

// Called by libcurl on the worker thread during the transfer; a return other than 0 makes libcurl
// abort it.
int onTransferInfo(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto *job = static_cast<QZFTPUploader::Job *>(data);
    if (job->cancelled.load())
        return 1;
    if (job->fileSize <= 0)
        return 0;
    double fraction = double(ulnow) / double(job->fileSize);
    fraction = std::clamp(fraction, 0.0, 1.0);
    // For a file of 1,000,000 bytes a step is about 1000 bytes. The second test lets the end
    // through when less than a step remains, as from 0.9995 to 1.0.
    if (fraction - job->lastProgress >= kProgressStep
        || (fraction == 1.0 && job->lastProgress < 1.0)) {
        job->lastProgress = fraction;
        // the worker holds the job, so the lock always succeeds here
        DispatchQueue::main().async([job = job->self.lock(), fraction] {
            if (job && !job->released && !job->ended && job->progress)
                job->progress(fraction);
        });
    }
    return 0;
}

} // namespace

void QZFTPUploader::Job::run(const std::shared_ptr<Job> &self)
{
    CURLM *m = curl_multi_init();
    {
        // Published under the lock so that cancel() can wake the poll. A cancel that came earlier
        // found no handle to wake, but its flag is seen by the loop below before any transfer
        // work.
        std::lock_guard<std::mutex> lock(multiMutex);
        multi = m;
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    if (m && curl_multi_add_handle(m, easy) == CURLM_OK) {
        int running = 1;
        while (!cancelled.load()) {
            if (curl_multi_perform(m, &running) != CURLM_OK)
                break;
            // Nothing is running any more, so the transfer's own result waits in the message
            // queue; leaving the loop by another way keeps finished false.
            if (running == 0) {
                int left = 0;
                while (CURLMsg *message = curl_multi_info_read(m, &left)) {
                    if (message->msg == CURLMSG_DONE) {
                        result = message->data.result;
                        finished = true;
                    }
                }
                break;
            }
            if (curl_multi_poll(m, nullptr, 0, kPollTimeoutMs, nullptr) != CURLM_OK)
                break;
        }
        curl_multi_remove_handle(m, easy);
    }
    {
        // Withdrawn before the cleanup below: cancel() wakes the handle under this same lock, so
        // it cannot reach one that is being destroyed.
        std::lock_guard<std::mutex> lock(multiMutex);
        multi = nullptr;
    }
    curl_easy_cleanup(easy);
    easy = nullptr;
    if (m)
        curl_multi_cleanup(m);
    // Closed after the easy handle is gone, since that handle reads from it.
    std::fclose(file);
    file = nullptr;

    // Tested before the result, so a cancel that arrives just as the last byte is accepted is
    // still reported as a cancel.
    if (cancelled.load()) {
        postEnd(
            self, false, makeError(kCancelledCode, QStringLiteral("The upload was cancelled.")));
        // after the post: whoever sees this line finds the end callback already queued
        CommLog::I(QStringLiteral("[QZFTPUploader::upload] cancelled"));
    } else if (!finished) {
        CommLog::E(QStringLiteral("[QZFTPUploader::upload] the transfer could not be run"));
        postEnd(self, false,
            makeError(CURLE_FAILED_INIT, QStringLiteral("The transfer could not be started.")));
    } else if (result == CURLE_OK) {
        // The last step may not have been reported during the transfer. It is posted ahead of the
        // end, because progress is dropped once the job has ended; an empty file gets no progress
        // at all.
        if (fileSize > 0 && lastProgress < 1.0) {
            lastProgress = 1.0;
            DispatchQueue::main().async([self] {
                if (!self->released && !self->ended && self->progress)
                    self->progress(1.0);
            });
        }
        CommLog::I(QStringLiteral("[QZFTPUploader::upload] the server took the file"));
        postEnd(self, false, PlatformError {});
    } else {
        const QString detail
            = scrub(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result)));
        CommLog::E(QStringLiteral("[QZFTPUploader::upload] libcurl error %1: %2")
                       .arg(int(result))
                       .arg(detail));
        // A refused log-in alone goes to the authentication callback; other libcurl errors go to
        // the general one.
        const bool auth = result == CURLE_LOGIN_DENIED;
        const QString reason = auth
            ? QStringLiteral("The server refused the user name or password (%1).").arg(detail)
            : detail;
        postEnd(self, auth, makeError(result, reason));
    }
    password.clear();
}

QZFTPUploader::~QZFTPUploader()
{
    if (m_job) {
        // Set before the cancel, so the end that the cancel brings about is dropped. The
        // destructor does not wait for the worker, which holds its own share of the job.
        m_job->released = true;
        cancel();
    }
}

void QZFTPUploader::cancel()
{
    if (!m_job)
        return;
    // The flag comes before the wake-up: a worker woken first could find it unset and go back to
    // polling.
    m_job->cancelled.store(true);
    std::lock_guard<std::mutex> lock(m_job->multiMutex);
    if (m_job->multi)
        curl_multi_wakeup(m_job->multi);
}

void QZFTPUploader::uploadWithMeta_progressChanagedBlock_completedBlock_failedBlock_authFailedBlock(
    const UploadFTPMeta &meta, ProgressBlock progressChanaged, CompletedBlock completed,
    FailedBlock failed, FailedBlock authFailed)
{
    // An ended job stays in m_job until the next upload replaces it. The refusal goes through a
    // job of its own, so the running one is left untouched.
    if (m_job && !m_job->ended) {
        // the caller's callbacks for the running upload stay as they are
        auto busy = std::make_shared<Job>();
        busy->failed = std::move(failed);
        Job::postEnd(busy, false,
            makeError(kInvalidRequestCode, QStringLiteral("An upload is already running.")));
        return;
    }
    auto job = std::make_shared<Job>();
    job->self = job;
    job->progress = std::move(progressChanaged);
    job->completed = std::move(completed);
    job->failed = std::move(failed);
    job->authFailed = std::move(authFailed);
    job->password = meta.password();
    m_job = job;

    // The failure is posted, not called here, so the caller's callback does not run inside its own
    // upload call.
    const auto reject = [&job](const QString &reason) {
        CommLog::E(QStringLiteral("[QZFTPUploader::upload] not started: %1").arg(reason));
        job->password.clear();
        Job::postEnd(job, false, makeError(kInvalidRequestCode, reason));
    };

    // where the file goes: the host, the port, then plain path components only
    const QString host = meta.hostName().trimmed();
    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
    base.setHost(host, QUrl::StrictMode);
    if (host.isEmpty() || !base.isValid() || base.host().isEmpty()) {
        reject(QStringLiteral("The host name \"%1\" is not valid.").arg(job->scrub(host)));
        return;
    }
    // The default goes in before the range check, so 0 passes as 21, while the error text shows
    // the number as it was given.
    const int port = meta.portNumber() == 0 ? 21 : meta.portNumber();
    if (port < 1 || port > 65535) {
        reject(QStringLiteral("The port %1 is not valid.").arg(meta.portNumber()));
        return;
    }
    base.setPort(port);
    QStringList components;
    // Empty parts are skipped, so "/pub//in/" gives "pub" and "in"; the leading slash is lost and
    // libcurl starts from the log-in folder.
    for (const QString &folder :
        meta.remoteFolderPath().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!isPlainComponent(folder)) {
            reject(QStringLiteral("The remote folder \"%1\" is not a plain folder path.")
                       .arg(job->scrub(meta.remoteFolderPath()).simplified()));
            return;
        }
        components << folder;
    }
    const QFileInfo local(meta.localFilePath());
    if (!isPlainComponent(local.fileName())) {
        reject(QStringLiteral("The file name \"%1\" cannot be used on an FTP server.")
                   .arg(job->scrub(local.fileName()).simplified()));
        return;
    }
    components << local.fileName();
    if (hasControlCharacter(meta.userName()) || hasControlCharacter(meta.password())) {
        reject(QStringLiteral("The user name or password holds a control character."));
        return;
    }
    QString address = base.toString(QUrl::FullyEncoded);
    // Encoded one by one, so "a b#1.txt" becomes "a%20b%231.txt" and the path has no slashes but
    // the ones added here.
    for (const QString &component : components)
        address += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(component));

    // the file, opened now so that a missing one fails before any connection
    if (!local.isFile()) {
        reject(QStringLiteral("\"%1\" is not a file.").arg(meta.localFilePath()));
        return;
    }
    job->file = std::fopen(QFile::encodeName(local.absoluteFilePath()).constData(), "rb");
    if (!job->file) {
        reject(QStringLiteral("\"%1\" cannot be read.").arg(meta.localFilePath()));
        return;
    }
    // Taken once: both the size announced to libcurl and the progress fractions rest on it.
    job->fileSize = local.size();

    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *easy = curl_easy_init();
    if (!easy) {
        std::fclose(job->file);
        job->file = nullptr;
        reject(QStringLiteral("The transfer could not be started."));
        return;
    }
    job->easy = easy;
    // libcurl copies string options, so these buffers may end with this method. The file, the
    // error buffer and the progress data are kept as pointers, which is why they belong to the
    // job.
    const QByteArray addressBytes = address.toUtf8();
    const QByteArray user = meta.userName().toUtf8();
    const QByteArray password = meta.password().toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, addressBytes.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "");
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READDATA, job->file);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(job->fileSize));
    // With retry, libcurl tries to enter the folder again even when making it failed, which covers
    // another client having just made it.
    curl_easy_setopt(easy, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    // Try, not require: a server that does not take AUTH TLS is still used, over a plain
    // connection.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const QCborValue caFile = DefaultsStore::standard().value(QString::fromLatin1(kCAFileKey));
    const QByteArray caPath = QFile::encodeName(caFile.isString() ? caFile.toString() : QString());
    if (!caPath.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caPath.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    // Less than 1 byte a second over the whole stall time ends the transfer. No limit is set on
    // the total time, so a large file may take as long as it needs.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(kStallTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, job->errorText);
    // Progress reporting is off by default; without this line the callback would not be called,
    // and its cancel check would be lost too.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, job.get());

    CommLog::I(QStringLiteral("[QZFTPUploader::upload] %1 bytes to %2 as \"%3\"")
                   .arg(job->fileSize)
                   .arg(job->scrub(address), job->scrub(meta.userName())));
    // The captured share keeps the job alive after the uploader has gone. From here on the handle,
    // the file and the progress fields belong to the worker.
    std::thread([job] { job->run(job); }).detach();
}
