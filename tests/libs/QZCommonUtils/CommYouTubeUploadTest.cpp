/*
 * Checks the YouTube sign-in and upload, and the account sign-in that is kept between runs,
 * against servers on the loopback address. An upload case points the settings at a server process,
 * plays the browser through a URL handler, runs an upload to its end and compares the outcome with
 * the requests that the server recorded. Settings, keyring and log file are shared by the tests of
 * a process, so cases forget the refresh token and write their settings before they upload. To see
 * what survives a restart, the program starts itself again as a child, which reads its order from
 * an environment variable and answers in lines beginning with CHILD.
 */
#include "libs/QZCommonUtils/CommYouTubeUpload.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/CommUpload.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/libs/QZCommonUtils/LoopbackHttpServer.h"
#include "tests/libs/QZCommonUtils/PrivateKeyring.h"
#include "tests/support/ServerProcessSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// What the server hands out; the log of every case is scanned for each.
const QString kClientId = QStringLiteral("client-7e41.apps.test");
const QString kClientSecret = QStringLiteral("clientsecret-Qm38Zx");
const QString kCode = QStringLiteral("authcode-4c1f8d0b");
const QString kAccess = QStringLiteral("accesstoken-a9b2c3d4");
const QString kRefresh = QStringLiteral("refreshtoken-e5f6a7b8");
const QString kVideoAddress = QStringLiteral("https://www.youtube.com/watch?v=vid_Test-123");
// Large enough that a connection cut at half is cut in the middle of the transfer, odd so
// that the range arithmetic is checked.
constexpr qint64 kFileSize = 3 * 1024 * 1024 + 123;

// Holds the child's order as compact JSON. Its mere presence also decides the role: the keyring
// environment then starts no keyring, and the child test runs instead of being skipped.
const char *const kChildVariable = "STILLCAST_YOUTUBE_CHILD";

// The values the logs are searched for. The client id and the video address are not among them, so
// a log line may show those two.
QStringList secrets()
{
    return { kClientSecret, kCode, kAccess, kRefresh };
}

// The loopback server of youtube_server.py for one case.
class YouTubeServer
{
public:
    // Starts the server and blocks until it has printed its port. A failed start leaves the port
    // at 0 instead of reporting an error, so a test has to check port() before it relies on the
    // server.
    YouTubeServer(const QString &folder, const QString &scenario)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({ QStringLiteral(STILLCAST_YOUTUBE_SERVER), QStringLiteral("--dir"),
            folder, QStringLiteral("--scenario"), scenario, QStringLiteral("--client-id"),
            kClientId, QStringLiteral("--client-secret"), kClientSecret, QStringLiteral("--code"),
            kCode, QStringLiteral("--access"), kAccess, QStringLiteral("--refresh"), kRefresh,
            QStringLiteral("--record"), recordPath(), QStringLiteral("--out"), outPath() });
        // Only standard output is read here, for the port line; the server's error messages go
        // straight to the test's own error stream.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QByteArray line;
        // One read may bring only part of the line, so pieces are gathered until the newline; the
        // loop gives up when 30 seconds pass without new data or the process ends.
        while (!line.endsWith('\n') && m_process.waitForReadyRead(30000))
            line += m_process.readLine();
        // "PORT 43121\n" gives 43121: mid(5) drops the word and the space, trimmed() the newline.
        // Any other line leaves the port at 0.
        if (line.startsWith("PORT "))
            m_port = line.mid(5).trimmed().toInt();
    }
    // Closes the server's standard input and gives it 10 seconds to end by itself before killing
    // it. The last wait collects a killed process, so that QProcess is not destroyed while it
    // still runs.
    ~YouTubeServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    int port() const { return m_port; }
    QString address(const char *path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    QString recordPath() const { return m_folder + QStringLiteral("/requests.jsonl"); }
    QString outPath() const { return m_folder + QStringLiteral("/received.bin"); }

    // Every request the server saw, in order.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }
    // Keeps the order of the record and matches method and path exactly, so the list can be
    // checked for both the number and the sequence of requests.
    QList<QJsonObject> requestsTo(const char *method, const char *path) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject &request : requests()) {
            if (request.value(QStringLiteral("method")).toString() == QLatin1String(method)
                && request.value(QStringLiteral("path")).toString() == QLatin1String(path))
                list << request;
        }
        return list;
    }

    // Points every setting at this server.
    QVariantMap settings() const
    {
        return {
            { QString::fromLatin1(CommYouTubeUpload::kApiServerKey), address("") },
            { QString::fromLatin1(CommYouTubeUpload::kAuthorizationAddressKey),
                address("/authorize") },
            { QString::fromLatin1(CommYouTubeUpload::kTokenAddressKey), address("/token") },
            { QString::fromLatin1(CommYouTubeUpload::kClientIdKey), kClientId },
            { QString::fromLatin1(CommYouTubeUpload::kClientSecretKey), kClientSecret },
            { QString::fromLatin1(CommYouTubeUpload::kCAFileKey), caFile() },
        };
    }

private:
    QString m_folder;
    QProcess m_process;
    int m_port = 0;
};

// Writes the settings to the process-wide store, where they stay after the case. A null value
// removes its key, whereas an empty string is stored as such, which lets a test tell "not set"
// from "set to nothing".
void applySettings(const QVariantMap &settings)
{
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it.value().isNull())
            DefaultsStore::standard().removeValue(it.key());
        else
            DefaultsStore::standard().setValue(it.key(), it.value().toString());
    }
}

// The browser: follows the authorisation page to wherever it redirects, as a person who agrees
// would. It trusts the test's CA, as the upload does.
class TestBrowser : public QObject
{
    Q_OBJECT
public:
    explicit TestBrowser(const QString &caFile)
        : m_caFile(QFile::encodeName(caFile))
    {
        // Qt calls the handler by its method name, so open has to be a slot and the class needs
        // its moc output. While it is set, https addresses that the application opens come here
        // and not to the desktop's browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // The handler goes first so that no new visit can start, then the threads are joined: they use
    // this object, and destroying a thread that is still joinable would end the program. Tests
    // declare the browser after the server, so these visits finish while the server still runs.
    ~TestBrowser() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        for (std::thread &visit : m_visits)
            visit.join();
    }

    int openedCount() const { return m_opened; }
    QUrl lastOpened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastOpened;
    }
    // The status of the last page the browser ended on, 0 until a visit ended.
    long lastStatus() const { return m_lastStatus; }
    // Also true when nothing was opened, since 0 equals 0. A test that expects a visit therefore
    // checks openedCount() as well.
    bool visitsEnded() const { return m_visitsEnded == m_opened; }

public slots:
    // Returns at once and makes the visit on a thread of its own. The upload has to answer the
    // redirect at its own loopback address, so a visit that blocked the caller could wait for a
    // reply which that same caller has to give.
    void open(const QUrl &url)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastOpened = url;
        }
        ++m_opened;
        // a browser runs apart from the application
        m_visits.emplace_back([this, address = url.toEncoded(), ca = m_caFile] {
            // The address and the CA path are captured by value, because the url reference need
            // not outlive the call.
            CURL *easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, address.constData());
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca.constData());
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            // The authorisation page is https but redirects to an http address on the loopback
            // interface, so both protocols have to be allowed for the redirect.
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
            // Keeps curl from using signals for its timeouts, which is needed when transfers run
            // on several threads.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            // Throws the page away. Returning the full size matters, since curl treats a smaller
            // number as a write error. The plus turns the lambda into a plain function pointer,
            // which a variadic call cannot do by itself.
            curl_easy_setopt(
                easy, CURLOPT_WRITEFUNCTION,
                +[](char *, size_t size, size_t count, void *) { return size * count; });
            long status = 0;
            if (curl_easy_perform(easy) == CURLE_OK)
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(easy);
            // The status is stored before the visit is counted, so whoever sees visitsEnded() turn
            // true also sees the status of that visit. A transfer that failed stores 0.
            m_lastStatus = status;
            ++m_visitsEnded;
        });
    }

private:
    QByteArray m_caFile;
    std::mutex m_mutex;
    QUrl m_lastOpened;
    std::atomic<int> m_opened { 0 };
    std::atomic<int> m_visitsEnded { 0 };
    std::atomic<long> m_lastStatus { 0 };
    std::vector<std::thread> m_visits;
};

// What one upload reported through its callbacks. The first end fixes the kind and the text, while
// the counter goes on, so a second end shows up as a count above 1 instead of overwriting the
// first.
struct UploadResult
{
    QString end; // "completed", "failed", "oauthFailed", or empty when none came
    QString text; // the address or the error's description
    QList<double> progress;
    int ends = 0;
};

// Fills the file from a generator with the fixed seed 7, so every run uploads the same bytes. They
// only look like a recording by the file name a test picks. Returns an empty string when the file
// cannot be opened.
QString writeRecording(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(kFileSize, Qt::Uninitialized);
    QRandomGenerator(7).generate(bytes.begin(), bytes.end());
    file.write(bytes);
    return path;
}

// Starts an upload and pumps until the first end arrives or 120 seconds pass; in the second case
// the end stays empty and the comparison in the test fails. The title holds a non-ASCII character
// and quotes, and the description a line break, so that their JSON encoding is tested too.
UploadResult upload(const QString &path)
{
    auto meta = std::make_shared<UploadVideoMeta>();
    meta->setMetaFileName(path);
    meta->setMetaTitle(QStringLiteral("Demo \u2713 \"quoted\""));
    meta->setMetaDescription(QStringLiteral("Line one\nLine two"));
    meta->setMetaIsPublic(false);
    // Shared with the callbacks, because one that comes after the timeout would otherwise write to
    // a local that is gone.
    auto result = std::make_shared<UploadResult>();
    const auto ended = [result](const char *end, const QString &text) {
        if (result->end.isEmpty()) {
            result->end = QLatin1String(end);
            result->text = text;
        }
        ++result->ends;
    };
    CommUpload()
        .uploadVideoToYouTubeWithVideoMeta_progressChangedBlock_completedBlock_failedBlock_oauthFailedBlock(
            meta, [result](double fraction) { result->progress << fraction; },
            [ended](const QString &address) { ended("completed", address); },
            [ended](const PlatformError &error) { ended("failed", error.localizedDescription); },
            [ended](
                const PlatformError &error) { ended("oauthFailed", error.localizedDescription); });
    TestSupport::pumpUntil([&] { return !result->end.isEmpty(); }, std::chrono::seconds(120));
    return *result;
}

// A file that cannot be opened reads as empty, just like a file without content. Callers that
// compare two files should therefore know that at least one of them exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files under folder that hold text in the clear.
QStringList filesHolding(const QString &folder, const QString &text)
{
    QStringList found;
    // Hidden and system entries are included so that a token in a dot file is found as well. The
    // search is for the UTF-8 bytes as they are; an encoded or encrypted copy does not match.
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readAll(path).contains(text.toUtf8()))
            found << path;
    }
    return found;
}

// Checks each line against each secret and prints the offending line, with where telling which
// source it came from.
void expectNoSecretIn(const QStringList &lines, const char *where)
{
    for (const QString &secret : secrets()) {
        for (const QString &line : lines)
            EXPECT_FALSE(line.contains(secret)) << where << ": " << qPrintable(line);
    }
}

// The whole log of the process so far: the lines seen and the log file.
void expectNoSecretInLog(LogWatch &log)
{
    expectNoSecretIn(log.lines(), "log line");
    expectNoSecretIn(
        QString::fromUtf8(readAll(CommLog::logFilePath())).split(QLatin1Char('\n')), "log file");
}

// The "yt-" prefix is relied on elsewhere: the first test uses it to tell the servers' own
// records, which do contain the tokens, from files of the application.
QString caseFolder(const char *name)
{
    return TestSupport::processFolder() + QStringLiteral("/yt-") + QLatin1String(name);
}

// Without this, a token left by an earlier case would let the next upload sign in by refresh, and
// no browser would be opened.
void forgetRefreshToken()
{
    SecretStore::remove(QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret));
}

// The keyring every test of this process talks to, on a bus of its own: set up before any
// test touches the session bus, which GLib then keeps for the process.
PrivateKeyring *g_keyring = nullptr;

class KeyringEnvironment : public ::testing::Environment
{
public:
    // Runs before the first test. The bus address is put into the environment only after the
    // keyring is ready, and processes started later inherit it unless they are given another.
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(kChildVariable))
            return; // a child uses the bus its parent gave it
        g_keyring = new PrivateKeyring(TestSupport::processFolder() + QStringLiteral("/keyring"),
            /* withKeyring */ true);
        ASSERT_TRUE(g_keyring->isReady()) << qPrintable(g_keyring->failure());
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_keyring->busAddress().toUtf8());
    }
    void TearDown() override
    {
        // In a child the pointer was never set, and deleting a null pointer does nothing.
        delete g_keyring;
        g_keyring = nullptr;
    }
};

// Registered during static initialisation, so it is in place before the tests start. GoogleTest
// takes ownership of the object, which is why nothing here deletes it.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Runs this program again as a child that uploads with the server's settings on the given bus;
// its report lines ("CHILD ...") and all it printed.
struct ChildReport
{
    // The part before the first "=" is the key and the rest the value. A key the child never
    // printed reads as an empty string, so a comparison with an expected value fails.
    QMap<QString, QString> values;
    QString output;
    // Stays -1 when the child crashed or had to be killed, which no successful run can return.
    int exitCode = -1;
};

// Runs this program again as a child that does what the order says, on the given bus.
ChildReport runChild(const QJsonObject &order, const QString &busAddress)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable),
        QString::fromUtf8(QJsonDocument(order).toJson(QJsonDocument::Compact)));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    child.setProcessEnvironment(environment);
    // Errors and normal output arrive in one stream, so the later search for secrets covers both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=YouTubeChild.UploadsAsTheParentSays") });
    ChildReport report;
    // The limit of 180 seconds is longer than the 120 seconds one upload may take. A child that
    // exceeds it is killed, and the output it produced until then is still read for the failure
    // message.
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
    }
    report.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    report.output = QString::fromUtf8(child.readAll());
    for (const QString &line : report.output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("CHILD ")))
            continue;
        // "CHILD results=completed,completed" loses its 6 leading characters and is stored as
        // results -> "completed,completed". The second section call runs to the end, so a value
        // may itself contain "=".
        const QString pair = line.mid(6).trimmed();
        report.values.insert(
            pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    return report;
}

// Builds an order without a "mode", which the child takes as a request to upload.
ChildReport runChild(
    const YouTubeServer &server, const QString &busAddress, int uploads, const QString &recording)
{
    return runChild(
        QJsonObject {
            { QStringLiteral("settings"), QJsonObject::fromVariantMap(server.settings()) },
            { QStringLiteral("uploads"), uploads },
            { QStringLiteral("recording"), recording },
        },
        busAddress);
}

} // namespace

// Runs the same upload with and without a broken connection. Everything the user sees must be
// equal in both; only the PUT requests may differ.
TEST(CommYouTubeUpload, SignsInUploadsAndResumesAfterADroppedConnection)
{
    const QString recording = writeRecording(TestSupport::processFolder() + "/clip.mp4");
    ASSERT_FALSE(recording.isEmpty());
    const struct
    {
        const char *name;
        const char *scenario;
    } kCases[] = {
        { "success", "success" },
        { "a connection dropped at half", "drop" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        forgetRefreshToken();
        // Created before the upload so that lines logged during sign-in are caught too.
        LogWatch log;
        YouTubeServer server(caseFolder(c.scenario), QLatin1String(c.scenario));
        ASSERT_GT(server.port(), 0);
        applySettings(server.settings());
        TestBrowser browser(server.caFile());

        const UploadResult result = upload(recording);
        EXPECT_EQ(result.end, QLatin1String("completed")) << qPrintable(result.text);
        EXPECT_EQ(result.text, kVideoAddress);
        EXPECT_EQ(result.ends, 1);
        // Comparing the whole content shows that a resumed upload neither repeats nor skips bytes
        // at the point where it was cut.
        EXPECT_EQ(readAll(server.outPath()), readAll(recording)) << "the bytes YouTube holds";
        ASSERT_FALSE(result.progress.isEmpty());
        EXPECT_DOUBLE_EQ(result.progress.last(), 1.0);
        // Progress must not step back, not even when the transfer resumes from the middle.
        EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end()));

        // the browser was sent to the authorisation page with PKCE and a loopback redirect
        EXPECT_EQ(browser.openedCount(), 1);
        const QUrlQuery page(browser.lastOpened());
        EXPECT_EQ(page.queryItemValue(QStringLiteral("client_id")), kClientId);
        EXPECT_EQ(page.queryItemValue(QStringLiteral("code_challenge_method")), "S256");
        // Decoded first, because the address sits percent-encoded inside the query. Only the start
        // is compared, as the port is not known in advance.
        EXPECT_TRUE(page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                        .startsWith(QLatin1String("http://127.0.0.1:")));
        // The upload can end before the browser thread has recorded its page, so the status is
        // read only after the visit has ended.
        TestSupport::pumpUntil([&] { return browser.visitsEnded(); });
        EXPECT_EQ(browser.lastStatus(), 200) << "the page the browser ends on";

        const auto tokens = server.requestsTo("POST", "/token");
        // Exactly one request means that the token from the sign-in was used for the whole upload,
        // including the resumed part.
        ASSERT_EQ(tokens.size(), 1);
        const QJsonObject form = tokens[0].value(QStringLiteral("form")).toObject();
        EXPECT_EQ(form.value(QStringLiteral("grant_type")).toString(), "authorization_code");
        EXPECT_FALSE(form.value(QStringLiteral("code_verifier")).toString().isEmpty());

        const auto sessions = server.requestsTo("POST", "/upload/youtube/v3/videos");
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_TRUE(sessions[0].value(QStringLiteral("bearer")).toBool());
        EXPECT_EQ(sessions[0].value(QStringLiteral("uploadLength")).toString(),
            QString::number(kFileSize));
        const QJsonObject meta = sessions[0].value(QStringLiteral("meta")).toObject();
        EXPECT_EQ(meta.value("snippet").toObject().value("title").toString(),
            QStringLiteral("Demo \u2713 \"quoted\""));
        EXPECT_EQ(meta.value("snippet").toObject().value("description").toString(),
            QStringLiteral("Line one\nLine two"));
        EXPECT_EQ(meta.value("status").toObject().value("privacyStatus").toString(), "private");

        QStringList ranges;
        for (const QJsonObject &put : server.requestsTo("PUT", "/upload/youtube/v3/videos"))
            ranges << put.value(QStringLiteral("contentRange")).toString();
        if (QLatin1String(c.scenario) == QLatin1String("drop")) {
            const qint64 half = kFileSize / 2;
            EXPECT_EQ(ranges,
                QStringList({ QString(), QStringLiteral("bytes */%1").arg(kFileSize),
                    QStringLiteral("bytes %1-%2/%3")
                        .arg(half)
                        .arg(kFileSize - 1)
                        .arg(kFileSize) }));
        } else {
            EXPECT_EQ(ranges, QStringList({ QString() }));
        }

        // the refresh token is in the keyring, not in any file in the clear
        EXPECT_EQ(SecretStore::lookup(QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret)),
            kRefresh.toUtf8());
        // Tells about the most recent call, so it has to follow the lookup directly. It separates
        // a token read from the keyring service from one that was not.
        EXPECT_TRUE(SecretStore::lastCallReachedService());
        // Counts the files holding the token twice, once limited to paths with "/yt-" and once
        // without a limit. The numbers are equal only if no file outside the servers' folders
        // holds it.
        EXPECT_EQ(filesHolding(TestSupport::processFolder(), kRefresh)
                      .filter(QStringLiteral("/yt-"), Qt::CaseSensitive)
                      .size(),
            filesHolding(TestSupport::processFolder(), kRefresh).size())
            << "only the server's own record may hold it";
        expectNoSecretInLog(log);
    }
    forgetRefreshToken();
}

// Each row breaks the sign-in or the upload at a different stage. The flags tell how far the
// requests got, and in no row may a byte of the recording be sent.
TEST(CommYouTubeUpload, ARefusedOrForgedSignInOrAForeignUploadAddressEndsTheUpload)
{
    const QString recording = writeRecording(TestSupport::processFolder() + "/refused.mp4");
    const struct
    {
        const char *name;
        const char *scenario;
        // Trouble with the authorisation ends in "oauthFailed", even when it first shows at the
        // upload request, as in the "apirefuses" row; a bad upload address or certificate ends in
        // "failed".
        const char *end;
        bool tokenRequested;
        bool sessionOpened;
        // Differs from the upload's own outcome: with "apirefuses" and "httplocation" the sign-in
        // itself worked, so the browser gets 200 although the upload fails afterwards.
        bool signedIn; // whether the browser hears that the sign-in worked
        bool foreignCA = false; // the upload trusts another CA than the one that signed the server
    } kCases[] = {
        { "the code is refused", "refuse", "oauthFailed", true, false, false },
        { "the redirect has another state", "wrongstate", "oauthFailed", false, false, false },
        { "the service refuses the token", "apirefuses", "oauthFailed", true, true, true },
        { "the upload address is http", "httplocation", "failed", true, true, true },
        { "a certificate our CA did not sign", "success", "failed", false, false, false, true },
    };
    // a CA of its own, which signed another server
    const YouTubeServer stranger(caseFolder("stranger"), QStringLiteral("success"));
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        forgetRefreshToken();
        LogWatch log;
        // The foreign row runs the "success" scenario but needs a folder of its own: the first
        // test leaves a received file in the "success" folder, and the check below demands that
        // none exists.
        YouTubeServer server(
            caseFolder(c.foreignCA ? "foreign" : c.scenario), QLatin1String(c.scenario));
        ASSERT_GT(server.port(), 0);
        QVariantMap settings = server.settings();
        // Only the upload gets the stranger's CA. The browser keeps the right one, so it still
        // reaches the redirect, and the failure comes from the upload's own connection: no token
        // request is recorded and the browser is told 400.
        if (c.foreignCA)
            settings.insert(QString::fromLatin1(CommYouTubeUpload::kCAFileKey), stranger.caFile());
        applySettings(settings);
        TestBrowser browser(server.caFile());

        const UploadResult result = upload(recording);
        EXPECT_EQ(result.end, QLatin1String(c.end)) << qPrintable(result.text);
        EXPECT_EQ(result.ends, 1);
        EXPECT_FALSE(result.text.isEmpty());
        EXPECT_EQ(browser.openedCount(), 1);
        // Emptiness is compared with the negated flag, so the row fails both when an expected
        // request is absent and when an unexpected one was made.
        EXPECT_EQ(server.requestsTo("POST", "/token").isEmpty(), !c.tokenRequested);
        EXPECT_EQ(
            server.requestsTo("POST", "/upload/youtube/v3/videos").isEmpty(), !c.sessionOpened);
        EXPECT_TRUE(server.requestsTo("PUT", "/upload/youtube/v3/videos").isEmpty())
            << "no byte goes to an address that is not the service's own https one";
        EXPECT_FALSE(QFile::exists(server.outPath()));
        TestSupport::pumpUntil([&] { return browser.visitsEnded(); });
        EXPECT_EQ(browser.lastStatus(), c.signedIn ? 200 : 400) << "what the browser is told";
        // A sign-in that failed must leave nothing in the keyring. Rows where it worked are not
        // checked here, since a token may have been kept.
        if (!c.signedIn)
            EXPECT_FALSE(
                SecretStore::lookup(QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret)));
        expectNoSecretInLog(log);
    }
    forgetRefreshToken();
}

TEST(CommYouTubeUpload, WithASettingMissingNothingIsSentAndTheErrorNamesIt)
{
    const QString recording = writeRecording(TestSupport::processFolder() + "/unset.mp4");
    YouTubeServer server(caseFolder("unset"), QStringLiteral("success"));
    ASSERT_GT(server.port(), 0);
    const struct
    {
        const char *key;
        // A null pointer becomes a null QVariant, which removes the setting, while "" is stored as
        // an empty value. The token address is neither: it is set but uses http, and has to be
        // refused with its key named in the same way.
        const char *value; // nullptr: removed
        const char *named;
    } kCases[] = {
        { CommYouTubeUpload::kApiServerKey, nullptr, CommYouTubeUpload::kApiServerKey },
        { CommYouTubeUpload::kAuthorizationAddressKey, nullptr,
            CommYouTubeUpload::kAuthorizationAddressKey },
        { CommYouTubeUpload::kTokenAddressKey, "http://127.0.0.1:1/token",
            CommYouTubeUpload::kTokenAddressKey },
        { CommYouTubeUpload::kClientIdKey, nullptr, CommYouTubeUpload::kClientIdKey },
        { CommYouTubeUpload::kClientSecretKey, "", CommYouTubeUpload::kClientSecretKey },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.key);
        LogWatch log;
        // Starts from the complete settings each time, so exactly one is wrong per row and the
        // error can be traced to it.
        QVariantMap settings = server.settings();
        settings.insert(
            QLatin1String(c.key), c.value ? QVariant(QString::fromLatin1(c.value)) : QVariant());
        applySettings(settings);
        TestBrowser browser(server.caFile());
        const UploadResult result = upload(recording);
        EXPECT_EQ(result.end, QLatin1String("oauthFailed"));
        EXPECT_TRUE(result.text.contains(QLatin1String(c.named))) << qPrintable(result.text);
        // The settings have to be checked before the browser is opened, or the user would sign in
        // for an upload that cannot run.
        EXPECT_EQ(browser.openedCount(), 0);
        expectNoSecretInLog(log);
    }
    // with every setting empty, as by default
    for (const QString &key : server.settings().keys())
        DefaultsStore::standard().removeValue(key);
    const UploadResult result = upload(recording);
    EXPECT_EQ(result.end, QLatin1String("oauthFailed"));
    // Several settings are missing at once here, and the one message has to name these three
    // together instead of stopping at the first.
    for (const char *key : { CommYouTubeUpload::kApiServerKey, CommYouTubeUpload::kClientIdKey,
             CommYouTubeUpload::kClientSecretKey })
        EXPECT_TRUE(result.text.contains(QLatin1String(key))) << key;
    // All rows and the last upload used this one server, so its empty record covers them together.
    EXPECT_TRUE(server.requests().isEmpty()) << "no request at all";
}

// The refresh token outlives the process where a keyring runs, and only the process where none
// does; neither way is it written to a file.
TEST(CommYouTubeUpload, TheSignInIsKeptInTheKeyringAndOnlyForTheRunWithoutOne)
{
    ASSERT_TRUE(g_keyring);
    const QString recording = writeRecording(TestSupport::processFolder() + "/kept.mp4");
    forgetRefreshToken();
    // A bus of its own on which no keyring runs, for the second row.
    PrivateKeyring bare(TestSupport::processFolder() + QStringLiteral("/bare"), false);
    ASSERT_TRUE(bare.isReady()) << qPrintable(bare.failure());
    const struct
    {
        const char *name;
        QString bus;
        bool persistent;
    } kCases[] = {
        { "with a keyring", g_keyring->busAddress(), true },
        { "without a keyring", bare.busAddress(), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        YouTubeServer server(
            caseFolder(c.persistent ? "kept" : "memory"), QStringLiteral("success"));
        ASSERT_GT(server.port(), 0);
        // two uploads in the first process: the second needs no browser either way
        const ChildReport first = runChild(server, c.bus, 2, recording);
        EXPECT_EQ(first.exitCode, 0) << qPrintable(first.output);
        EXPECT_EQ(first.values.value("results"), "completed,completed") << qPrintable(first.output);
        EXPECT_EQ(first.values.value("opened"), "1");
        EXPECT_EQ(first.values.value("keyring"), c.persistent ? "1" : "0");
        EXPECT_EQ(first.values.value("filesHoldingToken"), "0");

        const ChildReport second = runChild(server, c.bus, 1, recording);
        EXPECT_EQ(second.exitCode, 0) << qPrintable(second.output);
        EXPECT_EQ(second.values.value("results"), "completed") << qPrintable(second.output);
        // A new process has lost what was only in memory, so it opens the browser again; with the
        // keyring it finds the token and opens nothing.
        EXPECT_EQ(second.values.value("opened"), c.persistent ? "0" : "1");

        QStringList grants;
        for (const QJsonObject &request : server.requestsTo("POST", "/token"))
            grants << request.value("form").toObject().value("grant_type").toString();
        // Three uploads in two processes make three token requests. The first two are alike in
        // both rows, and the third shows the difference: "refresh_token" when the token outlived
        // the first child, "authorization_code" when it did not.
        EXPECT_EQ(grants,
            c.persistent
                ? QStringList({ "authorization_code", "refresh_token", "refresh_token" })
                : QStringList({ "authorization_code", "refresh_token", "authorization_code" }));
        expectNoSecretIn(first.output.split('\n') + second.output.split('\n'), "child output");
    }
    // This process talks to the first row's keyring, so it finds the token that the children of
    // that row stored.
    EXPECT_EQ(SecretStore::lookup(QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret)),
        kRefresh.toUtf8())
        << "the keyring holds what the children kept";
    forgetRefreshToken();
}

// The account of the video web service is signed in again in the next run, from the keyring,
// until it signs out.
TEST(CommPassport, TheAccountIsKeptInTheKeyringForTheNextRunUntilSignOut)
{
    ASSERT_TRUE(g_keyring);
    const QString token = QStringLiteral("accounttoken-5d6e7f80");
    const QString password = QStringLiteral("accountpassword-19af");
    // the account's server speaks TLS only
    const QString certificates = TestSupport::folderOfTest(QStringLiteral("certificates"));
    ASSERT_TRUE(TestSupport::makeCertificates(certificates));
    LoopbackHttpServer server(
        LoopbackHttpServer::jsonReply(
            R"({"state": 1, "data": {"uid": "u9", "email": "cy@example.com", "nickname": "Cy", "token": ")"
            + token.toUtf8() + R"("}})"),
        certificates + QStringLiteral("/server.pem"));
    // The CA file setting of the YouTube upload serves the account's connection as well, so the
    // test's certificate has to be put there.
    const QVariantMap settings {
        { QStringLiteral("commonUtils.server.vistaro"), server.address(QStringLiteral("/")) },
        { QString::fromLatin1(CommYouTubeUpload::kCAFileKey),
            certificates + QStringLiteral("/ca.pem") },
    };
    applySettings(settings);
    LogWatch log;
    // The token is part of the order so that the child can compare it itself and need not print
    // it.
    const QJsonObject order {
        { QStringLiteral("mode"), QStringLiteral("passport") },
        { QStringLiteral("settings"), QJsonObject::fromVariantMap(settings) },
        { QStringLiteral("token"), token },
    };

    // Empty until the callback has run. Success also arrives as an error object, one with an empty
    // domain, so "not answered yet" and "no error" have to be kept apart.
    std::optional<PlatformError> signedIn;
    CommPassport::signIn(QStringLiteral("cy@example.com"), password,
        [&signedIn](const PlatformError &error) { signedIn = error; });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return signedIn.has_value(); }));
    ASSERT_TRUE(signedIn->domain.isEmpty()) << qPrintable(signedIn->localizedDescription);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().head.startsWith("POST /passport/login "));
    // the keyring's calls run in order: once this one is done, the account is kept
    bool settled = false;
    CommPassport::restoreKeptSignIn([&settled] { settled = true; });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return settled; }, std::chrono::seconds(30)));

    const ChildReport next = runChild(order, g_keyring->busAddress());
    EXPECT_EQ(next.exitCode, 0) << qPrintable(next.output);
    EXPECT_EQ(next.values.value("logged"), "1") << qPrintable(next.output);
    EXPECT_EQ(next.values.value("uid"), "u9");
    EXPECT_EQ(next.values.value("nickname"), "Cy");
    EXPECT_EQ(next.values.value("tokenMatches"), "1");
    EXPECT_TRUE(filesHolding(TestSupport::processFolder(), token).isEmpty());

    CommPassport::signOut();
    // Has to be reset, or the wait would return at once on the value left from the first restore
    // and isLogged() would be read too early.
    settled = false;
    CommPassport::restoreKeptSignIn([&settled] { settled = true; });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return settled; }, std::chrono::seconds(30)));
    EXPECT_FALSE(CommPassport::isLogged()) << "a signed-out account is not restored";
    const ChildReport afterSignOut = runChild(order, g_keyring->busAddress());
    EXPECT_EQ(afterSignOut.exitCode, 0) << qPrintable(afterSignOut.output);
    EXPECT_EQ(afterSignOut.values.value("logged"), "0") << qPrintable(afterSignOut.output);

    // Joins the log of this process with the output of both children, which print their own log
    // files, so one search covers all three processes.
    QStringList everything = log.lines() + next.output.split(QLatin1Char('\n'))
        + afterSignOut.output.split(QLatin1Char('\n'))
        + QString::fromUtf8(readAll(CommLog::logFilePath())).split(QLatin1Char('\n'));
    for (const QString &secret : { token, password })
        EXPECT_TRUE(everything.filter(secret).isEmpty()) << qPrintable(secret);
    // Takes back the address of the server that is about to end, so that later tests in this
    // process do not call it.
    DefaultsStore::standard().removeValue(QStringLiteral("commonUtils.server.vistaro"));
}

// Not a test of its own: the child of the test above, run only with its variable set.
TEST(YouTubeChild, UploadsAsTheParentSays)
{
    // In an ordinary run of all tests the variable is absent and this one is skipped.
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "runs as the child of the keyring tests";
    const QJsonObject order = QJsonDocument::fromJson(qgetenv(kChildVariable)).object();
    applySettings(order.value(QStringLiteral("settings")).toObject().toVariantMap());
    // This branch only restores the account and reports it; it never signs in, so being logged in
    // can only come from what the parent left in the keyring.
    if (order.value(QStringLiteral("mode")).toString() == QLatin1String("passport")) {
        bool restored = false;
        CommPassport::restoreKeptSignIn([&restored] { restored = true; });
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return restored; }, std::chrono::seconds(30)));
        std::printf("CHILD logged=%d\n", CommPassport::isLogged() ? 1 : 0);
        std::printf("CHILD uid=%s\n", qPrintable(CommPassport::uid()));
        std::printf("CHILD nickname=%s\n", qPrintable(CommPassport::userNickName()));
        // Printed as a flag because the parent searches this output for the token itself.
        std::printf("CHILD tokenMatches=%d\n",
            CommPassport::userToken() == order.value(QStringLiteral("token")).toString() ? 1 : 0);
        std::fputs(readAll(CommLog::logFilePath()).constData(), stdout);
        std::fflush(stdout);
        return;
    }
    TestBrowser browser(order.value(QStringLiteral("settings"))
                            .toObject()
                            .value(QString::fromLatin1(CommYouTubeUpload::kCAFileKey))
                            .toString());
    QStringList results;
    for (int i = 0; i < order.value(QStringLiteral("uploads")).toInt(); ++i) {
        const UploadResult result = upload(order.value(QStringLiteral("recording")).toString());
        results << result.end;
    }
    // Waits for the browser threads before the report, so that opened pages have had their answer
    // when the process ends.
    TestSupport::pumpUntil([&] { return browser.visitsEnded(); });
    // A value alone does not prove a keyring, since without one the token is held in memory for
    // the run. The report line below therefore also asks whether this lookup reached the service,
    // and no other SecretStore call may come between.
    const bool kept
        = SecretStore::lookup(QString::fromLatin1(CommYouTubeUpload::kRefreshTokenSecret))
              .has_value();
    std::printf("CHILD results=%s\n", qPrintable(results.join(QLatin1Char(','))));
    std::printf("CHILD opened=%d\n", browser.openedCount());
    std::printf("CHILD keyring=%d\n", kept && SecretStore::lastCallReachedService() ? 1 : 0);
    std::printf("CHILD filesHoldingToken=%d\n",
        int(filesHolding(TestSupport::processFolder(), kRefresh).size()));
    // the whole log of this process too
    std::fputs(readAll(CommLog::logFilePath()).constData(), stdout);
    std::fflush(stdout);
}

#include "CommYouTubeUploadTest.moc"
