/*
 * Uploads one recording to YouTube as a resumable upload, with the work done on a detached thread.
 * A job first gets an access token, from a kept refresh token or from a browser sign-in whose
 * answer arrives on a loopback socket. It then opens an upload session with the video's metadata
 * and sends the file, asking the server what it holds after a break. Each stage returns a Step,
 * and the first that is not Done ends the job. Later stages use the token, file size, content type
 * and session address set by earlier ones, so their order is fixed.
 */
#include "libs/QZCommonUtils/CommYouTubeUpload.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommNetwork.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"

#include <QCborValue>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A person signs in and agrees in the browser; five minutes covers a password manager and a
// second factor, and a forgotten page does not hold the upload window for ever.
constexpr std::chrono::seconds kAuthorizationTimeout { 300 };
// A browser sends its request at once; anything slower on loopback is not a browser.
constexpr std::chrono::seconds kRedirectReadTimeout { 10 };
// The request line and headers of the redirect; a browser's fit in a few KiB.
constexpr qsizetype kMaxRedirectRequestBytes = 16384;
// The timeouts are long because curl_easy_setopt is variadic and reads a long for these options;
// an int would not be converted.
constexpr long kConnectTimeoutSeconds = 30;
// No byte moving for this long ends a transfer; a slow link that keeps sending goes on.
constexpr long kStallTimeoutSeconds = 60;
// Resumes in a row that move the committed range no further before the upload is given up;
// the waits between them double from 1 s, so five cover about half a minute of outage.
constexpr int kMaxResumesWithoutProgress = 5;
// Progress moves in thousandths: finer steps only flood the main queue.
constexpr double kProgressStep = 0.001;

// A refresh token stays bound to the scope it was granted with, so a change here reaches an
// account only at its next browser sign-in.
const char *const kScope = "https://www.googleapis.com/auth/youtube.upload";
const char *const kUploadPath = "/upload/youtube/v3/videos";
// The video id is appended without encoding, which is why finished() checks its characters first.
const char *const kWatchAddress = "https://www.youtube.com/watch?v=";

// Codes 1 to 13 are this uploader's own; a larger code is the HTTP status of a refused request.
// Both share one domain.
PlatformError makeError(qint64 code, const QString &description)
{
    PlatformError error;
    error.domain = QString::fromLatin1(CommYouTubeUpload::kErrorDomain);
    error.code = code;
    error.localizedDescription = description;
    return error;
}

void logInfo(const QString &text)
{
    CommLog::I(QStringLiteral("[CommUpload::uploadVideoToYouTube] ") + text);
}

void logError(const QString &text)
{
    CommLog::E(QStringLiteral("[CommUpload::uploadVideoToYouTube] ") + text);
}

// A value that is not a string counts as not set, the same as an empty or blank one.
QString settingText(const char *key)
{
    const QCborValue value = DefaultsStore::standard().value(QString::fromLatin1(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

// Base64url turns 3 bytes into 4 characters, so 24 bytes give 32 and 48 bytes give 64. The latter
// fits the 43 to 128 characters PKCE allows for a verifier, and no character needs escaping in a
// URL.
QByteArray randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Read once by start() and copied into the job, so a setting changed during an upload takes effect
// with the next one.
struct Settings
{
    QUrl apiServer;
    QUrl authorizationAddress;
    QUrl tokenAddress;
    QString clientId;
    QString clientSecret;
    // A file name in the local 8-bit encoding, as curl takes it; when empty, curl keeps its
    // default certificate store.
    QByteArray caFile;
};

// Tokens only go over TLS: every address must be https with a host.
bool isHttpsAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The settings, or the names of those missing or unusable.
QStringList readSettings(Settings *settings)
{
    QStringList missing;
    // Returns the URL even when it is unusable and only notes the key, so that one call reports
    // every bad setting at once. The caller must not use the settings unless the returned list is
    // empty.
    const auto address = [&missing](const char *key) {
        const QString text = settingText(key);
        const QUrl url(text, QUrl::StrictMode);
        if (!isHttpsAddress(url)) {
            missing << (text.isEmpty() ? QString::fromLatin1(key)
                                       : QStringLiteral("%1 (not an https address)")
                                             .arg(QLatin1String(key)));
        }
        return url;
    };
    settings->apiServer = address(CommYouTubeUpload::kApiServerKey);
    settings->authorizationAddress = address(CommYouTubeUpload::kAuthorizationAddressKey);
    settings->tokenAddress = address(CommYouTubeUpload::kTokenAddressKey);
    settings->clientId = settingText(CommYouTubeUpload::kClientIdKey);
    if (settings->clientId.isEmpty())
        missing << QString::fromLatin1(CommYouTubeUpload::kClientIdKey);
    settings->clientSecret = settingText(CommYouTubeUpload::kClientSecretKey);
    if (settings->clientSecret.isEmpty())
        missing << QString::fromLatin1(CommYouTubeUpload::kClientSecretKey);
    // Optional, so an empty value is not added to the missing names.
    settings->caFile = QFile::encodeName(settingText(CommYouTubeUpload::kCAFileKey));
    return missing;
}

// Keeps two results apart: code says whether the exchange itself worked, status what the server
// said. Status stays 0 when no response came.
struct HttpReply
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString errorText;

    // True for an HTTP 404 or 500 as well, because curl is not told to treat those as errors;
    // callers have to test status too.
    bool transferred() const { return code == CURLE_OK; }
    // A body that is not a JSON object gives an empty object, so a lookup then yields an empty
    // string and needs no separate parse check.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Owns neither the file nor its position: the caller opens and seeks the file and keeps it open
// until send() returns. When file is set, method and body are not used.
struct HttpRequest
{
    const char *method = "GET";
    QUrl url;
    QList<QByteArray> headers;
    QByteArray body;
    // a PUT of length bytes of the file, from where it stands, instead of body
    std::FILE *file = nullptr;
    // Has to equal the number of bytes from the file's position to the end of the range, since it
    // becomes the request's Content-Length.
    qint64 length = 0;
    // Called on the sending thread with the bytes of this request alone, so a resumed upload must
    // add its starting offset.
    std::function<void(qint64 sent)> progress;
};

// Reports the full size even for data it drops: a smaller count would make curl end the transfer
// with a write error. The cap is tested before appending, so the last block kept may go past 1
// MiB.
size_t collectBody(char *data, size_t size, size_t count, void *user)
{
    auto *reply = static_cast<HttpReply *>(user);
    // a reply of ours is a small JSON object; a huge one is not worth keeping
    if (reply->body.size() < 1024 * 1024)
        reply->body.append(data, qsizetype(size * count));
    return size * count;
}

// Curl calls this once for each header line, including the status line and the closing blank line,
// which have no colon and are skipped. "Range: bytes=0-399" is stored under "range" as
// "bytes=0-399". A repeated name keeps its last value.
size_t collectHeader(char *data, size_t size, size_t count, void *user)
{
    auto *reply = static_cast<HttpReply *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        reply->headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    return size * count;
}

// fread counts items while curl expects bytes, hence the multiplication; 0 tells curl that the
// data has ended.
size_t readFile(char *buffer, size_t size, size_t count, void *user)
{
    return std::fread(buffer, size, count, static_cast<std::FILE *>(user)) * size;
}

// Curl calls this often, even when nothing has moved, and a result other than 0 would abort the
// transfer. Thinning out the calls is left to reportProgress().
int onTransferInfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    const auto *request = static_cast<const HttpRequest *>(user);
    if (request->progress)
        request->progress(qint64(sent));
    return 0;
}

// Performs one request and blocks until it ends. Each call uses a new handle, so no option of a
// file PUT can leak into the next request.
HttpReply send(const Settings &settings, HttpRequest &request)
{
    HttpReply reply;
    CURL *easy = curl_easy_init();
    if (!easy) {
        reply.code = CURLE_FAILED_INIT;
        reply.errorText = QStringLiteral("the transfer could not be set up");
        return reply;
    }
    // Curl writes here during the transfer, so the buffer has to live until the handle is cleaned
    // up. It starts zeroed so that an empty text can be told apart below and replaced by curl's
    // general message.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    // Backs up the https checks made on the addresses themselves: curl refuses any other scheme
    // here.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // The upload protocol uses status 308 for "not complete yet", which sendFile() has to see
    // itself. Not following redirects also keeps the bearer token from going on to another
    // address.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host asked for; this and the peer check
    // also hold when caFile is given.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Fewer than 1 byte per second over the stall time ends the transfer. No total time is set,
    // since the length of a sound upload depends on the file and the link.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    // Keeps curl from using signals for its timeouts, which does not work reliably in a process
    // with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply);
    // Curl keeps only a pointer to this list, so it is freed after the transfer. The strings are
    // copied by curl_slist_append.
    curl_slist *headers = nullptr;
    for (const QByteArray &header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    // libcurl would wait for a "100 Continue" that some servers never send
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // A file decides first, then the method; anything but POST or PUT stays curl's default GET.
    const QByteArray method(request.method);
    if (request.file) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readFile);
        curl_easy_setopt(easy, CURLOPT_READDATA, request.file);
        // Gives the request a Content-Length; with an unknown size curl would fall back to chunked
        // sending over HTTP/1.1.
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.length));
        // Curl leaves the progress callback switched off unless this is set to 0.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // Curl does not copy this data, so request.body must stay unchanged until the transfer has
        // ended.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else if (method == "PUT") {
        // a PUT without a body: the upload's status query
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        // Size 0 sends an empty body; otherwise curl would read one from its default source,
        // standard input.
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(0));
    }
    reply.code = curl_easy_perform(easy);
    // A status may have arrived before a connection broke, so callers test transferred() before
    // they trust this number.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    if (reply.code != CURLE_OK)
        reply.errorText
            = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(reply.code));
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return reply;
}

// Encodes names and values before joining them, so a "&" or "=" inside a value cannot split a
// pair: "a b&c" becomes "a%20b%26c".
QByteArray formBody(const QList<std::pair<QString, QString>> &pairs)
{
    QByteArray body;
    for (const auto &[name, value] : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The one-time receiver of the authorisation answer: a listener on 127.0.0.1 (never reachable
// from another machine) that takes one redirect to "/" and answers the browser.
class CodeReceiver
{
public:
    // Calls go in this order: open(), redirectAddress() for the sign-in page, waitForRedirect(),
    // then answerBrowser() once the outcome is known. One object serves one sign-in.
    CodeReceiver() = default;
    // Also closes a connection that was accepted but never answered, as when the sign-in returns
    // early.
    ~CodeReceiver()
    {
        if (m_connection >= 0)
            ::close(m_connection);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    // The object owns two descriptors; a copy would close them a second time, perhaps after the
    // numbers had been reused.
    CodeReceiver(const CodeReceiver &) = delete;
    CodeReceiver &operator=(const CodeReceiver &) = delete;

    // On failure errno still holds the cause for the caller's log, and the destructor closes a
    // listener that got as far as being created. Once this succeeds, the kernel queues connections
    // even before waitForRedirect() runs.
    bool open()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0; // any free port: the redirect address carries it
        socklen_t length = sizeof(address);
        // getsockname comes last because the kernel picks the port in bind; address then holds the
        // real number in place of 0.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        return true;
    }

    // The sign-in page and the token request must carry exactly the same address, so both take it
    // from here. The port is 0 until open() has succeeded. The final "/" is the path
    // waitForRedirect() accepts.
    QString redirectAddress() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

    // Waits for the browser's redirect; its query, or nothing when the time ran out.
    std::optional<QUrlQuery> waitForRedirect(Clock::time_point deadline)
    {
        // Takes one connection at a time. The deadline is a fixed point in time, so stray requests
        // do not start the five minutes afresh.
        while (true) {
            const int socket = acceptBefore(deadline);
            if (socket < 0)
                return std::nullopt;
            const QByteArray request = readRequest(socket);
            // "GET /?code=...&state=... HTTP/1.1"
            const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
            // "GET /?code=abc&state=xyz HTTP/1.1" splits into three words, and the second gives
            // path "/" and the query. Another method or an empty request leaves an empty URL,
            // whose path is not "/", and gets the 404 answer.
            const QUrl target = words.size() == 3 && words[0] == "GET"
                ? QUrl::fromEncoded(words[1], QUrl::StrictMode)
                : QUrl();
            if (target.path() != QLatin1String("/")) {
                // the browser also asks for an icon and the like
                answer(socket, "404 Not Found", "Not found.");
                ::close(socket);
                continue;
            }
            // Stays open without an answer while the code is exchanged, so that the page can show
            // the real outcome.
            m_connection = socket;
            return QUrlQuery(target);
        }
    }

    // Tells the person in the browser how it ended.
    void answerBrowser(bool signedIn)
    {
        if (m_connection < 0)
            return;
        if (signedIn)
            answer(m_connection, "200 OK",
                "Stillcast is signed in to YouTube. You may close this page.");
        else
            answer(m_connection, "400 Bad Request",
                "Stillcast could not sign in to YouTube. You may close this page.");
        ::close(m_connection);
        // Marks the connection as gone, so neither the destructor nor a second call closes the
        // number again.
        m_connection = -1;
    }

private:
    // Never returns a negative number, because poll takes that as "wait for ever"; a deadline
    // already passed gives 0, a look without waiting.
    static int remainingMs(Clock::time_point deadline)
    {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? int(left.count()) : 0;
    }

    // Returns a connected socket the caller must close, or -1 when time ran out or the listener
    // failed. After an interrupting signal the remaining time is worked out anew.
    int acceptBefore(Clock::time_point deadline)
    {
        while (true) {
            pollfd wait { m_listener, POLLIN, 0 };
            const int ready = ::poll(&wait, 1, remainingMs(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return -1;
            // The close-on-exec flag keeps the socket out of programs this process starts.
            // ECONNABORTED means the client left before it was accepted, so the loop waits for
            // another.
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket >= 0 || (errno != EINTR && errno != ECONNABORTED))
                return socket;
        }
    }

    // Reads to the blank line that ends the headers, since a GET has no body to wait for. On a
    // timeout, a closed connection or an error it returns what has come so far, possibly nothing,
    // and the caller's check of the request line decides.
    static QByteArray readRequest(int socket)
    {
        QByteArray request;
        const Clock::time_point deadline = Clock::now() + kRedirectReadTimeout;
        char buffer[2048];
        // The size is tested before each read, so a request can end up at most 16383 + 2048 =
        // 18431 bytes long.
        while (!request.contains("\r\n\r\n") && request.size() < kMaxRedirectRequestBytes) {
            pollfd wait { socket, POLLIN, 0 };
            const int ready = ::poll(&wait, 1, remainingMs(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t count = ::read(socket, buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            request.append(buffer, count);
        }
        return request;
    }

    // Sends the whole reply but leaves the socket open; closing it is up to the caller.
    static void answer(int socket, const char *status, const char *text)
    {
        const QByteArray body(text);
        const QByteArray reply = QByteArray("HTTP/1.1 ") + status
            + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
              "Content-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        qsizetype written = 0;
        while (written < reply.size()) {
            // One call may take only part of the reply, hence the loop. Without MSG_NOSIGNAL, a
            // browser that has already closed the connection would raise SIGPIPE, which by default
            // ends the process.
            const ssize_t count = ::send(
                socket, reply.constData() + written, size_t(reply.size() - written), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            written += count;
        }
    }

    // A descriptor of -1 means there is none; 0 would be a valid one.
    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
};

// How one step ended; the job turns it into the end callback.
enum class Outcome { Done, Failed, OAuthFailed };

// The default is Done with no error, so "return {}" reports success; error has a meaning only for
// the other two outcomes.
struct Step
{
    Outcome outcome = Outcome::Done;
    PlatformError error;

    static Step failed(qint64 code, const QString &text)
    {
        return { Outcome::Failed, makeError(code, text) };
    }
    // Kept apart from failed() because it reaches a callback of its own, for trouble with the
    // sign-in, the account or the set-up.
    static Step oauthFailed(qint64 code, const QString &text)
    {
        return { Outcome::OAuthFailed, makeError(code, text) };
    }
};

// Runs on its own thread; reaches the main thread only through the callbacks.
class UploadJob : public std::enable_shared_from_this<UploadJob>
{
public:
    // The job must be created through a shared_ptr: finish() and reportProgress() call
    // shared_from_this(), which throws without one.
    UploadJob(std::shared_ptr<UploadVideoMeta> meta, CommYouTubeUpload::ProgressBlock progress,
        CommYouTubeUpload::CompletedBlock completed, CommYouTubeUpload::FailedBlock failed,
        CommYouTubeUpload::FailedBlock oauthFailed)
        : m_meta(std::move(meta))
        , m_progress(std::move(progress))
        , m_completed(std::move(completed))
        , m_failed(std::move(failed))
        , m_oauthFailed(std::move(oauthFailed))
    { }

    // Meant for one call per job, as the progress mark is not reset. The file is closed here
    // whichever stage ended the upload, and before finish(), so it is no longer held when the end
    // callback runs.
    void run(const Settings &settings)
    {
        m_settings = settings;
        QString videoAddress;
        const Step step = upload(&videoAddress);
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
        finish(step, videoAddress);
    }

    // Calls one of the three end callbacks, if it was given. The lambda copies the step and
    // address, which live on the worker's stack, and holds the job itself until the main queue
    // gets to it.
    void finish(const Step &step, const QString &videoAddress)
    {
        auto self = shared_from_this();
        const auto end = [self, step, videoAddress] {
            switch (step.outcome) {
            case Outcome::Done:
                if (self->m_completed)
                    self->m_completed(videoAddress);
                break;
            case Outcome::Failed:
                if (self->m_failed)
                    self->m_failed(step.error);
                break;
            case Outcome::OAuthFailed:
                if (self->m_oauthFailed)
                    self->m_oauthFailed(step.error);
                break;
            }
        };
        // If the main queue does not take the call, it runs right here, so that the end is still
        // reported.
        if (!CommNetwork::onMainQueue(end))
            end();
    }

private:
    // Opens the recording before any sign-in, so nobody is sent to the browser for a file that
    // cannot be read. An empty file is refused too, as it has no last byte for a range to name.
    Step upload(QString *videoAddress)
    {
        const QString path = m_meta->metaFileName();
        // Taken once and used for the announced length, the ranges and the progress, so the file
        // must not change while it is being sent.
        m_fileSize = QFileInfo(path).size();
        m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!m_file || m_fileSize <= 0) {
            logError(QStringLiteral("the recording %1 cannot be read").arg(path));
            return Step::failed(1, QStringLiteral("The recording %1 cannot be read.").arg(path));
        }
        Step step = obtainAccessToken();
        if (step.outcome != Outcome::Done)
            return step;
        QUrl session;
        step = openSession(&session);
        if (step.outcome != Outcome::Done)
            return step;
        return sendFile(session, videoAddress);
    }

    // A kept refresh token first; the browser's sign-in when there is none or it was refused.
    Step obtainAccessToken()
    {
        const QString secretKey = QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret);
        // A refresh token lets the job obtain an access token without the person doing anything.
        if (const auto refreshToken = SecretStore::lookup(secretKey)) {
            HttpReply reply;
            const Step step = requestToken(
                {
                    { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
                    { QStringLiteral("refresh_token"), QString::fromUtf8(*refreshToken) },
                },
                &reply);
            // Returns when the token was granted, and also when the server failed or could not be
            // reached; in that case the kept refresh token may still be good and is not removed.
            // Done without an access token means it was refused.
            if (step.outcome != Outcome::Done || !m_accessToken.isEmpty())
                return step;
            // the account withdrew the grant, or it expired: sign in again
            logInfo(QStringLiteral("the kept YouTube sign-in was refused (%1); signing in again")
                        .arg(reply.json().value(QStringLiteral("error")).toString()));
            // Removed before the new sign-in, so if the person gives that up, the next upload does
            // not try the refused token again.
            SecretStore::remove(secretKey);
        }
        return signInWithBrowser();
    }

    // Sends a token request; m_accessToken is set when it was granted. A refusal is Done with
    // no token (the caller decides); only a request that did not complete fails.
    Step requestToken(QList<std::pair<QString, QString>> form, HttpReply *reply)
    {
        // The form was passed by value, so adding the client's fields does not touch the caller's
        // list.
        form << std::pair { QStringLiteral("client_id"), m_settings.clientId }
             << std::pair { QStringLiteral("client_secret"), m_settings.clientSecret };
        HttpRequest request;
        request.method = "POST";
        request.url = m_settings.tokenAddress;
        request.headers << "Content-Type: application/x-www-form-urlencoded"
                        << "Accept: application/json";
        request.body = formBody(form);
        *reply = send(m_settings, request);
        if (!reply->transferred()) {
            logError(
                QStringLiteral("the token request to %1 failed: %2")
                    .arg(CommNetwork::addressForLog(m_settings.tokenAddress), reply->errorText));
            return Step::failed(2,
                QStringLiteral("The sign-in server could not be reached: %1")
                    .arg(reply->errorText));
        }
        const QJsonObject json = reply->json();
        const QString accessToken = json.value(QStringLiteral("access_token")).toString();
        // Both tests are needed: a 200 whose body is not JSON or has no token is treated as a
        // refusal.
        if (reply->status == 200 && !accessToken.isEmpty()) {
            m_accessToken = accessToken.toUtf8();
            const QString refreshToken = json.value(QStringLiteral("refresh_token")).toString();
            // An answer to a refresh request often brings no new refresh token; the kept one then
            // stays as it is.
            if (!refreshToken.isEmpty())
                SecretStore::store(QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret),
                    refreshToken.toUtf8(), QStringLiteral("Stillcast: YouTube sign-in"));
            return {};
        }
        // A server fault says nothing about the grant. Reported as Done, it would make
        // obtainAccessToken() discard a refresh token that may still work.
        if (reply->status >= 500)
            return Step::failed(reply->status,
                QStringLiteral("The sign-in server failed (HTTP %1).").arg(reply->status));
        return {};
    }

    // Blocks while the person signs in, which is one reason the job has a thread of its own. The
    // listener is opened before the browser, so a quick redirect finds it ready.
    Step signInWithBrowser()
    {
        CodeReceiver receiver;
        if (!receiver.open()) {
            logError(QStringLiteral("no loopback port for the sign-in answer: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return Step::oauthFailed(3, QStringLiteral("The sign-in could not be started."));
        }
        // Comes back in the redirect and ties the answer to this one request.
        const QByteArray state = randomText(24);
        // PKCE: the code is worth nothing to another program that catches the redirect
        const QByteArray verifier = randomText(48);
        // Only this hash goes through the browser, 32 bytes written as 43 characters. The verifier
        // itself is sent straight to the token server, which hashes it and compares.
        const QByteArray challenge
            = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QUrl page = m_settings.authorizationAddress;
        // Starts from the query already in the configured address, so parameters given there are
        // kept.
        QUrlQuery query(page);
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), receiver.redirectAddress());
        query.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(kScope));
        query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state));
        query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        // Asks for a refresh token along with the access token; without one, later uploads would
        // need the browser again.
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
        page.setQuery(query);
        logInfo(QStringLiteral("opening the YouTube sign-in page %1 in the browser")
                    .arg(CommNetwork::addressForLog(page)));
        if (!CommUtils::OpenURL(page.toString(QUrl::FullyEncoded)))
            return Step::oauthFailed(4,
                QStringLiteral("The browser could not be opened for the "
                               "YouTube sign-in."));

        // The five minutes start only after the browser has been asked to open the page.
        const auto answer = receiver.waitForRedirect(Clock::now() + kAuthorizationTimeout);
        if (!answer) {
            logError(QStringLiteral("no sign-in answer came back from the browser"));
            return Step::oauthFailed(5, QStringLiteral("The YouTube sign-in was not completed."));
        }
        const QString returnedState = answer->queryItemValue(QStringLiteral("state"));
        // Decoded in full because formBody() encodes it again: "4%2Fab" becomes "4/ab" here and
        // "4%2Fab" in the request. Left encoded, it would go out as "4%252Fab".
        const QString code = answer->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        // Checked before the code or the error is used, so nothing else in a foreign answer has
        // any effect.
        if (returnedState != QString::fromLatin1(state)) {
            // not the answer to our request: another page sent the browser here
            receiver.answerBrowser(false);
            logError(QStringLiteral("the sign-in answer does not belong to this sign-in; ignored"));
            return Step::oauthFailed(6,
                QStringLiteral("The YouTube sign-in answer did not match "
                               "the request."));
        }
        if (code.isEmpty()) {
            receiver.answerBrowser(false);
            const QString reason = answer->queryItemValue(QStringLiteral("error"));
            logError(QStringLiteral("the sign-in was refused: %1").arg(reason));
            return Step::oauthFailed(
                7, QStringLiteral("The YouTube sign-in was refused (%1).").arg(reason));
        }
        HttpReply reply;
        // The server compares the redirect address with the one in the sign-in page and the
        // verifier with the challenge, so both must be the values used above.
        const Step step = requestToken(
            {
                { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
                { QStringLiteral("code"), code },
                { QStringLiteral("redirect_uri"), receiver.redirectAddress() },
                { QStringLiteral("code_verifier"), QString::fromLatin1(verifier) },
            },
            &reply);
        // Comes before the returns below, so the browser gets its answer whether the exchange
        // worked or not.
        receiver.answerBrowser(step.outcome == Outcome::Done && !m_accessToken.isEmpty());
        if (step.outcome != Outcome::Done)
            return step;
        if (m_accessToken.isEmpty()) {
            const QString reason = reply.json().value(QStringLiteral("error")).toString();
            logError(QStringLiteral("the sign-in server refused the code (HTTP %1, %2)")
                         .arg(reply.status)
                         .arg(reason));
            return Step::oauthFailed(8,
                QStringLiteral("YouTube refused the sign-in (%1).")
                    .arg(reason.isEmpty() ? QString::number(reply.status) : reason));
        }
        logInfo(QStringLiteral("signed in to YouTube"));
        return {};
    }

    // Sends only the metadata; the reply's Location header names the session address that takes
    // the file's bytes. Must follow obtainAccessToken(), whose token it sends.
    Step openSession(QUrl *session)
    {
        QUrl address = m_settings.apiServer;
        QString base = address.path();
        // Avoids a double slash: a server path of "/api/" becomes "/api/upload/youtube/v3/videos",
        // and a bare "/" becomes "/upload/youtube/v3/videos".
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        address.setPath(base + QLatin1String(kUploadPath));
        // The part list names the top-level objects of the metadata below; the two have to be
        // changed together.
        address.setQuery(QStringLiteral("uploadType=resumable&part=snippet,status"));
        const QJsonObject metadata {
            { QStringLiteral("snippet"),
                QJsonObject {
                    { QStringLiteral("title"), m_meta->metaTitle() },
                    { QStringLiteral("description"), m_meta->metaDescription() },
                } },
            { QStringLiteral("status"),
                QJsonObject { { QStringLiteral("privacyStatus"),
                    m_meta->metaIsPublic() ? QStringLiteral("public")
                                           : QStringLiteral("private") } } },
        };
        m_contentType = QMimeDatabase().mimeTypeForFile(m_meta->metaFileName()).name().toUtf8();
        if (!m_contentType.startsWith("video/"))
            m_contentType = "video/*";
        HttpRequest request;
        request.method = "POST";
        request.url = address;
        request.headers << authorization() << "Content-Type: application/json; charset=UTF-8"
                        << "X-Upload-Content-Length: " + QByteArray::number(m_fileSize)
                        << "X-Upload-Content-Type: " + m_contentType;
        request.body = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
        logInfo(QStringLiteral("opening an upload of %1 bytes at %2")
                    .arg(m_fileSize)
                    .arg(CommNetwork::addressForLog(address)));
        const HttpReply reply = send(m_settings, request);
        if (!reply.transferred())
            return networkFailure(QStringLiteral("the upload could not be opened"), reply);
        // Tested before the general refusal, so that these two statuses reach the sign-in callback
        // and not the plain failure one.
        if (reply.status == 401 || reply.status == 403)
            return refusedAccess(reply);
        if (reply.status != 200) {
            logError(QStringLiteral("the upload was refused: HTTP %1").arg(reply.status));
            return Step::failed(reply.status,
                QStringLiteral("YouTube refused the upload (HTTP %1).").arg(reply.status));
        }
        const auto location = reply.headers.find("location");
        // Without a Location header the URL is empty and fails the https test below. There
        // port(443) fills in the default, so an address with ":443" and one without a port count
        // as the same.
        const QUrl returned = location == reply.headers.end()
            ? QUrl()
            : QUrl::fromEncoded(location->second, QUrl::StrictMode);
        // the token goes with every request to this address: it must be the service's own
        if (!isHttpsAddress(returned)
            || returned.host().compare(address.host(), Qt::CaseInsensitive) != 0
            || returned.port(443) != address.port(443)) {
            logError(QStringLiteral("the service named an upload address that is not its own "
                                    "https address (%1); nothing is sent there")
                         .arg(returned.isEmpty() ? QStringLiteral("none")
                                                 : CommNetwork::addressForLog(returned)));
            return Step::failed(9,
                QStringLiteral("YouTube answered with an upload address that "
                               "cannot be trusted."));
        }
        *session = returned;
        return {};
    }

    // PUTs the file from the committed offset; after a drop, asks what arrived and goes on.
    Step sendFile(const QUrl &session, QString *videoAddress)
    {
        // The number of bytes the server is known to hold, and so also the offset of the next byte
        // to send; it stays between 0 and the file size.
        qint64 committed = 0;
        int resumesWithoutProgress = 0;
        bool ask = false; // whether the next request is a status query
        while (true) {
            HttpReply reply;
            if (ask) {
                HttpRequest request;
                request.method = "PUT";
                request.url = session;
                request.headers << authorization()
                                << "Content-Range: bytes */" + QByteArray::number(m_fileSize);
                reply = send(m_settings, request);
            } else {
                // An earlier attempt has moved the file position, often past what the server kept,
                // so each attempt seeks again.
                if (std::fseek(m_file, long(committed), SEEK_SET) != 0)
                    return Step::failed(1, QStringLiteral("The recording cannot be read."));
                HttpRequest request;
                request.method = "PUT";
                request.url = session;
                request.file = m_file;
                request.length = m_fileSize - committed;
                request.headers << authorization() << "Content-Type: " + m_contentType;
                // With 400 of 1000 bytes committed this gives "bytes 400-999/1000" and a length of
                // 600; the last number is the index of the final byte. The first attempt sends the
                // whole file and needs no range.
                if (committed > 0)
                    request.headers << "Content-Range: bytes " + QByteArray::number(committed) + '-'
                            + QByteArray::number(m_fileSize - 1) + '/'
                            + QByteArray::number(m_fileSize);
                const qint64 start = committed;
                // Curl counts from 0 in each request, so the offset is added to keep progress
                // relative to the whole file.
                request.progress = [this, start](qint64 sent) { reportProgress(start + sent); };
                logInfo(QStringLiteral("sending bytes %1 to %2 of %3")
                            .arg(committed)
                            .arg(m_fileSize - 1)
                            .arg(m_fileSize));
                reply = send(m_settings, request);
            }
            // Holds for a status query too: the last bytes may have arrived although the
            // connection broke before the answer did.
            if (reply.transferred() && (reply.status == 200 || reply.status == 201)) {
                reportProgress(m_fileSize);
                return finished(reply, videoAddress);
            }
            if (reply.transferred() && reply.status == 308) {
                // what the server holds; "Range: bytes=0-K", none when it holds nothing
                const QByteArray range = reply.headers.count("range") ? reply.headers["range"] : "";
                // "bytes=0-399" gives 399, so 400 bytes are committed. Without the header -1 makes
                // that 0, and sending starts again from the beginning.
                const qint64 end = range.startsWith("bytes=0-") ? range.mid(8).toLongLong() : -1;
                // Clamped so that an odd number from the server cannot lead to a seek outside the
                // file.
                const qint64 nowCommitted = qBound(qint64(0), end + 1, m_fileSize);
                // Only a range that has grown clears the count, so a long upload may survive many
                // breaks as long as it moves on between them.
                if (nowCommitted > committed)
                    resumesWithoutProgress = 0;
                committed = nowCommitted;
                if (ask)
                    logInfo(QStringLiteral("the server holds %1 of %2 bytes; resuming")
                                .arg(committed)
                                .arg(m_fileSize));
                ask = false;
                continue;
            }
            if (reply.transferred() && (reply.status == 401 || reply.status == 403))
                return refusedAccess(reply);
            // The session address no longer works, so there is nothing to resume; a new upload
            // opens a new session.
            if (reply.transferred() && (reply.status == 404 || reply.status == 410)) {
                logError(
                    QStringLiteral("the upload session has ended (HTTP %1)").arg(reply.status));
                return Step::failed(reply.status,
                    QStringLiteral("The YouTube upload expired; please upload again."));
            }
            // A broken transfer or a server fault may pass, so these are tried again. Any other
            // status, such as 400, would only come back the same.
            const bool resumable = !reply.transferred() || reply.status >= 500;
            if (!resumable) {
                logError(QStringLiteral("the upload was refused: HTTP %1").arg(reply.status));
                return Step::failed(reply.status,
                    QStringLiteral("YouTube refused the upload (HTTP %1).").arg(reply.status));
            }
            // Breaks 1 to 5 are followed by a query and the sixth gives up; a failed query counts
            // as a break too. The second waits 1 s, then 2, 4 and 8 s, so the pauses add up to 15
            // s.
            if (++resumesWithoutProgress > kMaxResumesWithoutProgress)
                return networkFailure(QStringLiteral("the upload broke off"), reply);
            logInfo(QStringLiteral("the upload broke off (%1); asking the server what arrived")
                        .arg(reply.transferred() ? QStringLiteral("HTTP %1").arg(reply.status)
                                                 : reply.errorText));
            // a dropped connection is asked about at once; a failing server gets time
            if (resumesWithoutProgress > 1)
                std::this_thread::sleep_for(
                    std::chrono::seconds(1 << (resumesWithoutProgress - 2)));
            // Curl's count of sent bytes can include data that never arrived, so only the server's
            // answer gives the offset to go on from.
            ask = true;
        }
    }

    // Success needs a usable id as well as the status, because the id goes into the address given
    // to the completed callback. An empty or oddly formed one ends as a failure, even though the
    // bytes were accepted.
    Step finished(const HttpReply &reply, QString *videoAddress)
    {
        const QString id = reply.json().value(QStringLiteral("id")).toString();
        static const QRegularExpression kVideoId(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        if (!kVideoId.match(id).hasMatch()) {
            logError(QStringLiteral("the finished upload's answer names no video"));
            return Step::failed(10, QStringLiteral("YouTube did not name the uploaded video."));
        }
        *videoAddress = QLatin1String(kWatchAddress) + id;
        logInfo(QStringLiteral("uploaded %1 bytes as video %2").arg(m_fileSize).arg(id));
        return {};
    }

    // Reports through the sign-in callback, with the HTTP status as the code. The kept refresh
    // token is left in place.
    Step refusedAccess(const HttpReply &reply)
    {
        logError(QStringLiteral("YouTube refused the sign-in's token: HTTP %1").arg(reply.status));
        return Step::oauthFailed(reply.status,
            QStringLiteral("YouTube refused this account's sign-in (HTTP %1).").arg(reply.status));
    }

    // Also used for an upload given up after repeated server faults, so the reason is either the
    // HTTP status or curl's text.
    Step networkFailure(const QString &what, const HttpReply &reply)
    {
        const QString reason
            = reply.transferred() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.errorText;
        logError(QStringLiteral("%1: %2").arg(what, reason));
        return Step::failed(11, QStringLiteral("The upload to YouTube failed: %1").arg(reason));
    }

    // Built anew for each request from the current token; obtainAccessToken() must have succeeded
    // before.
    QByteArray authorization() const { return "Authorization: Bearer " + m_accessToken; }

    // Called from curl's callback on the worker's thread. After a report of 0.500, a value of
    // 0.5004 is dropped and 0.502 goes through; 1.0 is exempt from the step so that the end is
    // shown.
    void reportProgress(qint64 sent)
    {
        const double fraction
            = m_fileSize > 0 ? qBound(0.0, double(sent) / double(m_fileSize), 1.0) : 0.0;
        if (fraction < m_lastProgress + kProgressStep && fraction < 1.0)
            return;
        // After a resume the offset can lie below what was already reported; this keeps progress
        // from running backwards and stops a second 1.0.
        if (fraction <= m_lastProgress)
            return;
        m_lastProgress = fraction;
        auto self = shared_from_this();
        // Unlike in finish(), a call the queue does not take is simply dropped, since an upload
        // can do without a progress report.
        CommNetwork::onMainQueue([self, fraction] {
            if (self->m_progress)
                self->m_progress(fraction);
        });
    }

    // The metadata pointer and the callbacks are const and set before the thread starts, so both
    // threads may read them without a lock.
    const std::shared_ptr<UploadVideoMeta> m_meta;
    const CommYouTubeUpload::ProgressBlock m_progress;
    const CommYouTubeUpload::CompletedBlock m_completed;
    const CommYouTubeUpload::FailedBlock m_failed;
    const CommYouTubeUpload::FailedBlock m_oauthFailed;
    Settings m_settings;
    // Empty means that no token was granted; the token is not stored and goes with the job.
    QByteArray m_accessToken;
    QByteArray m_contentType;
    std::FILE *m_file = nullptr;
    qint64 m_fileSize = 0;
    // Below 0, so that a first report of 0.0 passes both tests in reportProgress().
    double m_lastProgress = -1.0;
};

} // namespace

// Returns without waiting for the upload. Without metadata, failed is called directly, on the
// caller's thread and before this returns.
void CommYouTubeUpload::start(std::shared_ptr<UploadVideoMeta> meta, ProgressBlock progressChanged,
    CompletedBlock completed, FailedBlock failed, FailedBlock oauthFailed)
{
    if (!meta) {
        if (failed)
            failed(makeError(13, QStringLiteral("Nothing to upload.")));
        return;
    }
    // Created before the settings are read, so that a missing setting ends through the same
    // finish() as any other outcome. The callbacks are moved into the job and must not be used
    // here afterwards.
    auto job = std::make_shared<UploadJob>(std::move(meta), std::move(progressChanged),
        std::move(completed), std::move(failed), std::move(oauthFailed));
    Settings settings;
    const QStringList missing = readSettings(&settings);
    if (!missing.isEmpty()) {
        // nothing is sent: the person (or packager) has to give the service and its client
        const QString text = QStringLiteral("YouTube uploads are not set up. Settings to give: %1.")
                                 .arg(missing.join(QStringLiteral(", ")));
        logError(text);
        job->finish(Step::oauthFailed(12, text), QString());
        return;
    }
    // Nothing joins this thread; the pointer it captures keeps the job alive until run() returns,
    // and queued callbacks hold pointers of their own.
    std::thread([job, settings] { job->run(settings); }).detach();
}
