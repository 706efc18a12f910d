/*
 * Runs the FTP uploader against a Python server process on loopback and checks the stored bytes,
 * the progress and the one callback that ends an upload. The server reports what it sees as lines
 * on its standard output, and the tests read those lines to learn its port, count logins and know
 * when it has paused. Callbacks are gathered in an Outcome, and both they and the server's lines
 * arrive only while the test pumps the event loop. The fixture sets the certificate authority
 * before each test and afterwards searches the log and the kept errors for the password.
 */
#include "libs/QZUploadKit/QZFTPUploader.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZUploadKit/UploadFTPMeta.h"
#include "platform/DefaultsStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcessSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using TestSupport::folderOfTest;
using TestSupport::python;
using TestSupport::pythonEnvironment;

namespace {

const QString kUser = QStringLiteral("uploader");
// distinctive, so that a scan of the log finds it wherever it leaks
const QString kPassword = QStringLiteral("Pw-7qZ!not-in-any-log");
// a failure that hangs is a failure; this only bounds how long the test waits for it
constexpr std::chrono::seconds kEndTimeout { 60 };

QString testDir()
{
    return QStringLiteral(STILLCAST_UPLOADKIT_TEST_DIR);
}

// Fills the array a 32-bit word at a time, which leaves up to three bytes at the end for the loop.
QByteArray randomBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(data.data());
    QRandomGenerator::global()->fillRange(words, size / 4);
    // For 3 MiB + 17 = 3145745 bytes the words cover 3145744, so one byte is left, at index
    // 3145744, and it gets the low byte of that index, 16.
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[i] = char(i);
    return data;
}

// An existing file of that name is replaced. The QFile closes on return, so the data is on disk
// before the caller uses the path.
QString writeFile(const QString &folder, const QString &name, const QByteArray &data)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

// A file that can't be opened gives an empty array, the same as an empty file, so compare the
// result only with data that isn't empty, or search it for text that must be absent.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The most the kernel can hold of a loopback transfer that the server does not read: the send
// buffer and the receive buffer at their largest.
qint64 socketBufferCeiling()
{
    qint64 total = 0;
    for (const char *path : { "/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem" }) {
        // Each of these files holds three numbers, the minimum, default and maximum size,
        // separated by tabs that simplified() turns into single spaces.
        const QList<QByteArray> fields = readAll(QString::fromLatin1(path)).simplified().split(' ');
        // The third field is the maximum. A file that is missing or has another form counts as 64
        // MiB, a guess on the large side that keeps the test files big enough.
        total += fields.size() == 3 ? fields[2].toLongLong() : (64 << 20);
    }
    return total;
}

// An FTP server of this test (tests/libs/QZUploadKit/ftp_server.py) on a loopback port of its
// own; it stops when this object goes.
class FtpServer
{
public:
    // The tests fill this by position, so the order of the members matters: { certificate, 1 << 20
    // } pauses and { certificate, 0, 1 << 20 } dies. Zero leaves the behaviour off.
    struct Options
    {
        QString certificate; // empty: plain FTP only
        qint64 pauseAfter = 0;
        qint64 dieAfter = 0;
    };

    // Returns when the server has printed its port, has exited, or 30 seconds have passed. In the
    // last two cases port() can still be 0, so a test that needs a clear message checks it first.
    explicit FtpServer(const Options &options)
    {
        m_root = folderOfTest(QStringLiteral("ftp-root"));
        const QString passwordFile = folderOfTest(QStringLiteral("ftp-conf")) + "/password";
        {
            // The inner block closes the file, so the password is written out before the server
            // starts and reads it. Passing a file also keeps the password off the command line.
            QFile file(passwordFile);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kPassword.toUtf8());
        }
        QStringList args { testDir() + QStringLiteral("/ftp_server.py"), QStringLiteral("--root"),
            m_root, QStringLiteral("--user"), kUser, QStringLiteral("--password-file"),
            passwordFile };
        if (!options.certificate.isEmpty())
            args << QStringLiteral("--tls") << options.certificate;
        if (options.pauseAfter > 0)
            args << QStringLiteral("--pause-after") << QString::number(options.pauseAfter);
        if (options.dieAfter > 0)
            args << QStringLiteral("--die-after") << QString::number(options.dieAfter);
        m_process.setProcessEnvironment(pythonEnvironment());
        // Errors of the script go straight to the test's own error output, and standard output
        // carries just the lines that are parsed here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            // A line that has arrived in part stays in the process buffer until its end comes, so
            // m_lines holds whole lines only.
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.start(python(), args);
        // Watching the process state as well ends the wait early when the script fails to start,
        // instead of after the full 30 seconds.
        TestSupport::pumpUntil(
            [this] { return port() > 0 || m_process.state() == QProcess::NotRunning; },
            std::chrono::seconds(30));
    }
    ~FtpServer()
    {
        // Closing its input lets the server end by itself within ten seconds; after that it is
        // killed. The second wait collects a killed process, so that QProcess isn't destroyed
        // while it runs, and returns at once if the process has already ended.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    int port() const
    {
        for (const QString &line : m_lines) {
            // The prefix is five characters long, so "port 2121" gives 2121. Until such a line
            // arrives the result is 0.
            if (line.startsWith(QLatin1String("port ")))
                return line.mid(5).toInt();
        }
        return 0;
    }
    QString root() const { return m_root; }
    // Compares whole lines, so "login secure=1" doesn't match a longer line that starts with it.
    int count(const QString &line) const { return int(m_lines.count(line)); }
    bool waitForLine(const QString &line)
    {
        return TestSupport::pumpUntil([&] { return count(line) > 0; }, std::chrono::seconds(30));
    }
    // Lets a server that has printed "paused" read on.
    void release() { m_process.write("go\n"); }

private:
    QProcess m_process;
    QString m_root;
    QStringList m_lines;
};

// What the callbacks of one upload left behind. They hold a reference to it, so it must stay in
// place for as long as they can still be called.
struct Outcome
{
    std::vector<double> progress;
    int completed = 0;
    std::vector<PlatformError> failed;
    std::vector<PlatformError> authFailed;
    bool offMainThread = false;
    // An upload must end exactly once, in one of three ways, so the sum shows a missing end as 0
    // and a doubled one as 2.
    int ends() const { return completed + int(failed.size()) + int(authFailed.size()); }
};

// Returns while the upload is still running, so the caller keeps the uploader alive and pumps
// events until an end arrives.
void start(QZFTPUploader &uploader, const UploadFTPMeta &meta, Outcome &outcome)
{
    // A callback on a wrong thread is only noted here, and waitForEnd checks the flag later on the
    // test's own thread.
    const auto onMain = [&outcome] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            outcome.offMainThread = true;
    };
    uploader.uploadWithMeta_progressChanagedBlock_completedBlock_failedBlock_authFailedBlock(
        meta,
        [&outcome, onMain](double fraction) {
            onMain();
            outcome.progress.push_back(fraction);
        },
        [&outcome, onMain] {
            onMain();
            ++outcome.completed;
        },
        [&outcome, onMain](const PlatformError &error) {
            onMain();
            outcome.failed.push_back(error);
        },
        [&outcome, onMain](const PlatformError &error) {
            onMain();
            outcome.authFailed.push_back(error);
        });
}

// Waits for the end callback, then lets what is already queued arrive, so that a second end
// callback would be seen.
void waitForEnd(Outcome &outcome)
{
    // A failed assertion leaves only this function, not the test. The caller then goes on with an
    // outcome without an end, and its own checks on the counts fail.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return outcome.ends() > 0; }, kEndTimeout));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.ends(), 1);
    EXPECT_FALSE(outcome.offMainThread);
}

// Runs one upload from start to end with an uploader of its own, so no state is carried from one
// case to the next.
Outcome upload(const UploadFTPMeta &meta)
{
    QZFTPUploader uploader;
    Outcome outcome;
    start(uploader, meta, outcome);
    waitForEnd(outcome);
    return outcome;
}

class QZFTPUploaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made once for the whole suite, since the tests only read the certificates.
        s_certificates = new QString(folderOfTest(QStringLiteral("certificates")));
        ASSERT_TRUE(TestSupport::makeCertificates(*s_certificates));
    }
    static QString certificate(const char *name)
    {
        return *s_certificates + QLatin1Char('/') + QLatin1String(name);
    }

    void SetUp() override
    {
        m_log = std::make_unique<LogCapture>();
        m_files = folderOfTest(QStringLiteral("files"));
        // Set again before each test, because one of them removes the setting. Without it the
        // certificates made here would be refused in the TLS cases.
        DefaultsStore::standard().setValue(
            QString::fromLatin1(QZFTPUploader::kCAFileKey), certificate("ca.pem"));
    }
    // no case writes the password into the log, nor into an error it hands out
    void TearDown() override
    {
        for (const QString &line : m_log->lines())
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        // The log file is searched too, since the password could reach it without passing through
        // the captured lines.
        EXPECT_FALSE(QString::fromUtf8(readAll(CommLog::logFilePath())).contains(kPassword));
        for (const PlatformError &error : m_errors) {
            EXPECT_FALSE(error.localizedDescription.contains(kPassword));
            EXPECT_FALSE(error.localizedFailureReason.contains(kPassword));
        }
        m_log.reset();
    }

    // A request that is valid as it stands. No remote folder is set, so the file lands directly in
    // the server's root; tests change single fields to make it fail.
    UploadFTPMeta metaFor(const FtpServer &server, const QString &localFile)
    {
        UploadFTPMeta meta;
        meta.setLocalFilePath(localFile);
        meta.setHostName(QStringLiteral("127.0.0.1"));
        meta.setPortNumber(server.port());
        meta.setUserName(kUser);
        meta.setPassword(kPassword);
        return meta;
    }
    // Call this before any assertion on the outcome: a failed ASSERT leaves the test, and errors
    // not yet kept would escape the password search in TearDown.
    void keepErrors(const Outcome &outcome)
    {
        m_errors.insert(m_errors.end(), outcome.failed.begin(), outcome.failed.end());
        m_errors.insert(m_errors.end(), outcome.authFailed.begin(), outcome.authFailed.end());
    }

    // Equal neighbours are allowed but no step back, and the last value must be exactly 1.0, not
    // merely close to it.
    static void expectRising(const std::vector<double> &progress)
    {
        ASSERT_FALSE(progress.empty());
        for (size_t i = 0; i < progress.size(); ++i) {
            EXPECT_GE(progress[i], 0.0);
            EXPECT_LE(progress[i], 1.0);
            if (i > 0) {
                EXPECT_GE(progress[i], progress[i - 1]);
            }
        }
        EXPECT_EQ(progress.back(), 1.0);
    }

    static QString *s_certificates;
    std::unique_ptr<LogCapture> m_log;
    QString m_files;
    std::vector<PlatformError> m_errors;
};

QString *QZFTPUploaderTest::s_certificates = nullptr;

TEST_F(QZFTPUploaderTest, PutsTheSameBytesIntoTheFolderOverPlainAndTlsServers)
{
    // A null certificate means a plain server. The second folder has characters with a meaning in
    // URLs, which must arrive literally, and its leading slash still leads below the server's
    // root.
    const struct
    {
        const char *certificate;
        const char *folder;
        const char *where;
    } cases[] = {
        { nullptr, "incoming/day 1", "incoming/day 1" },
        { "server.pem", "/100%?#/x", "100%?#/x" },
        { nullptr, "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        FtpServer server({ c.certificate ? certificate(c.certificate) : QString() });
        ASSERT_GT(server.port(), 0);
        const QByteArray data = randomBytes(3 * 1024 * 1024 + 17);
        UploadFTPMeta meta
            = metaFor(server, writeFile(m_files, QStringLiteral("clip one.mp4"), data));
        meta.setRemoteFolderPath(QString::fromUtf8(c.folder));
        const Outcome outcome = upload(meta);
        keepErrors(outcome);
        ASSERT_EQ(outcome.completed, 1) << m_log->text();
        // With an empty folder the path gets a double slash, "root//clip one.mp4", which names the
        // same file.
        const QString target = server.root() + QLatin1Char('/') + QString::fromUtf8(c.where)
            + QStringLiteral("/clip one.mp4");
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not megabytes of
        // bytes.
        EXPECT_TRUE(readAll(target) == data) << target.toStdString();
        expectRising(outcome.progress);
        const int secure = c.certificate ? 1 : 0;
        // The server's output comes through a pipe of its own and may trail the upload's end, so
        // this line is waited for. The login came before it, so its count can then be read
        // directly.
        EXPECT_TRUE(server.waitForLine(QStringLiteral("received protected=%1").arg(secure)));
        EXPECT_EQ(server.count(QStringLiteral("login secure=%1").arg(secure)), 1);
    }
}

TEST_F(QZFTPUploaderTest, ProgressRisesThroughTheMiddleToTheEnd)
{
    const qint64 pauseAfter = 1 << 20;
    FtpServer server({ certificate("server.pem"), pauseAfter });
    // larger than what the server takes before it pauses plus all the kernel can buffer, so
    // part of the file is still unsent while the server pauses
    const QByteArray data = randomBytes(pauseAfter + socketBufferCeiling() + (8 << 20));
    QZFTPUploader uploader;
    Outcome outcome;
    start(uploader, metaFor(server, writeFile(m_files, QStringLiteral("long.mp4"), data)), outcome);
    ASSERT_TRUE(server.waitForLine(QStringLiteral("paused")));
    // The pause can be reported before the first progress above zero has been delivered, so that
    // is waited for separately.
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return !outcome.progress.empty() && outcome.progress.back() > 0.0; }, kEndTimeout));
    // With buffer maxima of 4 and 6 MiB, for example, the file has 1 + 10 + 8 = 19 MiB, of which
    // at least 8 can't have left the uploader. Progress of 1.0 here would be false.
    EXPECT_LT(outcome.progress.back(), 1.0);
    EXPECT_EQ(outcome.ends(), 0);
    server.release();
    waitForEnd(outcome);
    keepErrors(outcome);
    ASSERT_EQ(outcome.completed, 1) << m_log->text();
    expectRising(outcome.progress);
    EXPECT_TRUE(readAll(server.root() + QStringLiteral("/long.mp4")) == data);
}

TEST_F(QZFTPUploaderTest, AWrongPasswordEndsWithTheAuthenticationFailure)
{
    // The cast gives both elements the same type; a bare nullptr next to a string literal would
    // not let the list's type be deduced.
    for (const char *cert : { static_cast<const char *>(nullptr), "server.pem" }) {
        FtpServer server({ cert ? certificate(cert) : QString() });
        UploadFTPMeta meta = metaFor(server, writeFile(m_files, QStringLiteral("a.mp4"), "abc"));
        // The wrong password begins with the right one, so the search in TearDown would find it as
        // well if it were written out whole.
        meta.setPassword(kPassword + QStringLiteral("-wrong"));
        const Outcome outcome = upload(meta);
        keepErrors(outcome);
        ASSERT_EQ(outcome.authFailed.size(), 1u) << m_log->text();
        EXPECT_EQ(outcome.authFailed[0].domain, QString::fromLatin1(QZFTPUploader::kErrorDomain));
        EXPECT_FALSE(outcome.authFailed[0].localizedFailureReason.isEmpty());
        EXPECT_FALSE(outcome.authFailed[0].localizedFailureReason.contains(meta.password()));
        for (const QString &line : m_log->lines())
            EXPECT_FALSE(line.contains(meta.password())) << line.toStdString();
        EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/a.mp4")));
    }
}

TEST_F(QZFTPUploaderTest, AClosedPortEndsWithTheFailure)
{
    int closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of the block,
        // which leaves a number where nothing listens and the connection is refused.
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        closedPort = listener.serverPort();
    }
    UploadFTPMeta meta;
    meta.setLocalFilePath(writeFile(m_files, QStringLiteral("a.mp4"), "abc"));
    meta.setHostName(QStringLiteral("127.0.0.1"));
    meta.setPortNumber(closedPort);
    meta.setUserName(kUser);
    meta.setPassword(kPassword);
    const Outcome outcome = upload(meta);
    keepErrors(outcome);
    ASSERT_EQ(outcome.failed.size(), 1u);
    EXPECT_FALSE(outcome.failed[0].localizedFailureReason.isEmpty());
}

TEST_F(QZFTPUploaderTest, AServerLostMidUploadEndsWithTheFailure)
{
    for (const char *cert : { static_cast<const char *>(nullptr), "server.pem" }) {
        // No pause, and the server dies after 1 MiB of a file of 8 MiB, so the upload can't have
        // been complete by then.
        FtpServer server({ cert ? certificate(cert) : QString(), 0, 1 << 20 });
        const QByteArray data = randomBytes(8 << 20);
        const Outcome outcome
            = upload(metaFor(server, writeFile(m_files, QStringLiteral("lost.mp4"), data)));
        keepErrors(outcome);
        EXPECT_EQ(server.count(QStringLiteral("dying")), 1);
        ASSERT_EQ(outcome.failed.size(), 1u) << m_log->text();
        EXPECT_EQ(outcome.completed, 0);
    }
}

TEST_F(QZFTPUploaderTest, HostileNamesFailBeforeAnyConnection)
{
    // One server serves all the cases, so its count of connections adds up over the whole table.
    FtpServer server({});
    const QString good = writeFile(m_files, QStringLiteral("good.mp4"), "good");
    // a local file whose name would be a second command
    const QString crlfFile = writeFile(m_files, QStringLiteral("x\r\nDELE good.mp4"), "x");
    const QString host = QStringLiteral("127.0.0.1");
    // Each row spoils one value and keeps the others valid, so a failure can be traced to that
    // value. The file with a line break in its name does exist, so it must be refused for its
    // name; 65536 is one above the highest port.
    const struct
    {
        QString file;
        QString folder;
        QString user;
        QString host;
        int port; // 0: the server's
    } cases[] = {
        { good, QStringLiteral("a\r\nDELE good.mp4"), kUser, host, 0 },
        { good, QStringLiteral("a\nMKD b"), kUser, host, 0 },
        { good, QStringLiteral("../outside"), kUser, host, 0 },
        { good, QStringLiteral("a/../../outside"), kUser, host, 0 },
        { good, QStringLiteral(".."), kUser, host, 0 },
        { good, QStringLiteral("a\\..\\..\\outside"), kUser, host, 0 },
        { crlfFile, QString(), kUser, host, 0 },
        { good, QString(), kUser + QStringLiteral("\r\nDELE good.mp4"), host, 0 },
        { good, QString(), kUser, QStringLiteral("127.0.0.1/x"), 0 },
        { good, QString(), kUser, QStringLiteral("someone@127.0.0.1"), 0 },
        { good, QString(), kUser, QString(), 0 },
        { good, QString(), kUser, host, 65536 },
        { good, QString(), kUser, host, -21 },
        { m_files + QStringLiteral("/missing.mp4"), QString(), kUser, host, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " " + c.file.toStdString() + " "
            + c.host.toStdString() + " " + std::to_string(c.port));
        UploadFTPMeta meta = metaFor(server, c.file);
        meta.setRemoteFolderPath(c.folder);
        meta.setUserName(c.user);
        meta.setHostName(c.host);
        if (c.port != 0)
            meta.setPortNumber(c.port);
        const Outcome outcome = upload(meta);
        keepErrors(outcome);
        ASSERT_EQ(outcome.failed.size(), 1u);
        // The code tells a request refused by the uploader's own checks from one that failed on
        // the network.
        EXPECT_EQ(outcome.failed[0].code, QZFTPUploader::kInvalidRequestCode);
        EXPECT_TRUE(outcome.progress.empty());
    }
    // one good upload after them: the server has seen exactly its one connection
    const Outcome outcome = upload(metaFor(server, good));
    ASSERT_EQ(outcome.completed, 1) << m_log->text();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 1);
    // The listing must match exactly: good.mp4 was not deleted, and none of the refused requests
    // left a folder or a file.
    EXPECT_EQ(QDir(server.root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList { QStringLiteral("good.mp4") });
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/../outside")));
    // A line break inside a captured line would mean that a name was logged raw and could pass for
    // a log entry of its own.
    for (const QString &line : m_log->lines())
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            << line.toStdString();
}

TEST_F(QZFTPUploaderTest, ACertificateTheAuthorityDidNotSignEndsWithTheFailure)
{
    const struct
    {
        const char *certificate;
        bool authoritySet;
    } cases[] = {
        { "untrusted.pem", true },
        // without the setting the system's authorities judge, and they know none of ours
        { "server.pem", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.certificate);
        // The setting stays removed for the rest of the loop, so this case has to come after the
        // one that needs it.
        if (!c.authoritySet)
            DefaultsStore::standard().removeValue(QString::fromLatin1(QZFTPUploader::kCAFileKey));
        FtpServer server({ certificate(c.certificate) });
        const Outcome outcome
            = upload(metaFor(server, writeFile(m_files, QStringLiteral("a.mp4"), "abc")));
        keepErrors(outcome);
        ASSERT_EQ(outcome.failed.size(), 1u) << m_log->text();
        EXPECT_EQ(outcome.failed[0].code, 60); // CURLE_PEER_FAILED_VERIFICATION
        // Neither kind of login was seen, so the upload stopped at the certificate, before the
        // user name and password were accepted.
        EXPECT_EQ(server.count(QStringLiteral("login secure=1"))
                + server.count(QStringLiteral("login secure=0")),
            0);
        EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/a.mp4")));
    }
}

TEST_F(QZFTPUploaderTest, CancelEndsTheUploadWithTheFailure)
{
    const qint64 pauseAfter = 1 << 20;
    FtpServer server({ QString(), pauseAfter });
    // Sized as in the progress test: part of the file is still unsent during the pause, so the
    // upload can't finish before the cancel.
    const QByteArray data = randomBytes(pauseAfter + socketBufferCeiling() + (8 << 20));
    QZFTPUploader uploader;
    Outcome outcome;
    start(uploader, metaFor(server, writeFile(m_files, QStringLiteral("c.mp4"), data)), outcome);
    ASSERT_TRUE(server.waitForLine(QStringLiteral("paused")));
    // a second upload on the same uploader is refused, and the first goes on
    Outcome second;
    // The refusal goes to the callbacks of the second call. The first outcome must stay without an
    // end, which is checked before the cancel.
    start(uploader, metaFor(server, writeFile(m_files, QStringLiteral("d.mp4"), "d")), second);
    waitForEnd(second);
    keepErrors(second);
    ASSERT_EQ(second.failed.size(), 1u);
    EXPECT_EQ(second.failed[0].code, QZFTPUploader::kInvalidRequestCode);
    EXPECT_EQ(outcome.ends(), 0);
    uploader.cancel();
    waitForEnd(outcome);
    keepErrors(outcome);
    ASSERT_EQ(outcome.failed.size(), 1u);
    // A cancelled upload ends through the failure callback with a code of its own, which sets it
    // apart from a lost connection.
    EXPECT_EQ(outcome.failed[0].code, QZFTPUploader::kCancelledCode);
}

TEST_F(QZFTPUploaderTest, ReleasingTheUploaderStopsItsCallbacks)
{
    const qint64 pauseAfter = 1 << 20;
    FtpServer server({ QString(), pauseAfter });
    const QByteArray data = randomBytes(pauseAfter + socketBufferCeiling() + (8 << 20));
    // Declared outside the block so that it outlives the uploader; a callback that still came
    // through would have a valid object to write to and would be counted.
    Outcome outcome;
    {
        QZFTPUploader uploader;
        start(
            uploader, metaFor(server, writeFile(m_files, QStringLiteral("r.mp4"), data)), outcome);
        // The block ends while the server is paused, so the uploader is destroyed in the middle of
        // a transfer.
        ASSERT_TRUE(server.waitForLine(QStringLiteral("paused")));
    }
    // the worker logs its end after it queued its last callback
    ASSERT_TRUE(m_log->waitFor(QStringLiteral("[QZFTPUploader::upload] cancelled")));
    // Delivers whatever is still queued. An end that wasn't held back would make the count 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.ends(), 0);
}

TEST(UploadFTPMetaTest, DescriptionLeavesThePasswordOut)
{
    UploadFTPMeta meta;
    meta.setHostName(QStringLiteral("ftp.example.org"));
    meta.setPassword(kPassword);
    EXPECT_FALSE(meta.description().contains(kPassword));
    // Shows that the description has content, since an empty one would pass the password check
    // too.
    EXPECT_TRUE(meta.description().contains(QStringLiteral("ftp.example.org")));
}

} // namespace
