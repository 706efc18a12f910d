// The video web service's client and the image host's upload against an HTTPS server of the
// test's own (vistaro_server.py) on loopback, trusted through the CA-file setting: the form it
// gets, the signed storage PUT and its bytes, refusals, bad replies, hostile storage names, an
// untrusted certificate, a server lost mid-upload, and no secret in any log line.
#include "libs/QZCommonUtils/CommVistaroUpload.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUpload.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/DefaultsStore.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/libs/QZCommonUtils/LoopbackHttpServer.h"
#include "tests/support/ServerProcessSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::folderOfTest;
using TestSupport::python;
using TestSupport::pythonEnvironment;

namespace {

// distinctive, so that a scan of the log finds them wherever they leak
const QString kPassword = QStringLiteral("Vw-pass-5s9!not-logged");
const QString kUserToken = QStringLiteral("ctoken-7f3e9d-not-logged");
const QString kSylogin = QStringLiteral("sylogin-2b8c-not-logged");
const QString kIdentityToken = QStringLiteral("identity-91ad-not-logged");
// Unlike its neighbours this one is not in TearDown's list of secrets: the id alone may be logged,
// and one test expects the access_id field in the log.
const QString kAccessId = QStringLiteral("STS.test-access-id");
const QString kAccessSecret = QStringLiteral("Secret-QtB7x2-not-logged");
const QString kSecurityToken = QStringLiteral("CAIS-token-88dd-not-logged");
// Also part of a host name in the certificates, so changing it here changes the name they are made
// for.
const QString kBucket = QStringLiteral("media-bucket");
// a failure that hangs is a failure; this only bounds how long a test waits for it
constexpr auto kEndTimeout = 60s;

QString testDir()
{
    return QStringLiteral(STILLCAST_COMMONUTILS_TEST_DIR);
}

// Returns the path so that it can be used inside an argument list. The file is closed on return,
// which matters because another process reads it; a file of the same name is overwritten.
QString writeFile(const QString &folder, const QString &name, const QByteArray &data)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

// Gives an empty array for a file that cannot be opened, so a log file that was never written
// counts as one that holds no secret.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Random content makes a lost, doubled or swapped block visible when the bytes are compared, which
// a repeated byte would not.
QByteArray randomBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

QByteArray json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

// The service, its storage and the image host on one loopback port; stops with this object.
class ServiceServer
{
public:
    // Each field becomes a command-line argument of the Python server, or a file that an argument
    // names. Fields left at their defaults either ask for an ordinary reply or leave out the
    // matching check.
    struct Options
    {
        QString certificate;
        QByteArray reply; // the create-task reply; @PORT@ becomes the port
        // nullopt means that the form is not checked; an empty map would be passed on as an
        // expectation of its own.
        std::optional<QVariantMap> expectForm;
        QString expectFile;
        qint64 dieAfter = 0;
        QByteArray imageReply;
        int imageStatus = 200;
        int replyStatus = 200;
        QString replyLocation;
    };

    // Writes the server's input files, starts the process and returns once its port is known. The
    // setup needs the port at once, for the service address and for the redirect targets.
    explicit ServiceServer(const Options &options)
    {
        const QString conf = folderOfTest(QStringLiteral("server"));
        QStringList args { testDir() + QStringLiteral("/vistaro_server.py"),
            QStringLiteral("--cert"), options.certificate, QStringLiteral("--credentials"),
            writeFile(conf, QStringLiteral("credentials.json"),
                json({ { QStringLiteral("access_id"), kAccessId },
                    { QStringLiteral("access_secret"), kAccessSecret },
                    { QStringLiteral("security_token"), kSecurityToken } })),
            QStringLiteral("--reply"), writeFile(conf, QStringLiteral("reply"), options.reply),
            QStringLiteral("--reply-status"), QString::number(options.replyStatus),
            QStringLiteral("--image-reply"),
            writeFile(conf, QStringLiteral("image-reply"), options.imageReply),
            QStringLiteral("--image-status"), QString::number(options.imageStatus) };
        // The next four arguments are passed only when they are set, so leaving one out is how a
        // test says that it does not care.
        if (options.expectForm)
            args << QStringLiteral("--expect-form")
                 << writeFile(conf, QStringLiteral("form.json"), json(*options.expectForm));
        if (!options.expectFile.isEmpty())
            args << QStringLiteral("--expect-file") << options.expectFile;
        if (options.dieAfter > 0)
            args << QStringLiteral("--die-after") << QString::number(options.dieAfter);
        if (!options.replyLocation.isEmpty())
            args << QStringLiteral("--reply-location") << options.replyLocation;
        m_process.setProcessEnvironment(pythonEnvironment());
        // Standard output is parsed line by line, so error output goes straight to the test's own
        // and cannot mix with it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The lambda uses this object, and the connection ends with m_process, which is one of its
        // members.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.start(python(), args);
        // Also stops waiting when the process has ended, so a server that fails to start does not
        // cost the full 30 seconds. The port is then still 0, which serve() reports.
        TestSupport::pumpUntil(
            [this] { return port() > 0 || m_process.state() == QProcess::NotRunning; }, 30s);
    }
    ~ServiceServer() { stop(); }

    // Reads the number from the server's "port " line: "port 45123" gives 45123 after its first
    // five characters are dropped. Until that line arrives the result is 0.
    int port() const
    {
        for (const QString &line : m_lines) {
            if (line.startsWith(QLatin1String("port ")))
                return line.mid(5).toInt();
        }
        return 0;
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    QStringList lines() const { return m_lines; }
    QStringList linesStarting(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    // Needs the event loop to run, because new lines get into m_lines through a signal of the
    // process. Used where the client may be finished before the server has printed its own line.
    bool waitForLine(const QString &prefix)
    {
        return TestSupport::pumpUntil([&] { return !linesStarting(prefix).isEmpty(); }, 30s);
    }
    // Ends the server and reads all it printed: what it never saw, it never got.
    void stop()
    {
        // Makes a second call harmless: a test stops its server, TearDown does so again, and so
        // does the destructor.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing the input asks the server to end by itself, which lets it print what it still
        // has. It is killed only if it has not ended after 10 seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
        // The last lines may have arrived without a signal being handled, so they are fetched by
        // hand; otherwise a check that some line is absent could pass too early.
        readLines();
    }

private:
    // Takes complete lines only. A half-received line stays in the buffer of the process until its
    // end arrives, so m_lines never holds fragments.
    void readLines()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QStringList m_lines;
};

// Shortens the common setups; rarer options such as a status or a redirect target are set on the
// returned object.
ServiceServer::Options opts(const QString &certificate, const QByteArray &reply = {},
    const std::optional<QVariantMap> &form = std::nullopt, const QString &expectFile = {})
{
    ServiceServer::Options options;
    options.certificate = certificate;
    options.reply = reply;
    options.expectForm = form;
    options.expectFile = expectFile;
    return options;
}

// What one upload handed back, from whichever thread.
struct Outcome
{
    // Guards all the fields below, since callbacks may write them while the test's thread reads.
    // Tests take it themselves before they look at the fields.
    std::mutex mutex;
    int tasks = 0;
    PlatformError taskError;
    QVariantMap taskResult;
    // One entry for each progress call, in order: the bytes of this step, the bytes so far, the
    // bytes expected.
    std::vector<std::array<qint64, 3>> progress;
    int finishes = 0;
    // Set when progress comes after the finished callback; the list alone could not show that
    // order.
    bool progressAfterFinish = false;
    PlatformError finishedError;
    QVariantMap finishedResult;

    // Locks for itself, so that a wait can ask again and again without holding the mutex between
    // the questions and blocking the callbacks.
    int taskCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return tasks;
    }
    int finishCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finishes;
    }
};

// Starts the upload and returns without waiting. The callbacks share ownership of the outcome, so
// one that comes late, even after the test has dropped its own pointer, still has a place to write
// to.
std::shared_ptr<Outcome> startUpload(std::shared_ptr<VistaroUpload> record)
{
    auto outcome = std::make_shared<Outcome>();
    CommVistaroUpload::vistaroUploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
        std::move(record),
        [outcome](const PlatformError &error, const QVariantMap &result) {
            // The counter goes up together with the values under one lock, so whoever sees a count
            // above 0 also finds the error and the result filled in.
            std::lock_guard<std::mutex> lock(outcome->mutex);
            ++outcome->tasks;
            outcome->taskError = error;
            outcome->taskResult = result;
        },
        [outcome](qint64 now, qint64 sent, qint64 expected) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            if (outcome->finishes)
                outcome->progressAfterFinish = true;
            outcome->progress.push_back({ now, sent, expected });
        },
        [outcome](const PlatformError &error, const QVariantMap &result) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            ++outcome->finishes;
            outcome->finishedError = error;
            outcome->finishedResult = result;
        });
    return outcome;
}

// The same credentials go to the server in its credentials file. The bucket can be replaced so
// that a test can send a bad name.
QVariantMap storageConfig(const QString &endpoint, const QString &bucket = kBucket)
{
    return { { QStringLiteral("endpoint"), endpoint }, { QStringLiteral("access_id"), kAccessId },
        { QStringLiteral("access_secret"), kAccessSecret },
        { QStringLiteral("security_token"), kSecurityToken },
        { QStringLiteral("bucket"), bucket } };
}

// The "data" part of a successful reply. The four fields besides object_name and config are the
// ones expected to come back in the result, see kFullResult.
QVariantMap taskData(const QVariantMap &config, const QString &objectName)
{
    return { { QStringLiteral("task_id"), QStringLiteral("task-42") },
        { QStringLiteral("object_name"), objectName },
        { QStringLiteral("video_url"), QStringLiteral("https://vistaro.test/v/42.mp4") },
        { QStringLiteral("share_url"), QStringLiteral("https://vistaro.test/s/42") },
        { QStringLiteral("play_url"), QStringLiteral("https://vistaro.test/p/42") },
        { QStringLiteral("config"), config } };
}

// State 1 is what marks a task as created; the refusals in the tests below use 0.
QByteArray createdReply(const QVariantMap &data)
{
    return json({ { QStringLiteral("state"), 1 }, { QStringLiteral("info"), QStringLiteral("ok") },
        { QStringLiteral("data"), data } });
}

// What is left of taskData for the caller: object_name and config, with its credentials, must not
// be handed out.
const QVariantMap kFullResult { { QStringLiteral("task_id"), QStringLiteral("task-42") },
    { QStringLiteral("video_url"), QStringLiteral("https://vistaro.test/v/42.mp4") },
    { QStringLiteral("share_url"), QStringLiteral("https://vistaro.test/s/42") },
    { QStringLiteral("play_url"), QStringLiteral("https://vistaro.test/p/42") } };

// Gives each test a log watch, a folder for its files, the trusted authority and servers that live
// until the test is over. Tests record the errors they receive, and TearDown then searches the
// logs and those errors for secrets, so a new test gets that check without asking for it.
class VistaroUploadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_certificates = new QString(folderOfTest(QStringLiteral("certificates")));
        // The extra name is needed for the case in which the bucket is put in front of the
        // endpoint's host: the certificate must then cover "media-bucket.localhost".
        ASSERT_TRUE(TestSupport::makeCertificates(*s_certificates, { kBucket + ".localhost" }));
    }
    static QString certificate(const char *name)
    {
        return *s_certificates + QLatin1Char('/') + QLatin1String(name);
    }

    void SetUp() override
    {
        // Created before the test body runs, so no line of an upload escapes the search in
        // TearDown.
        m_log = std::make_unique<LogWatch>();
        m_files = folderOfTest(QStringLiteral("files"));
        DefaultsStore::standard().setValue(
            QString::fromLatin1(CommUtils::kCAFileKey), certificate("ca.pem"));
    }

    // No case writes a secret or a signature into the log, nor into an error it hands out.
    void TearDown() override
    {
        QStringList secrets { kPassword, kUserToken, kSylogin, kIdentityToken, kAccessSecret,
            kSecurityToken };
        // Stopping comes first because it reads the remaining output, where further "signed "
        // lines may wait.
        for (ServiceServer *server : m_servers) {
            server->stop();
            // The signatures are known only after the server has printed them, so they join the
            // list here; dropping the 7 characters of "signed " leaves the bare value.
            for (const QString &line : server->linesStarting(QStringLiteral("signed ")))
                secrets << line.mid(7);
        }
        const QStringList lines = m_log->lines();
        // The file is searched as well as the watched lines, since it is written separately and
        // may hold what the watch did not get.
        const QString logFile = QString::fromUtf8(readAll(CommLog::logFilePath()));
        for (const QString &secret : secrets) {
            for (const QString &line : lines)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
            EXPECT_FALSE(logFile.contains(secret)) << secret.toStdString();
            for (const PlatformError &error : m_errors) {
                EXPECT_FALSE(error.localizedDescription.contains(secret));
                EXPECT_FALSE(error.localizedFailureReason.contains(secret));
            }
        }
        m_log.reset();
        // The keys are shared by the process, so they are removed here or the next test would find
        // the address of a server that is gone.
        for (const char *key : { CommUtils::kCAFileKey, CommVistaroUpload::kServiceHostKey,
                 "commonUtils.server.imageUpload" })
            DefaultsStore::standard().removeValue(QString::fromLatin1(key));
    }

    // Starts a server that the fixture owns. The reference stays valid when more servers are
    // added, because the vector holds pointers and moving those does not move the servers.
    ServiceServer &serve(const ServiceServer::Options &options)
    {
        m_owned.push_back(std::make_unique<ServiceServer>(options));
        m_servers.push_back(m_owned.back().get());
        EXPECT_GT(m_owned.back()->port(), 0) << "the test server did not start";
        return *m_owned.back();
    }
    void useService(const ServiceServer &server)
    {
        DefaultsStore::standard().setValue(
            QString::fromLatin1(CommVistaroUpload::kServiceHostKey), server.host());
    }

    // Fills the fields with values that need care in a form: "&", "=", quotes, a line break, "%"
    // and text outside ASCII. fullForm holds the matching expectation, so the two must be changed
    // together.
    std::shared_ptr<VistaroUpload> fullRecord(const QString &videoPath)
    {
        auto record = std::make_shared<VistaroUpload>();
        record->setVideoPath(videoPath);
        record->setPlatform(QStringLiteral("linux"));
        record->setAppName(QStringLiteral("Stillcast"));
        record->setAppVersion(QStringLiteral("1.4.0"));
        record->setAppLang(QStringLiteral("en"));
        record->setVideoTitle(QStringLiteral("A & B = \"demo\""));
        record->setVideoFileName(QStringLiteral("demo.mp4"));
        record->setPassword(kPassword);
        record->setDesc(QStringLiteral("Line one\nline two, 100%"));
        record->setCategory(QStringLiteral("12"));
        record->setUserId(QStringLiteral("u-77"));
        record->setUserEmail(QStringLiteral("someone@example.test"));
        record->setUserNickname(QStringLiteral("某人"));
        record->setUserCtoken(kUserToken);
        record->setUserSylogin(kSylogin);
        record->setIdentityToken(kIdentityToken);
        record->setPermission(QStringLiteral("1"));
        return record;
    }
    // The form expected for fullRecord. Two entries have no setter there: the size comes from the
    // file on disk, and manual_publish is the record's default.
    QVariantMap fullForm(const QString &videoSize)
    {
        return { { QStringLiteral("platform"), QStringLiteral("linux") },
            { QStringLiteral("app_name"), QStringLiteral("Stillcast") },
            { QStringLiteral("app_version"), QStringLiteral("1.4.0") },
            { QStringLiteral("app_lang"), QStringLiteral("en") },
            { QStringLiteral("video_title"), QStringLiteral("A & B = \"demo\"") },
            { QStringLiteral("video_filename"), QStringLiteral("demo.mp4") },
            { QStringLiteral("video_password"), kPassword },
            { QStringLiteral("video_desc"), QStringLiteral("Line one\nline two, 100%") },
            { QStringLiteral("video_size"), videoSize },
            { QStringLiteral("video_category"), QStringLiteral("12") },
            { QStringLiteral("user_id"), QStringLiteral("u-77") },
            { QStringLiteral("user_email"), QStringLiteral("someone@example.test") },
            { QStringLiteral("video_permission"), QStringLiteral("1") },
            { QStringLiteral("user_nickname"), QStringLiteral("某人") },
            { QStringLiteral("user_ctoken"), kUserToken },
            { QStringLiteral("user_sylogin"), kSylogin },
            { QStringLiteral("manual_publish"), QStringLiteral("0") },
            { QStringLiteral("identity_token"), kIdentityToken } };
    }

    // Runs the event loop until the task callback has come, then keeps its error for the search in
    // TearDown. Successes are kept too, as empty errors. A failed ASSERT leaves only this helper,
    // not the calling test.
    void waitForTask(Outcome &outcome)
    {
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return outcome.taskCount() > 0; }, kEndTimeout))
            << "no task callback";
        std::lock_guard<std::mutex> lock(outcome.mutex);
        m_errors.push_back(outcome.taskError);
    }
    // The counterpart for the finished callback. Tests call it after waitForTask, in the order in
    // which an upload reports.
    void waitForFinish(Outcome &outcome)
    {
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return outcome.finishCount() > 0; }, kEndTimeout))
            << "no finished callback";
        std::lock_guard<std::mutex> lock(outcome.mutex);
        m_errors.push_back(outcome.finishedError);
    }
    // After a task that ended the upload: nothing more arrives, even once the server is gone.
    void expectNothingAfterTask(Outcome &outcome, ServiceServer *server)
    {
        // Stopped before the checks, so that all its output has been read when the absence of a
        // PUT is tested.
        if (server) {
            server->stop();
        }
        // Gives callbacks that are already queued the chance to run, since one that is still
        // waiting would not show in the counts.
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> lock(outcome.mutex);
        // Exactly one task callback, no progress and no finish: for an upload that ends at the
        // task, the task callback is the only ending.
        EXPECT_EQ(outcome.tasks, 1);
        EXPECT_TRUE(outcome.progress.empty());
        EXPECT_EQ(outcome.finishes, 0);
        if (server) {
            EXPECT_TRUE(server->linesStarting(QStringLiteral("request PUT")).isEmpty());
        }
    }

    // A pointer, so that no QString has to be built or destroyed outside the run of the tests; the
    // certificates are made once and shared by all of them.
    static QString *s_certificates;
    std::unique_ptr<LogWatch> m_log;
    QString m_files;
    std::vector<std::unique_ptr<ServiceServer>> m_owned;
    std::vector<ServiceServer *> m_servers;
    // Errors recorded by the wait helpers, or pushed by tests that use other callbacks. One that
    // is not recorded here is not searched.
    std::vector<PlatformError> m_errors;
};

QString *VistaroUploadTest::s_certificates = nullptr;

// Runs the whole way twice: create the task, upload to the storage, report. The two cases differ
// in where the bucket goes, into the path for an IP address and into the host name for a named
// endpoint.
TEST_F(VistaroUploadTest, TheVideoReachesTheStorageSignedWithProgressAndTheTaskResult)
{
    struct Case
    {
        const char *name;
        QString endpoint; // @PORT@: the server's
        QString objectName;
        // The second case shows the encoding: a space becomes %20 and "#" becomes %23, while the
        // slash between the parts of the name stays as it is.
        QString quotedKey; // as the server prints it
    };
    const std::vector<Case> cases {
        { "bucket in the path of an address endpoint", QStringLiteral("127.0.0.1:@PORT@"),
            QStringLiteral("videos/2026/demo.mp4"), QStringLiteral("videos/2026/demo.mp4") },
        { "bucket in the host name of a named endpoint", QStringLiteral("localhost:@PORT@"),
            QStringLiteral("v/录像 #1?&.mp4"),
            QStringLiteral("v/%E5%BD%95%E5%83%8F%20%231%3F%26.mp4") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 3 MiB and 17 bytes, that is 3145745: large enough for several steps, and not a multiple
        // of a round block size, so a lost tail would show.
        const QByteArray video = randomBytes(3 * 1024 * 1024 + 17);
        const QString path = writeFile(m_files, QStringLiteral("demo.mp4"), video);
        const QVariantMap form = fullForm(QString::number(video.size()));
        ServiceServer &server = serve(opts(certificate("server.pem"),
            createdReply(taskData(storageConfig(c.endpoint), c.objectName)), form, path));
        useService(server);

        const auto outcome = startUpload(fullRecord(path));
        waitForTask(*outcome);
        waitForFinish(*outcome);
        // The client can report its end before the server's line has been read, so this waits for
        // the line instead of checking at once.
        ASSERT_TRUE(server.waitForLine(QStringLiteral("put ")));
        EXPECT_EQ(server.linesStarting(QStringLiteral("form ")),
            QStringList { QStringLiteral("form ok") });
        // Compares the complete line, for the first case "put ok media-bucket videos/2026/demo.mp4
        // 3145745". Joining the list would also bring a second PUT to light.
        EXPECT_EQ(server.linesStarting(QStringLiteral("put ")).join(QLatin1Char('|')).toStdString(),
            ("put ok " + kBucket + ' ' + c.quotedKey + ' ' + QString::number(video.size()))
                .toStdString());
        server.stop();

        std::lock_guard<std::mutex> lock(outcome->mutex);
        EXPECT_TRUE(outcome->taskError.domain.isEmpty())
            << outcome->taskError.localizedDescription.toStdString();
        EXPECT_EQ(outcome->taskResult, kFullResult);
        EXPECT_EQ(outcome->finishes, 1);
        EXPECT_TRUE(outcome->finishedError.domain.isEmpty())
            << outcome->finishedError.localizedFailureReason.toStdString();
        EXPECT_EQ(outcome->finishedResult, kFullResult);
        EXPECT_FALSE(outcome->progressAfterFinish);
        ASSERT_FALSE(outcome->progress.empty());
        // Replays the steps: each running total must be the previous one plus the bytes of this
        // step, and the last total must be the file's size. A repeated, skipped or empty step
        // breaks the chain.
        qint64 sum = 0, last = 0;
        for (const auto &[now, sent, expected] : outcome->progress) {
            EXPECT_GT(now, 0);
            EXPECT_EQ(sent, last + now);
            EXPECT_EQ(expected, video.size());
            sum += now;
            last = sent;
        }
        EXPECT_EQ(sum, video.size());
        EXPECT_EQ(last, video.size());
    }
    // the form is logged without its secret values
    const QStringList formLines = m_log->linesContaining(QStringLiteral("创建任务附带的数据:"));
    // The logged form must keep its harmless fields while the names of secret ones are missing
    // too. Checking for video_title first shows that the right line was found.
    ASSERT_FALSE(formLines.isEmpty());
    EXPECT_TRUE(formLines.first().contains(QStringLiteral("video_title")));
    EXPECT_FALSE(formLines.first().contains(QStringLiteral("video_password")));
    EXPECT_FALSE(m_log->linesContaining(QStringLiteral("向服务器创建上传任务")).isEmpty());
    const QStringList replyLines = m_log->linesContaining(QStringLiteral("创建任务返回的数据:"));
    ASSERT_FALSE(replyLines.isEmpty());
    // The same for the reply: the id may stand in the log, the secret next to it may not.
    EXPECT_TRUE(replyLines.first().contains(QStringLiteral("access_id")));
    EXPECT_FALSE(replyLines.first().contains(QStringLiteral("access_secret")));
}

// An empty record shows which fields are always sent and which only when they are filled:
// description, file name, size and the user's fields are missing from the expected form.
TEST_F(VistaroUploadTest, ANeverFilledRecordSendsItsDefaultsAndNoAccountFields)
{
    // Empty strings stand for fields that are sent without content. The permission "4" is the
    // value a record has before anyone sets it.
    const QVariantMap form { { QStringLiteral("platform"), QString() },
        { QStringLiteral("app_name"), QString() }, { QStringLiteral("app_version"), QString() },
        { QStringLiteral("app_lang"), QString() }, { QStringLiteral("video_title"), QString() },
        { QStringLiteral("video_password"), QString() },
        { QStringLiteral("video_category"), QString() },
        { QStringLiteral("video_permission"), QStringLiteral("4") },
        { QStringLiteral("manual_publish"), QStringLiteral("0") } };
    // A refusal is enough as a reply, since the form is what matters here and the upload then ends
    // at the task.
    ServiceServer &server = serve(
        opts(certificate("server.pem"), R"({"state": 0, "data": {"error_code": 3}})", form));
    useService(server);
    const auto outcome = startUpload(std::make_shared<VistaroUpload>());
    waitForTask(*outcome);
    // The server prints its verdict on the form separately from its reply, so the line may come
    // after the task callback.
    ASSERT_TRUE(server.waitForLine(QStringLiteral("form ")));
    EXPECT_EQ(
        server.linesStarting(QStringLiteral("form ")), QStringList { QStringLiteral("form ok") });
    expectNothingAfterTask(*outcome, &server);
}

// A reply that arrived but cannot be read counts as a refusal with code 0, while an HTTP error
// belongs to the network domain even though its body says state 1.
TEST_F(VistaroUploadTest, RefusedOrUnreadableRepliesEndWithTheTaskErrorAndNoStorageUpload)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        int status;
        QString domain;
        // The value -1 leaves the code unchecked; it is used for the HTTP error, where only the
        // domain is fixed.
        qint64 code;
        QVariantMap userInfo;
    };
    const QString refused = QString::fromLatin1(CommVistaroUpload::kRefusalErrorDomain);
    const std::vector<Case> cases {
        { "refused with code 7",
            R"({"state": 0, "info": "quota exceeded", "data": {"error_code": 7, "config": {}}})",
            200, refused, 7, { { QStringLiteral("info"), QStringLiteral("quota exceeded") } } },
        { "refused without a code or info", R"({"state": 0})", 200, refused, 0, {} },
        { "not JSON", "<html>busy</html>", 200, refused, 0, {} },
        { "a JSON array", "[1, 2]", 200, refused, 0, {} },
        { "an empty body", "", 200, refused, 0, {} },
        { "an HTTP error", R"({"state": 1})", 500,
            QString::fromLatin1(CommUtils::kNetworkErrorDomain), -1, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceServer::Options options = opts(certificate("server.pem"), c.reply);
        options.replyStatus = c.status;
        ServiceServer &server = serve(options);
        useService(server);
        const auto outcome
            = startUpload(fullRecord(writeFile(m_files, QStringLiteral("v.mp4"), "video")));
        waitForTask(*outcome);
        {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            EXPECT_EQ(outcome->taskError.domain, c.domain);
            if (c.code >= 0) {
                EXPECT_EQ(outcome->taskError.code, c.code);
            }
            // Only refusals have a fixed userInfo: the server's "info" text when there is one, and
            // otherwise an empty map.
            if (c.domain == refused) {
                EXPECT_EQ(outcome->taskError.userInfo, c.userInfo);
            }
            EXPECT_TRUE(outcome->taskResult.isEmpty());
        }
        expectNothingAfterTask(*outcome, &server);
    }
}

// Uses two servers: the first answers with a redirect to the second, which must not be contacted
// at all.
TEST_F(VistaroUploadTest, ARedirectDoesNotTakeTheFormToAnotherHost)
{
    ServiceServer &elsewhere = serve(opts(certificate("server.pem"), R"({"state": 1})"));
    ServiceServer::Options options = opts(certificate("server.pem"), "{}");
    // Status 307 tells a client to repeat the same method and body at the new address, so
    // following it would hand over the password and the tokens in the form.
    options.replyStatus = 307;
    // the same server under another name: another origin
    options.replyLocation = QStringLiteral("https://localhost:%1/api/client?action=create-task")
                                .arg(elsewhere.port());
    ServiceServer &server = serve(options);
    useService(server);
    const auto outcome
        = startUpload(fullRecord(writeFile(m_files, QStringLiteral("v.mp4"), "video")));
    waitForTask(*outcome);
    {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        EXPECT_FALSE(outcome->taskError.domain.isEmpty());
        EXPECT_TRUE(outcome->taskResult.isEmpty());
    }
    expectNothingAfterTask(*outcome, &server);
    // Stopped before the check below, so that a request it has already printed is certain to be
    // read.
    elsewhere.stop();
    // Exactly one request also rules out a second attempt at the first server.
    EXPECT_EQ(server.linesStarting(QStringLiteral("request")).size(), 1);
    EXPECT_TRUE(elsewhere.linesStarting(QStringLiteral("request")).isEmpty());
}

// Addresses in the reply are passed on only if they are web addresses. Missing or rejected ones
// are left out of the result rather than set to empty strings, and the upload itself goes on.
TEST_F(VistaroUploadTest, TheResultHoldsOnlyTheWebAddressesTheReplyHas)
{
    struct Case
    {
        const char *name;
        QVariantMap changes; // an invalid value removes the key
        QVariantMap result;
    };
    QVariantMap withoutShare = kFullResult;
    withoutShare.remove(QStringLiteral("share_url"));
    const std::vector<Case> cases {
        { "no share_url", { { QStringLiteral("share_url"), QVariant() } }, withoutShare },
        { "addresses that are not http or https",
            { { QStringLiteral("video_url"), QStringLiteral("file:///etc/passwd") },
                { QStringLiteral("play_url"), QStringLiteral("javascript:alert(1)") },
                { QStringLiteral("task_id"), QVariant() } },
            { { QStringLiteral("share_url"), QStringLiteral("https://vistaro.test/s/42") } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap data = taskData(
            storageConfig(QStringLiteral("127.0.0.1:@PORT@")), QStringLiteral("videos/x.mp4"));
        // Applies the changes of the case to a complete reply, so that each row lists only what
        // differs from it.
        for (auto it = c.changes.cbegin(); it != c.changes.cend(); ++it) {
            if (it.value().isValid())
                data.insert(it.key(), it.value());
            else
                data.remove(it.key());
        }
        const QString path = writeFile(m_files, QStringLiteral("v.mp4"), randomBytes(4096));
        ServiceServer &server
            = serve(opts(certificate("server.pem"), createdReply(data), std::nullopt, path));
        useService(server);
        const auto outcome = startUpload(fullRecord(path));
        waitForTask(*outcome);
        waitForFinish(*outcome);
        std::lock_guard<std::mutex> lock(outcome->mutex);
        // In the second case task_id is removed and two addresses are rejected, which leaves
        // share_url alone. The same map must come with the finished callback.
        EXPECT_EQ(outcome->taskResult, c.result);
        EXPECT_TRUE(outcome->finishedError.domain.isEmpty());
        EXPECT_EQ(outcome->finishedResult, c.result);
    }
}

// Endpoint, bucket, object name and token all come from the server's reply and end up in a request
// line or a header. Every row spoils one of them, and the upload must end before a PUT is sent.
TEST_F(VistaroUploadTest, HostileStorageNamesAreRefusedBeforeAnyRequest)
{
    struct Case
    {
        QString endpoint;
        QString bucket;
        QString objectName;
        QString token;
    };
    const QString ok = QStringLiteral("127.0.0.1:@PORT@");
    const QString key = QStringLiteral("videos/x.mp4");
    // Endpoints must be a plain host with an optional port: a path, a user name, a second port, 0,
    // 99999 (above 65535), a sign before the number, shortened or octal IP forms and line breaks
    // are all refused. Object names may not start with a slash or contain a ".." part.
    const std::vector<Case> cases {
        { QStringLiteral("127.0.0.1:@PORT@/other"), kBucket, key, kSecurityToken },
        { QStringLiteral("user@127.0.0.1:@PORT@"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.0.0.1:@PORT@@evil.test"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.0.0.1:@PORT@:443"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.0.0.1:0"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.0.0.1:99999"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.0.0.1:+@PORT@"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.0.0.1:"), kBucket, key, kSecurityToken },
        { QStringLiteral("127.1:@PORT@"), kBucket, key, kSecurityToken },
        { QStringLiteral("0177.0.0.1:@PORT@"), kBucket, key, kSecurityToken },
        { QStringLiteral("https://127.0.0.1:@PORT@"), kBucket, key, kSecurityToken },
        { QStringLiteral("localhost:@PORT@\r\nX-Injected: 1"), kBucket, key, kSecurityToken },
        { QStringLiteral(".."), kBucket, key, kSecurityToken },
        { QString(), kBucket, key, kSecurityToken },
        { ok, QStringLiteral("Media-Bucket"), key, kSecurityToken },
        { ok, QStringLiteral("ab"), key, kSecurityToken },
        { ok, QStringLiteral("../etc"), key, kSecurityToken },
        { ok, QStringLiteral("media.bucket"), key, kSecurityToken },
        { ok, QStringLiteral("-media"), key, kSecurityToken },
        { ok, QStringLiteral("media\r\n"), key, kSecurityToken },
        { ok, QString(), key, kSecurityToken },
        { ok, kBucket, QString(), kSecurityToken },
        { ok, kBucket, QStringLiteral("/etc/passwd"), kSecurityToken },
        { ok, kBucket, QStringLiteral("videos/../../other/x.mp4"), kSecurityToken },
        { ok, kBucket, QStringLiteral(".."), kSecurityToken },
        { ok, kBucket, QStringLiteral("x\r\nHost: evil.test"), kSecurityToken },
        { ok, kBucket, QStringLiteral("a\\..\\b"), kSecurityToken },
        { ok, kBucket, key, kSecurityToken + QStringLiteral("\r\nX-Injected: 1") },
        { ok, kBucket, key, QString() },
    };
    const QString path = writeFile(m_files, QStringLiteral("v.mp4"), "video");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString() + " " + c.bucket.toStdString() + " "
            + c.objectName.toStdString());
        QVariantMap config = storageConfig(c.endpoint, c.bucket);
        // Set separately because storageConfig always uses the good token.
        config.insert(QStringLiteral("security_token"), c.token);
        ServiceServer &server = serve(opts(certificate("server.pem"),
            createdReply(taskData(config, c.objectName)), std::nullopt, path));
        useService(server);
        const auto outcome = startUpload(fullRecord(path));
        waitForTask(*outcome);
        // The task itself was created, so the refusal comes through the finished callback and not
        // as a task error.
        waitForFinish(*outcome);
        server.stop();
        // The create-task request is expected; only a PUT would mean that a bad name got through.
        EXPECT_TRUE(server.linesStarting(QStringLiteral("request PUT")).isEmpty());
        std::lock_guard<std::mutex> lock(outcome->mutex);
        EXPECT_EQ(outcome->finishedError.domain,
            QString::fromLatin1(CommVistaroUpload::kStorageErrorDomain));
        // The same code for every row, so a caller can tell a refused name from a transfer that
        // failed.
        EXPECT_EQ(outcome->finishedError.code, 3);
        EXPECT_TRUE(outcome->progress.empty());
        EXPECT_EQ(outcome->finishes, 1);
    }

    // and what is fine passes
    for (const char *endpoint : { "oss-cn-hangzhou.aliyuncs.com", "127.0.0.1:8443", "[::1]:443",
             "localhost:1", "Storage.Example.test:65535" })
        EXPECT_TRUE(CommVistaroUpload::isSafeEndpoint(QLatin1String(endpoint))) << endpoint;
    // Dots are a problem only when a whole part of the name is "..": "a..b" and "c...mp4" are
    // ordinary names.
    for (const char *name : { "videos/2026/a b.mp4", "录像.mp4", "a..b/c...mp4" })
        EXPECT_TRUE(CommVistaroUpload::isSafeObjectName(QString::fromUtf8(name))) << name;
    // Three characters are enough, whereas the two of "ab" are refused in the table above.
    EXPECT_TRUE(CommVistaroUpload::isSafeBucket(QStringLiteral("a-1")));
}

// The certificate is checked on both connections separately, so trusting the service does not
// extend to the storage that its reply names.
TEST_F(VistaroUploadTest, AnUntrustedCertificateIsRefusedForTheServiceAndTheStorage)
{
    // the service
    {
        ServiceServer &server = serve(opts(certificate("untrusted.pem"), R"({"state": 1})"));
        useService(server);
        const auto outcome
            = startUpload(fullRecord(writeFile(m_files, QStringLiteral("v.mp4"), "video")));
        waitForTask(*outcome);
        {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            EXPECT_EQ(
                outcome->taskError.domain, QString::fromLatin1(CommUtils::kNetworkErrorDomain));
        }
        // the client may be done before the server's side of the handshake has ended
        EXPECT_TRUE(server.waitForLine(QStringLiteral("tls-failed")));
        expectNothingAfterTask(*outcome, &server);
        // The handshake failed, so no request line may exist: the form must not leave before the
        // certificate has been accepted.
        EXPECT_TRUE(server.linesStarting(QStringLiteral("request")).isEmpty());
    }
    // the storage the reply names
    ServiceServer &storage = serve(opts(certificate("untrusted.pem")));
    const QString path = writeFile(m_files, QStringLiteral("v.mp4"), "video");
    // The service itself has a good certificate and only sends the client on to the second server,
    // so the failure can come from the storage alone.
    ServiceServer &service = serve(opts(certificate("server.pem"),
        createdReply(taskData(storageConfig(storage.host()), QStringLiteral("v.mp4"))),
        std::nullopt, path));
    useService(service);
    const auto outcome = startUpload(fullRecord(path));
    waitForTask(*outcome);
    waitForFinish(*outcome);
    EXPECT_TRUE(storage.waitForLine(QStringLiteral("tls-failed")));
    storage.stop();
    EXPECT_TRUE(storage.linesStarting(QStringLiteral("request")).isEmpty());
    std::lock_guard<std::mutex> lock(outcome->mutex);
    EXPECT_EQ(
        outcome->finishedError.domain, QString::fromLatin1(CommVistaroUpload::kStorageErrorDomain));
    EXPECT_EQ(outcome->finishedError.code, 60); // the peer's certificate failed
    // The task was created before the storage failed, so its result is still handed out together
    // with the error.
    EXPECT_EQ(outcome->finishedResult, kFullResult);
}

// Tells two kinds of failure apart: a missing or malformed host setting is "not set up" and
// nothing is tried, while a well-formed one with no listener is a network error.
TEST_F(VistaroUploadTest, AServiceThatIsUnreachableOrNotSetUpGetsNothing)
{
    struct Case
    {
        const char *name;
        // nullopt removes the key and an empty string is stored as such; both must behave alike.
        std::optional<QString> setting; // %1: the server's port, or a closed one
        bool closedPort;
        QString domain;
    };
    const QString notSetUp = QString::fromLatin1(CommUtils::kNotSetUpErrorDomain);
    const std::vector<Case> cases {
        { "not set", std::nullopt, false, notSetUp },
        { "empty", QString(), false, notSetUp },
        { "a host with a path", QStringLiteral("127.0.0.1:%1/api"), false, notSetUp },
        { "a user name", QStringLiteral("me@127.0.0.1:%1"), false, notSetUp },
        { "an address with a scheme of its own", QStringLiteral("http://127.0.0.1:%1"), false,
            notSetUp },
        { "nobody listens", QStringLiteral("127.0.0.1:%1"), true,
            QString::fromLatin1(CommUtils::kNetworkErrorDomain) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in every case, even when the setting does not name it, so that a stray request
        // would be noticed.
        ServiceServer &server = serve(opts(certificate("server.pem"), R"({"state": 1})"));
        const QString key = QString::fromLatin1(CommVistaroUpload::kServiceHostKey);
        // Only a setting with text has a %1 to fill, so the empty and the missing one take
        // branches of their own.
        if (c.setting && !c.setting->isEmpty())
            DefaultsStore::standard().setValue(
                key, c.setting->arg(c.closedPort ? closedLoopbackPort() : server.port()));
        else if (c.setting)
            DefaultsStore::standard().setValue(key, QString());
        else
            DefaultsStore::standard().removeValue(key);
        const auto outcome
            = startUpload(fullRecord(writeFile(m_files, QStringLiteral("v.mp4"), "video")));
        waitForTask(*outcome);
        {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            EXPECT_EQ(outcome->taskError.domain, c.domain);
            EXPECT_TRUE(outcome->taskResult.isEmpty());
        }
        expectNothingAfterTask(*outcome, &server);
        EXPECT_TRUE(server.linesStarting(QStringLiteral("request")).isEmpty());
        // Together with the line above this shows that not even a TLS connection was begun, and
        // not just that no request was completed.
        EXPECT_TRUE(server.linesStarting(QStringLiteral("tls-failed")).isEmpty());
    }
}

TEST_F(VistaroUploadTest, AStorageLostMidUploadEndsWithOneFailure)
{
    // 4 MiB against a server that dies after 1 MiB: the connection breaks while a large part of
    // the file is still unsent.
    const QByteArray video = randomBytes(4 * 1024 * 1024);
    const QString path = writeFile(m_files, QStringLiteral("v.mp4"), video);
    ServiceServer::Options options = opts(certificate("server.pem"),
        createdReply(
            taskData(storageConfig(QStringLiteral("127.0.0.1:@PORT@")), QStringLiteral("v.mp4"))),
        std::nullopt, path);
    options.dieAfter = 1024 * 1024;
    ServiceServer &server = serve(options);
    useService(server);
    const auto outcome = startUpload(fullRecord(path));
    waitForTask(*outcome);
    waitForFinish(*outcome);
    server.stop();
    // Confirms that the server really died by plan; the missing "put " line then shows that the
    // file did not arrive whole.
    EXPECT_FALSE(server.linesStarting(QStringLiteral("dying")).isEmpty());
    EXPECT_TRUE(server.linesStarting(QStringLiteral("put ")).isEmpty());
    std::lock_guard<std::mutex> lock(outcome->mutex);
    // A broken connection can show up in more than one way, yet the caller must hear of it once.
    EXPECT_EQ(outcome->finishes, 1);
    EXPECT_EQ(
        outcome->finishedError.domain, QString::fromLatin1(CommVistaroUpload::kStorageErrorDomain));
    EXPECT_EQ(outcome->finishedResult, kFullResult);
    EXPECT_FALSE(outcome->progressAfterFinish);
}

// The image host on the same server, over HTTPS.
TEST_F(VistaroUploadTest, TheImageHostGetsTheImageAndItsReplyComesBack)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        int status;
        // A text reply is handed back as a string without its final line break, and a JSON object
        // as a map. HTML with status 200 counts as text, not as a failure.
        QVariant completed; // invalid: the failure callback
    };
    const std::vector<Case> cases {
        { "a text address", "https://snapveil.test/i/abc\n", 200,
            QStringLiteral("https://snapveil.test/i/abc") },
        { "state and link", R"({"state": 1, "link": "https://snapveil.test/i/2"})", 200,
            QVariantMap { { QStringLiteral("state"), 1 },
                { QStringLiteral("link"), QStringLiteral("https://snapveil.test/i/2") } } },
        { "not JSON", "<html>busy</html>", 200, QStringLiteral("<html>busy</html>") },
        { "an error reply", R"({"state": 0})", 503, QVariant() },
    };
    const QByteArray image = randomBytes(200000);
    const QString path = writeFile(m_files, QStringLiteral("shot.png"), image);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceServer::Options options = opts(certificate("server.pem"));
        options.expectFile = path;
        options.imageReply = c.reply;
        options.imageStatus = c.status;
        ServiceServer &server = serve(options);
        // This setting is a full address with a scheme, unlike the service host, which is a host
        // and port only.
        DefaultsStore::standard().setValue(QStringLiteral("commonUtils.server.imageUpload"),
            QStringLiteral("https://%1/upload").arg(server.host()));
        auto meta = std::make_shared<UploadImageMeta>();
        meta->setMetaFileName(path);
        meta->setMetaTitle(QStringLiteral("My shot"));
        meta->setMetaPassword(kPassword);
        std::optional<QVariant> completed;
        std::optional<PlatformError> failed;
        std::vector<double> progress;
        CommUpload upload;
        upload.uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
            meta, [&](double fraction) { progress.push_back(fraction); },
            [&](const QVariant &result) { completed = result; },
            [&](const PlatformError &error) { failed = error; });
        // The callbacks write to locals of this pass without a lock, so the test only looks at
        // them after the event loop has run them.
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return completed || failed; }, kEndTimeout));
        // Recorded by hand, because this upload does not go through the wait helpers that do it
        // for the others.
        if (failed)
            m_errors.push_back(*failed);
        server.stop();
        // Expected in the error case too: the image arrives complete and the server refuses
        // afterwards. The title "My shot" is printed as "My%20shot", followed by the size of
        // 200000.
        EXPECT_EQ(server.linesStarting(QStringLiteral("image ")),
            QStringList { QStringLiteral("image ok My%20shot %1").arg(image.size()) });
        if (c.completed.isValid()) {
            // The message carries the failure's text, so a wrong ending explains itself in the
            // test output.
            ASSERT_TRUE(completed) << (failed ? failed->localizedDescription.toStdString() : "");
            EXPECT_EQ(*completed, c.completed);
        } else {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->domain, QString::fromLatin1(CommUtils::kNetworkErrorDomain));
        }
        for (double fraction : progress)
            EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0) << fraction;
    }

    {
        // a redirect does not take the image and its password to another host
        ServiceServer &elsewhere = serve(opts(certificate("server.pem")));
        ServiceServer::Options options = opts(certificate("server.pem"));
        // With 307 a client that follows would send the image and its password again to the other
        // host.
        options.imageStatus = 307;
        options.replyLocation = QStringLiteral("https://localhost:%1/upload").arg(elsewhere.port());
        ServiceServer &server = serve(options);
        DefaultsStore::standard().setValue(QStringLiteral("commonUtils.server.imageUpload"),
            QStringLiteral("https://%1/upload").arg(server.host()));
        auto meta = std::make_shared<UploadImageMeta>();
        meta->setMetaFileName(path);
        meta->setMetaPassword(kPassword);
        // Both callbacks add to one counter, and the redirect may end either way; what matters is
        // that it ends once.
        int ends = 0;
        CommUpload()
            .uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
                meta, nullptr, [&](const QVariant &) { ++ends; },
                [&](const PlatformError &error) {
                    m_errors.push_back(error);
                    ++ends;
                });
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return ends > 0; }, kEndTimeout));
        server.stop();
        elsewhere.stop();
        EXPECT_EQ(ends, 1);
        // One request at the first server and none at the second: the redirect was neither
        // followed nor retried.
        EXPECT_EQ(server.linesStarting(QStringLiteral("request")).size(), 1);
        EXPECT_TRUE(elsewhere.linesStarting(QStringLiteral("request")).isEmpty());
    }

    // a host whose certificate the authority did not sign gets no image
    ServiceServer &server = serve(opts(certificate("untrusted.pem")));
    DefaultsStore::standard().setValue(QStringLiteral("commonUtils.server.imageUpload"),
        QStringLiteral("https://%1/upload").arg(server.host()));
    auto meta = std::make_shared<UploadImageMeta>();
    meta->setMetaFileName(path);
    std::optional<PlatformError> failed;
    bool completed = false;
    CommUpload()
        .uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
            meta, nullptr, [&](const QVariant &) { completed = true; },
            [&](const PlatformError &error) { failed = error; });
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return failed.has_value() || completed; }, kEndTimeout));
    // The wait above ends on either callback, so a wrongly accepted upload fails here at once
    // instead of running into the time limit.
    EXPECT_FALSE(completed);
    // Shows that the failure came from the certificate; without it an unreachable server would
    // pass the test as well.
    EXPECT_TRUE(server.waitForLine(QStringLiteral("tls-failed")));
    server.stop();
    EXPECT_TRUE(server.linesStarting(QStringLiteral("image ")).isEmpty());
}

} // namespace
