/*
 * Uploads a video in two stages: a form post asks the service to create a task, then the file goes
 * by signed HTTPS PUT to the storage named in the reply. The first stage answers on the main
 * thread through the task callback. Endpoint, bucket, object name and credentials from the reply
 * are checked before a PutJob may use them. The PutJob then runs on a detached thread of its own
 * and reports through progress and finished. Forms and replies are logged through a filter that
 * drops values under secret-looking keys.
 */
#include "libs/QZCommonUtils/CommVistaroUpload.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/DefaultsStore.h"

#include <QCborValue>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

// Where and with what credentials one upload is signed. Shared between the singleton and the
// running job, so a newer upload can replace the kept one while the older thread still reads its
// own.
struct CommVistaroUpload::StorageClient
{
    QString endpoint;
    QString accessId;
    QByteArray accessSecret;
    QByteArray securityToken;
};

namespace {

// A storage that does not take the connection within this time is given up.
constexpr long kConnectTimeoutSeconds = 30;
// Without a byte moving for this long the upload fails; a slow link that keeps sending goes on.
constexpr long kStallTimeoutSeconds = 60;
// What is kept of a storage error reply: enough for its code.
constexpr qsizetype kReplyKeep = 64 * 1024;

const QString kStorageDescription
    = QStringLiteral("The video could not be uploaded to the video service's storage.");

// Keys whose values never reach a log, wherever they sit in a form or a reply.
bool isSecretKey(const QString &key)
{
    // Matching by substring covers names such as video_password, user_ctoken and security_token;
    // user_sylogin contains none of the words and is named on its own.
    const QString k = key.toLower();
    return k.contains(QLatin1String("password")) || k.contains(QLatin1String("token"))
        || k.contains(QLatin1String("secret")) || k == QLatin1String("user_sylogin")
        || k.contains(QLatin1String("signature"));
}

// Works on a copy and descends into maps and lists: {"config": {"access_secret": "x", "bucket":
// "b"}} becomes {"config": {"bucket": "b"}}. Other values come back unchanged.
QVariant withoutSecrets(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end();) {
            if (isSecretKey(it.key())) {
                it = map.erase(it);
            } else {
                *it = withoutSecrets(*it);
                ++it;
            }
        }
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = withoutSecrets(item);
        return list;
    }
    return value;
}

QString forLog(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(withoutSecrets(map).toMap()))
                                 .toJson(QJsonDocument::Compact));
}

// A line break inside a value would start a new header line, which is why header values must pass
// this test.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// A value that goes into a header line as it is.
bool isHeaderSafe(const QString &text)
{
    return !text.isEmpty() && !hasControlCharacter(text) && text.size() <= 8192;
}

// One part of a host name between dots: 1 to 63 letters, digits or hyphens, with no hyphen at
// either end. Buckets are checked with lower case only.
bool isDnsLabel(const QString &label, bool upperCaseToo)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || (upperCaseToo && u >= 'A' && u <= 'Z');
        if (!ok)
            return false;
    }
    return label.front() != QLatin1Char('-') && label.back() != QLatin1Char('-');
}

bool isAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Four decimal numbers of 0 to 255 without leading zeros: no octal, hexadecimal or short form
// that a resolver would read as another address.
bool isDottedQuad(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (!isAllDigits(part) || part.size() > 3
            || (part.size() > 1 && part.front() == QLatin1Char('0')) || part.toInt() > 255)
            return false;
    }
    return true;
}

struct Endpoint
{
    QString host; // brackets kept for IPv6
    bool isAddress = false; // an IP literal: the bucket goes into the path
};

// Splits host[:port] and accepts it only if each piece is well formed. "store.test:8443" gives
// host "store.test" with isAddress false; "[::1]:443" gives "[::1]" with isAddress true. The port
// is checked but not returned, since run() builds its address from the whole endpoint text.
std::optional<Endpoint> parseEndpoint(const QString &endpoint)
{
    if (endpoint.isEmpty() || endpoint.size() > 260 || hasControlCharacter(endpoint))
        return std::nullopt;
    QString host = endpoint;
    QString port;
    if (endpoint.startsWith(QLatin1Char('['))) {
        const qsizetype close = endpoint.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = endpoint.left(close + 1);
        const QString rest = endpoint.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            port = rest.mid(1);
            if (port.isEmpty())
                return std::nullopt;
        }
        // The protocol test refuses an IPv4 address in brackets, and the percent test a zone name
        // such as "fe80::1%eth0", which setAddress would accept.
        QHostAddress address;
        if (!address.setAddress(host.mid(1, host.size() - 2))
            || address.protocol() != QAbstractSocket::IPv6Protocol
            || host.contains(QLatin1Char('%')))
            return std::nullopt;
    } else {
        // Cut at the first colon, so a bare "::1" leaves ":1" as its port and fails the digit test
        // below.
        const qsizetype colon = endpoint.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = endpoint.left(colon);
            port = endpoint.mid(colon + 1);
            if (port.isEmpty())
                return std::nullopt;
        }
    }
    // port stays null when there was none; an empty one after a colon has already been refused.
    // "0443" and "70000" fail here.
    if (!port.isNull()) {
        if (!isAllDigits(port) || port.size() > 5 || port.front() == QLatin1Char('0')
            || port.toInt() < 1 || port.toInt() > 65535)
            return std::nullopt;
    }
    if (host.startsWith(QLatin1Char('[')))
        return Endpoint { host, true };
    if (host.size() > 253)
        return std::nullopt;
    // Splitting always yields at least one label, so back() below is valid; an empty host, "a..b"
    // and a trailing dot fail as empty labels.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (!isDnsLabel(label, true))
            return std::nullopt;
    }
    // a name ending in a number is an address or nothing
    if (isAllDigits(labels.back()))
        return isDottedQuad(host) ? std::optional<Endpoint>(Endpoint { host, true }) : std::nullopt;
    return Endpoint { host, false };
}

PlatformError storageError(qint64 code, const QString &reason)
{
    PlatformError error;
    error.domain = QString::fromLatin1(CommVistaroUpload::kStorageErrorDomain);
    error.code = code;
    error.localizedDescription = kStorageDescription;
    error.localizedFailureReason = reason;
    return error;
}

PlatformError refusalError(const QVariantMap &reply)
{
    PlatformError error;
    error.domain = QString::fromLatin1(CommVistaroUpload::kRefusalErrorDomain);
    error.code = reply.value(QStringLiteral("data"))
                     .toMap()
                     .value(QStringLiteral("error_code"))
                     .toLongLong();
    if (reply.contains(QStringLiteral("info")))
        error.userInfo.insert(QStringLiteral("info"), reply.value(QStringLiteral("info")));
    error.localizedDescription
        = QStringLiteral("The video service did not accept the upload (code %1).").arg(error.code);
    const QVariant info = reply.value(QStringLiteral("info"));
    if (info.typeId() == QMetaType::QString)
        error.localizedFailureReason = info.toString();
    return error;
}

// The task's fields for the caller; addresses that are not http or https are not handed on.
QVariantMap resultFrom(const QVariantMap &data)
{
    QVariantMap result;
    // A numeric id becomes text here, 42 turning into "42"; a null or empty one is left out so the
    // caller sees no key.
    const QVariant taskId = data.value(QStringLiteral("task_id"));
    if (taskId.isValid() && !taskId.isNull() && !taskId.toString().isEmpty())
        result.insert(QStringLiteral("task_id"), taskId.toString());
    for (const char *key : { "video_url", "share_url", "play_url" }) {
        const QString name = QString::fromLatin1(key);
        if (!data.contains(name))
            continue;
        const QString address = data.value(name).toString();
        if (CommUtils::isWebAddress(QUrl(address, QUrl::StrictMode))) {
            result.insert(name, address);
        } else {
            CommLog::E(QStringLiteral("[CommVistaroUpload] the reply's \"%1\" is no http or https "
                                      "address; it is left out")
                           .arg(name));
        }
    }
    return result;
}

// The API host from the setting: host[:port], or an https address of only that.
QString serviceHost()
{
    const QCborValue stored
        = DefaultsStore::standard().value(QString::fromLatin1(CommVistaroUpload::kServiceHostKey));
    QString host = stored.isString() ? stored.toString().trimmed() : QString();
    if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        host = host.mid(8);
        if (host.endsWith(QLatin1Char('/')))
            host.chop(1);
    }
    if (host.isEmpty())
        return QString();
    if (!CommVistaroUpload::isSafeEndpoint(host)) {
        CommLog::E(QStringLiteral("[CommVistaroUpload] \"%1\" holds no host[:port]; nothing is "
                                  "sent")
                       .arg(QString::fromLatin1(CommVistaroUpload::kServiceHostKey)));
        return QString();
    }
    return host;
}

QVariantMap createTaskForm(VistaroUpload &upload)
{
    QVariantMap form;
    // A null text means never filled and leaves the field out; an empty text that was set is still
    // sent.
    const auto add = [&form](const char *key, const QString &value) {
        if (!value.isNull())
            form.insert(QString::fromLatin1(key), value);
    };
    // the fields with a default are always sent, even when never filled
    const auto always = [&form](const char *key, const QString &value) {
        form.insert(QString::fromLatin1(key), value.isNull() ? QStringLiteral("") : value);
    };
    always("platform", upload.platform());
    always("app_name", upload.appName());
    always("app_version", upload.appVersion());
    always("app_lang", upload.appLang());
    always("video_title", upload.videoTitle());
    add("video_filename", upload.videoFileName());
    always("video_password", upload.password());
    add("video_desc", upload.desc());
    add("video_size", upload.videoSize());
    always("video_category", upload.category());
    add("user_id", upload.userId());
    add("user_email", upload.userEmail());
    always("video_permission", upload.permission());
    add("user_nickname", upload.userNickname());
    add("user_ctoken", upload.userCtoken());
    add("user_sylogin", upload.userSylogin());
    form.insert(QStringLiteral("manual_publish"), upload.manualPublish());
    add("identity_token", upload.identityToken());
    return form;
}

// One storage upload with all it needs, kept alive by its thread. It is filled on the main thread
// before that thread starts and is not touched from there afterwards, so its fields need no lock.
// progress is called on the upload's thread; finished too, except when the reply is refused before
// the thread starts.
struct PutJob
{
    std::shared_ptr<CommVistaroUpload::StorageClient> client;
    QString bucket;
    QString objectName;
    QString filePath;
    CommVistaroUpload::ProgressBlock progress;
    CommVistaroUpload::FinishedBlock finished;
    QVariantMap result;

    curl_off_t fileSize = 0;
    curl_off_t lastSent = 0;
    QByteArray reply;
    // Filled by curl while the transfer runs, so it has to live as long as the handle; the zero
    // start lets an empty text be recognised.
    char errorText[CURL_ERROR_SIZE] = {};

    static int onTransferInfo(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto *job = static_cast<PutJob *>(self);
        // curl calls this repeatedly, also when nothing moved. Totals of 0, 1000, 1000 and 2500
        // lead to two reports: 1000 new of 1000 sent, then 1500 new of 2500 sent.
        if (ulnow > job->lastSent) {
            const curl_off_t now = ulnow - job->lastSent;
            job->lastSent = ulnow;
            if (job->progress)
                job->progress(qint64(now), qint64(ulnow), qint64(job->fileSize));
        }
        return 0;
    }

    static size_t onReply(char *data, size_t size, size_t count, void *self)
    {
        auto *job = static_cast<PutJob *>(self);
        const size_t bytes = size * count;
        // Later pieces are dropped once the limit is reached. Since the size is tested before
        // appending, the buffer can pass kReplyKeep but stays under twice that.
        if (job->reply.size() < kReplyKeep)
            job->reply.append(data, qsizetype(std::min<size_t>(bytes, kReplyKeep)));
        // The full count is returned even for dropped bytes, because curl takes a smaller one as a
        // write error.
        return bytes;
    }

    void end(const PlatformError &error)
    {
        if (error.domain.isEmpty())
            CommLog::I(QStringLiteral("[CommVistaroUpload] the video is in the storage (%1 bytes)")
                           .arg(qint64(fileSize)));
        else
            CommLog::E(QStringLiteral("[CommVistaroUpload] the storage upload failed: %1")
                           .arg(error.localizedFailureReason));
        if (finished)
            finished(error, result);
    }

    // The upload's own thread.
    void run()
    {
        // Dereferenced below without a test: the reply handler must have passed this endpoint
        // through isSafeEndpoint before starting the job.
        const std::optional<Endpoint> endpoint = parseEndpoint(client->endpoint);
        // Slashes stay as folder separators: "a b/c.mp4" becomes "a%20b/c.mp4". The signature is
        // made from the unencoded name.
        const QByteArray encodedKey = QUrl::toPercentEncoding(objectName, "/");
        // A bucket cannot be put in front of an IP address as a subdomain, so there it becomes the
        // first part of the path. With a named host, bucket "vids" at "store.test" is reached as
        // "vids.store.test".
        const QString address = endpoint->isAddress
            ? QStringLiteral("https://%1/%2/%3")
                  .arg(client->endpoint, bucket, QString::fromLatin1(encodedKey))
            : QStringLiteral("https://%1.%2/%3")
                  .arg(bucket, client->endpoint, QString::fromLatin1(encodedKey));

        std::FILE *file = std::fopen(QFile::encodeName(filePath).constData(), "rb");
        if (!file) {
            end(storageError(1, QStringLiteral("The video file cannot be read.")));
            return;
        }
        fileSize = curl_off_t(QFileInfo(filePath).size());

        // Chosen by file extension alone. The same text goes into the header and the signature; if
        // they differed, the storage would compute another signature.
        const QByteArray contentType = QMimeDatabase()
                                           .mimeTypeForFile(filePath, QMimeDatabase::MatchExtension)
                                           .name()
                                           .toUtf8();
        // The C locale keeps day and month names English whatever the user's language. The moment
        // is taken once and used for both the signature and the Date line.
        const QByteArray date = QLocale::c()
                                    .toString(QDateTime::currentDateTimeUtc(),
                                        QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                    .toLatin1();
        const QByteArray signature = CommVistaroUpload::storageSignature(
            client->accessSecret, contentType, date, client->securityToken, bucket, objectName);

        CURL *easy = curl_easy_init();
        if (!easy) {
            std::fclose(file);
            end(storageError(2, QStringLiteral("The upload could not be started.")));
            return;
        }
        curl_slist *headers = nullptr;
        const QByteArray lines[] = { "Date: " + date, "Content-Type: " + contentType,
            "x-oss-security-token: " + client->securityToken,
            "Authorization: OSS " + client->accessId.toUtf8() + ':' + signature,
            // the body goes at once: a server that refuses it closes the connection
            QByteArrayLiteral("Expect:") };
        // curl copies each line into the list but uses the list itself during the transfer, so it
        // is freed only after the handle.
        for (const QByteArray &line : lines)
            headers = curl_slist_append(headers, line.constData());

        const QByteArray addressBytes = address.toUtf8();
        const QByteArray caFile = QFile::encodeName(CommUtils::caFilePath());
        curl_easy_setopt(easy, CURLOPT_URL, addressBytes.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // A redirect is not followed and ends as a failure in the status test below, since the
        // signature fits this bucket and object only.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READDATA, file);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, fileSize);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 requires the certificate to match the host name, which includes the bucket when it is
        // a subdomain.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        // Together these end the transfer when it stays below 1 byte per second for 60 seconds.
        // There is no limit on the total time, so a large file may take as long as it needs.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
        // Signals must stay off because this runs beside other threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PutJob::onReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &PutJob::onTransferInfo);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

        // Blocks this thread until the transfer ends. An HTTP error status still counts as
        // CURLE_OK here, which is why the status is tested separately.
        const CURLcode code = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        std::fclose(file);

        if (code != CURLE_OK) {
            const QString detail = errorText[0] ? QString::fromUtf8(errorText).trimmed()
                                                : QString::fromUtf8(curl_easy_strerror(code));
            end(storageError(code, QStringLiteral("%1 (%2)").arg(detail, addressForLog())));
            return;
        }
        if (status < 200 || status > 299) {
            // only the error's code is kept: the storage's reply may quote the string it signed
            static const QRegularExpression codeTag(
                QStringLiteral("<Code>([A-Za-z0-9.]{1,64})</Code>"));
            // A reply naming AccessDenied with status 403 reads "HTTP 403, AccessDenied"; without
            // a match the code is left out.
            const QRegularExpressionMatch match = codeTag.match(QString::fromUtf8(reply));
            end(storageError(status,
                QStringLiteral("The storage answered HTTP %1%2 (%3)")
                    .arg(status)
                    .arg(match.hasMatch() ? QStringLiteral(", ") + match.captured(1) : QString())
                    .arg(addressForLog())));
            return;
        }
        end(PlatformError());
    }

    QString addressForLog() const
    {
        return QStringLiteral("bucket \"%1\" at %2").arg(bucket, client->endpoint);
    }
};

} // namespace

bool CommVistaroUpload::isSafeEndpoint(const QString &endpoint)
{
    return parseEndpoint(endpoint).has_value();
}

bool CommVistaroUpload::isSafeBucket(const QString &bucket)
{
    // At least three characters, lower case, and no dot, so the bucket is exactly one label in
    // front of the host: "my-videos" passes, "my.videos" does not.
    return bucket.size() >= 3 && isDnsLabel(bucket, false);
}

bool CommVistaroUpload::isSafeObjectName(const QString &name)
{
    // The length is counted in UTF-8 bytes, not characters.
    if (name.isEmpty() || name.toUtf8().size() > 1023 || hasControlCharacter(name)
        || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // Only whole parts are compared, so "videos/../x" is refused while "videos/..x" passes.
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QByteArray CommVistaroUpload::storageSignature(const QByteArray &accessSecret,
    const QByteArray &contentType, const QByteArray &date, const QByteArray &securityToken,
    const QString &bucket, const QString &objectName)
{
    // The fields and line breaks must match what the storage rebuilds from the request, byte for
    // byte. The empty second line stands for a content checksum, which is not sent. The 20-byte
    // HMAC-SHA1 result becomes 28 Base64 characters.
    const QByteArray stringToSign = "PUT\n\n" + contentType + '\n' + date + '\n'
        + "x-oss-security-token:" + securityToken + '\n' + '/' + bucket.toUtf8() + '/'
        + objectName.toUtf8();
    return QMessageAuthenticationCode::hash(stringToSign, accessSecret, QCryptographicHash::Sha1)
        .toBase64();
}

QString CommVistaroUpload::serviceAddress()
{
    const QString host = serviceHost();
    return host.isEmpty() ? QString() : QStringLiteral("https://") + host;
}

CommVistaroUpload &CommVistaroUpload::vistaroUpload()
{
    // Never deleted, so the reply handler, which captures this, stays valid until the process
    // ends.
    static CommVistaroUpload *instance = new CommVistaroUpload;
    return *instance;
}

void CommVistaroUpload::keepClient(std::shared_ptr<StorageClient> client)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_client = std::move(client);
}

// An error given to task ends the upload, and finished is then not called. After task has reported
// success, the end, good or bad, comes through finished with the same result map.
void CommVistaroUpload::uploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
    std::shared_ptr<VistaroUpload> upload, TaskBlock task, ProgressBlock progress,
    FinishedBlock finished)
{
    if (!upload)
        upload = std::make_shared<VistaroUpload>();
    const QString host = serviceHost();
    if (host.isEmpty()) {
        CommLog::I(QStringLiteral("[CommVistaroUpload] no video service address is set; nothing "
                                  "is sent"));
        if (task)
            task(CommUtils::notSetUpError(), {});
        return;
    }

    const QVariantMap form = createTaskForm(*upload);
    CommLog::I(QStringLiteral("向服务器创建上传任务"));
    CommLog::I(QStringLiteral("创建任务附带的数据:%1").arg(forLog(form)));
    const QString videoPath = upload->videoPath();
    CommUtils::POSTWithUrl_withDictrionary_withHeaders_withReturn(
        QStringLiteral("https://%1/api/client?action=create-task").arg(host), form, {},
        [this, videoPath, task, progress, finished](
            const PlatformError &error, const QByteArray &body) {
            if (!error.domain.isEmpty()) {
                if (task)
                    task(error, {});
                return;
            }
            const QVariantMap reply = CommUtils::dictionaryFromReplyBody(body);
            // A missing state or an unreadable reply also reads as 0 and is handled as a refusal.
            if (reply.value(QStringLiteral("state")).toLongLong() == 0) {
                const PlatformError refusal = refusalError(reply);
                CommLog::E(QStringLiteral("[CommVistaroUpload] the service did not create the "
                                          "task%1: code %2")
                               .arg(reply.isEmpty() ? QStringLiteral(" (its reply is no JSON "
                                                                     "object)")
                                                    : QString())
                               .arg(refusal.code));
                if (task)
                    task(refusal, {});
                return;
            }
            CommLog::I(QStringLiteral("创建任务返回的数据:%1").arg(forLog(reply)));
            const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
            const QVariantMap result = resultFrom(data);
            if (task)
                task(PlatformError(), result);

            const QVariantMap config = data.value(QStringLiteral("config")).toMap();
            auto client = std::make_shared<StorageClient>();
            client->endpoint = config.value(QStringLiteral("endpoint")).toString();
            client->accessId = config.value(QStringLiteral("access_id")).toString();
            const QString secret = config.value(QStringLiteral("access_secret")).toString();
            const QString token = config.value(QStringLiteral("security_token")).toString();
            client->accessSecret = secret.toUtf8();
            client->securityToken = token.toUtf8();

            auto job = std::make_shared<PutJob>();
            job->client = client;
            job->bucket = config.value(QStringLiteral("bucket")).toString();
            job->objectName = data.value(QStringLiteral("object_name")).toString();
            job->filePath = videoPath;
            job->progress = progress;
            job->finished = finished;
            job->result = result;

            // nothing goes to a place the reply could have bent elsewhere
            QString refused;
            // The first failed check names the reason. These checks have to stay ahead of the
            // thread, because run() relies on them when it builds the address and header lines.
            if (!isSafeEndpoint(client->endpoint))
                refused = QStringLiteral("its storage endpoint is no host[:port]");
            else if (!isSafeBucket(job->bucket))
                refused = QStringLiteral("its bucket is no DNS label");
            else if (!isSafeObjectName(job->objectName))
                refused = QStringLiteral("its object name is empty, absolute or leaves its folder");
            else if (!isHeaderSafe(client->accessId) || !isHeaderSafe(secret)
                || !isHeaderSafe(token))
                refused = QStringLiteral("its temporary credentials are missing or malformed");
            if (!refused.isEmpty()) {
                job->end(storageError(
                    3, QStringLiteral("The video service's reply was refused: %1.").arg(refused)));
                return;
            }
            keepClient(client);
            // curl's global setup has to be done once, before an upload thread makes its first
            // handle.
            static std::once_flag curlInit;
            std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
            CommLog::I(QStringLiteral("[CommVistaroUpload] uploading %1 to %2")
                           .arg(QFileInfo(videoPath).fileName(), job->addressForLog()));
            // Nobody waits for the thread; its copy of the shared pointer keeps the job alive
            // until run() returns.
            std::thread([job] { job->run(); }).detach();
        });
}
