/*
 * Drives the update, passport, feedback and upload clients against a loopback HTTP server inside
 * the test process and checks what is sent, handed back and logged. A test points the service's
 * address setting at that server, or at a closed port, starts the call, then pumps the event loop
 * until a callback fills an optional. An optional that stays empty means no answer came, while an
 * answer whose error has an empty domain means success. The settings and the app info are shared
 * by the whole process, so the order of setup matters: the server comes first, then the setting
 * that carries its port, then the call.
 */
#include "libs/QZCommonUtils/CommFeedback.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/CommUpdate.h"
#include "libs/QZCommonUtils/CommUpload.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/libs/QZCommonUtils/LoopbackHttpServer.h"
#include "tests/support/ServerProcessSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Points one server-address setting at the test's server for the test's length.
class ServerSetting
{
public:
    // The constructor writes the address and the destructor takes the key out again, so an address
    // lasts exactly as long as the object's scope. In the table tests that is one pass of the
    // loop, which lets the next case name its own server.
    ServerSetting(const char *key, const QString &address)
        : m_key(QLatin1String(key))
    {
        DefaultsStore::standard().setValue(m_key, address);
    }
    // The key is removed, not put back to an earlier value, so two objects for the same key must
    // not overlap in time.
    ~ServerSetting() { DefaultsStore::standard().removeValue(m_key); }

private:
    // Kept because the destructor needs the same key the constructor wrote.
    QString m_key;
};

// The account's server speaks TLS only: certificates made once, their authority trusted.
QString accountCertificate()
{
    // A function-local static runs the lambda on the first call only, so the sign-in tests share
    // one set of certificates. If making them fails, the failure is reported in whichever test
    // calls first.
    static const QString folder = [] {
        const QString made = TestSupport::folderOfTest(QStringLiteral("certificates"));
        EXPECT_TRUE(TestSupport::makeCertificates(made));
        return made;
    }();
    // Written on every call and not removed afterwards: ServerSetting looks after the address key
    // only, so the trusted authority stays set for the tests that follow.
    DefaultsStore::standard().setValue(
        QStringLiteral("uploadKit.tls.caFile"), folder + QStringLiteral("/ca.pem"));
    return folder + QStringLiteral("/server.pem");
}

// Builds an address at which nothing listens, for the tests of an unreachable server. The port
// fills %1 and the path %2, so port 40123 and "/update" end up as ":40123/update" after the host.
QString closedPortAddress(const char *path)
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(closedLoopbackPort())
        .arg(QLatin1String(path));
}

// Turns the callback into a return value by running the event loop for at most 20 seconds. A
// failed check still returns a result, with its error filled in; nullopt means that the callback
// never came, which is why callers assert on the optional before they look inside.
std::optional<CommUpdateResult> fetchUpdate()
{
    std::optional<CommUpdateResult> outcome;
    CommUpdate::fetchLatestVersion(
        [&outcome](const CommUpdateResult &result) { outcome = result; });
    TestSupport::pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20));
    return outcome;
}

// Does the same as fetchUpdate for calls that end with a single PlatformError. A value is present
// after success too, so callers look at its domain to tell success from failure.
std::optional<PlatformError> waitForError(
    const std::function<void(std::function<void(const PlatformError &)>)> &start)
{
    std::optional<PlatformError> outcome;
    // The start function receives the callback and hands it on as the last argument, which lets
    // one helper drive signIn and send although their other parameters differ.
    start([&outcome](const PlatformError &error) { outcome = error; });
    TestSupport::pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20));
    return outcome;
}

// Replaces the app info of the whole process, and nothing here restores it, so a test that depends
// on the version has to set it itself.
void useAppVersion(const QString &version)
{
    auto info = std::make_shared<CommAppInfo>();
    info->setAppID(155);
    info->setAppVersion(version);
    info->setAppLang(QStringLiteral("English"));
    QZCommonUtils::setAppInfo(info);
}

} // namespace

TEST(CommUpdate, FailsCleanlyWhenTheServerIsUnreachable)
{
    ServerSetting setting("commonUtils.server.update", closedPortAddress("/update"));
    // Has to exist before the call, since the checks below read the lines it gathered.
    LogWatch log;
    const auto outcome = fetchUpdate();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error.domain, QLatin1String(CommUtils::kNetworkErrorDomain));
    EXPECT_FALSE(outcome->updateAvailable);

    // The launch check only logs; without a desktop it shows nothing and does not fail.
    CommUpdate::checkSilent();
    // checkSilent takes no callback, so its log line is the only sign that the check has ended.
    // The wait must come before the count below, or the line might not be there yet.
    TestSupport::pumpUntil(
        [&] {
            return !log.linesContaining(
                           QStringLiteral("[CommUpdate::checkSilent] the update check failed"))
                        .isEmpty();
        },
        std::chrono::seconds(20));
    // The wait above is content with one or more lines; this check adds that the failure is logged
    // once, not repeated.
    EXPECT_EQ(
        log.linesContaining(QStringLiteral("[CommUpdate::checkSilent] the update check failed"))
            .size(),
        1);
}

TEST(CommUpdate, ComparesTheServersVersionWithOurs)
{
    // The leading "v" must be gone from what is sent: the body check at the end of the loop looks
    // for app_version=1.4.2.
    useAppVersion(QStringLiteral("v1.4.2 (Build 11/24/2020)"));
    // The "newer" row needs a comparison by number: 1.10.0 is above 1.4.2 because 10 > 4, whereas
    // as text it would sort below, since '1' comes before '4'. The row with a local link shows
    // that the update is still reported while its file address is dropped.
    const struct
    {
        const char *name;
        QByteArray reply;
        bool error;
        bool available;
        const char *downloadUrl;
    } kCases[] = {
        { "newer", R"({"version": "1.10.0", "url": "https://www.stillcast.app/download"})", false,
            true, "https://www.stillcast.app/download" },
        { "same", R"({"version": "1.4.2"})", false, false, "" },
        { "older", R"({"version": "1.3.9", "url": "https://www.stillcast.app/download"})", false,
            false, "https://www.stillcast.app/download" },
        { "newer with a local link", R"({"version": "2.0", "url": "file:///usr/bin/evil"})", false,
            true, "" },
        { "no version", R"({"url": "https://www.stillcast.app/"})", true, false, "" },
        { "not JSON", "<html></html>", true, false, "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the request count below at one and gives each case its
        // own canned reply.
        LoopbackHttpServer server(LoopbackHttpServer::jsonReply(c.reply));
        ServerSetting setting(
            "commonUtils.server.update", server.address(QStringLiteral("/update")));
        const auto outcome = fetchUpdate();
        ASSERT_TRUE(outcome);
        // The result has no success flag, so an error is recognised by its non-empty domain and
        // compared with the expected bool.
        EXPECT_EQ(!outcome->error.domain.isEmpty(), c.error);
        EXPECT_EQ(outcome->updateAvailable, c.available);
        // The "older" case expects its link too: the address is handed back even when no update is
        // offered, so callers have to go by updateAvailable and not by the link.
        EXPECT_EQ(outcome->downloadUrl, QLatin1String(c.downloadUrl));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_TRUE(server.requests().first().body.contains("app_version=1.4.2"));
    }
}

// Follows one account through sign-in and sign-out and counts the announcements on the way. The
// log is watched over the whole course, so that a leak at either end would be found.
TEST(CommPassport, SignInKeepsTheAccountAndItsTokenOutOfTheLog)
{
    // Spliced into the reply below and searched for in the log later, so both use the same text.
    const QByteArray token = "tok-3f9a1c77e2";
    LoopbackHttpServer server(
        LoopbackHttpServer::jsonReply(
            R"({"state": 1, "data": {"uid": "u42", "email": "ann@example.com", "nickname": "Ann", "token": ")"
            + token + R"("}})"),
        accountCertificate());
    ServerSetting setting("commonUtils.server.vistaro", server.address(QStringLiteral("/")));
    int updates = 0;
    // The observer changes a local of this test, so it must be removed before the test returns.
    const auto observer = NotificationCenter::defaultCenter().addObserver(&updates,
        QLatin1String(CommPassport::kPassportDidUpdateNotification),
        [&updates](const Notification &) { ++updates; });
    LogWatch log;

    const auto error = waitForError([](auto done) {
        CommPassport::signIn(
            QStringLiteral("ann@example.com"), QStringLiteral("s3cret-pass"), done);
    });
    ASSERT_TRUE(error);
    // The callback's value is present after success as well; the empty domain is what says that
    // the sign-in worked.
    EXPECT_TRUE(error->domain.isEmpty()) << qPrintable(error->localizedDescription);
    EXPECT_TRUE(CommPassport::isLogged());
    EXPECT_EQ(CommPassport::uid(), QStringLiteral("u42"));
    EXPECT_EQ(CommPassport::email(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(CommPassport::userNickName(), QStringLiteral("Ann"));
    EXPECT_EQ(CommPassport::userToken(), QString::fromLatin1(token));
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().head.startsWith("POST /passport/login "));
    // The password does go out in the request body. Without this check the log search at the end
    // would also pass if the password had never been used.
    EXPECT_TRUE(server.requests().first().body.contains("password=s3cret-pass"));

    CommPassport::signOut();
    EXPECT_FALSE(CommPassport::isLogged());
    EXPECT_TRUE(CommPassport::userToken().isEmpty());
    // Sign-in made the count 1 and sign-out makes it 2; the second signOut below finds no account
    // and must leave it at 2.
    EXPECT_EQ(updates, 2);
    CommPassport::signOut(); // already signed out: no change to announce
    EXPECT_EQ(updates, 2);

    // Runs last, so that the lines written by sign-in and by both calls of signOut are covered.
    for (const QString &secret : { QStringLiteral("s3cret-pass"), QString::fromLatin1(token) })
        EXPECT_TRUE(log.linesContaining(secret).isEmpty()) << qPrintable(secret);
    NotificationCenter::defaultCenter().removeObserver(observer);
}

// Each case must end with an error, no account and no announcement. The "no token" reply matters
// most: its state is 1, yet without a token it must not count as signed in.
TEST(CommPassport, ARefusalOrAnUnreachableServerLeavesUsSignedOut)
{
    const struct
    {
        const char *name;
        QByteArray reply; // empty: nothing listens
        const char *description;
    } kCases[] = {
        { "refused",
            LoopbackHttpServer::jsonReply(
                R"({"state": 0, "info": "Wrong password", "data": {"error_code": 3}})"),
            "Wrong password" },
        { "no token", LoopbackHttpServer::jsonReply(R"({"state": 1, "data": {"uid": "u1"}})"),
            nullptr },
        { "unreachable", QByteArray(), nullptr },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Stays empty for the unreachable case, where the address is built from a closed port
        // instead. That address is https as well, so the case fails for want of a listener and not
        // because of its scheme.
        std::optional<LoopbackHttpServer> server;
        if (!c.reply.isEmpty())
            server.emplace(c.reply, accountCertificate());
        ServerSetting setting("commonUtils.server.vistaro",
            server ? server->address(QStringLiteral("/"))
                   : QStringLiteral("https://127.0.0.1:%1/").arg(closedLoopbackPort()));
        int updates = 0;
        const auto observer = NotificationCenter::defaultCenter().addObserver(&updates,
            QLatin1String(CommPassport::kPassportDidUpdateNotification),
            [&updates](const Notification &) { ++updates; });
        const auto error = waitForError([](auto done) {
            CommPassport::signIn(QStringLiteral("ann@example.com"), QStringLiteral("x"), done);
        });
        // Removed before the first ASSERT, because a failing ASSERT returns from the test and
        // would leave an observer that points at the dead counter.
        NotificationCenter::defaultCenter().removeObserver(observer);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->domain.isEmpty());
        // A null description means that the wording is left open and only the presence of an error
        // is checked. The refusal is different: the server's "info" text must come through as it
        // is.
        if (c.description) {
            EXPECT_EQ(error->localizedDescription, QLatin1String(c.description));
        }
        EXPECT_FALSE(CommPassport::isLogged());
        EXPECT_EQ(updates, 0);
    }
}

// The server is made without a certificate, so its address is plain http, unlike in the sign-in
// tests above.
TEST(CommPassport, APasswordIsNeverSentOverPlainHttp)
{
    LoopbackHttpServer server(LoopbackHttpServer::jsonReply(R"({"state": 1})"));
    ServerSetting setting("commonUtils.server.vistaro", server.address(QStringLiteral("/")));
    const auto error = waitForError([](auto done) {
        CommPassport::signIn(QStringLiteral("ann@example.com"), QStringLiteral("x"), done);
    });
    ASSERT_TRUE(error);
    // The scheme is treated like a missing setup rather than a network failure, since no
    // connection was tried.
    EXPECT_EQ(error->domain, QString::fromLatin1(CommUtils::kNotSetUpErrorDomain));
    // Counts connections and not requests, so even a connection that was opened and dropped unused
    // would fail the test.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_FALSE(CommPassport::isLogged());
}

// A reply need not be JSON to count as accepted: "OK" passes, and only a state of 0 is a refusal
// here. The blank message never reaches the server, which the expected count of 0 requests shows.
TEST(CommFeedback, SendsTheMessageAndReportsARefusal)
{
    const struct
    {
        const char *name;
        QByteArray reply;
        const char *content;
        bool error;
        int requests;
    } kCases[] = {
        { "accepted", LoopbackHttpServer::jsonReply(R"({"state": 1})"), "The pointer lags.", false,
            1 },
        { "accepted without JSON", LoopbackHttpServer::jsonReply("OK"), "Thanks", false, 1 },
        { "refused", LoopbackHttpServer::jsonReply(R"({"state": 0, "info": "too long"})"), "Hi",
            true, 1 },
        { "empty message", LoopbackHttpServer::jsonReply(R"({"state": 1})"), "  \n ", true, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.reply);
        ServerSetting setting(
            "commonUtils.server.feedback", server.address(QStringLiteral("/feedback")));
        const auto error = waitForError([&c](auto done) {
            CommFeedback::send(
                QStringLiteral("ann@example.com"), QString::fromUtf8(c.content), done);
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(!error->domain.isEmpty(), c.error);
        // An ASSERT, because the lines below take the first request and there is none to take if
        // the count is wrong.
        ASSERT_EQ(server.requests().size(), c.requests);
        // The text is compared in its trimmed and percent-encoded form: "The pointer lags." must
        // appear as "The%20pointer%20lags." in the body.
        if (c.requests) {
            EXPECT_TRUE(server.requests().first().body.contains(
                QUrl::toPercentEncoding(QString::fromUtf8(c.content).trimmed())));
        }
    }
}

TEST(CommUpload, ImageUploadSendsTheFileAndHandsBackTheReply)
{
    const QString path = TestSupport::processFolder() + QStringLiteral("/shot.png");
    {
        // The inner scope closes the file, which writes out its buffer, before the upload reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'p'));
    }
    LoopbackHttpServer server(
        LoopbackHttpServer::jsonReply(R"({"state": 1, "link": "https://snapveil.example/i/1"})"));
    ServerSetting setting(
        "commonUtils.server.imageUpload", server.address(QStringLiteral("/upload")));
    auto meta = std::make_shared<UploadImageMeta>();
    meta->setMetaFileName(path);
    meta->setMetaTitle(QStringLiteral("A title"));
    meta->setMetaPassword(QStringLiteral("pw-1234"));

    // Result and failure are kept apart so that the wait can end on either, and the message below
    // can say which one came, if any.
    std::optional<QVariant> result;
    std::optional<PlatformError> failure;
    QList<double> progress;
    LogWatch log;
    CommUpload upload;
    upload.uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
        meta, [&progress](double fraction) { progress << fraction; },
        [&result](const QVariant &value) { result = value; },
        [&failure](const PlatformError &error) { failure = error; });
    TestSupport::pumpUntil([&] { return result || failure; }, std::chrono::seconds(20));
    ASSERT_TRUE(result) << (failure ? qPrintable(failure->localizedDescription) : "no answer");
    EXPECT_EQ(result->toMap().value(QStringLiteral("link")).toString(),
        QStringLiteral("https://snapveil.example/i/1"));
    // An empty list passes as well: the test fixes the range of the reported fractions, not that
    // there are any.
    for (double fraction : progress)
        EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0) << fraction;

    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data"));
    // Looks for the 20000 bytes as one unbroken run, so a file that was cut short or changed on
    // the way would not match.
    EXPECT_TRUE(request.body.contains(QByteArray(20000, 'p')));
    EXPECT_TRUE(request.body.contains("filename=\"shot.png\""));
    EXPECT_TRUE(log.linesContaining(QStringLiteral("pw-1234")).isEmpty());
    // The description is a second way for the password to get into a log, so it is checked apart
    // from the log itself.
    EXPECT_EQ(meta->description().contains(QStringLiteral("pw-1234")), false);
}

// Covers two uploads that fail before any transfer. Both use null progress callbacks, so a client
// has to cope with a missing one.
TEST(CommUpload, UploadsThatCannotHappenEndWithTheirFailureCallback)
{
    // A file that is not there never reaches the server.
    LoopbackHttpServer server(LoopbackHttpServer::jsonReply("{}"));
    ServerSetting setting(
        "commonUtils.server.imageUpload", server.address(QStringLiteral("/upload")));
    auto meta = std::make_shared<UploadImageMeta>();
    meta->setMetaFileName(TestSupport::processFolder() + QStringLiteral("/missing.png"));
    std::optional<PlatformError> failure;
    bool completed = false;
    // The temporary ends with this statement and the wait comes after it, so the failure has to
    // arrive even if the CommUpload object is already gone.
    CommUpload()
        .uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
            meta, nullptr, [&completed](const QVariant &) { completed = true; },
            [&failure](const PlatformError &error) { failure = error; });
    TestSupport::pumpUntil([&] { return failure.has_value(); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->domain.isEmpty());
    EXPECT_FALSE(completed);
    // The server listens only to prove this: the missing file is noticed before a connection is
    // opened.
    EXPECT_EQ(server.connectionCount(), 0);

    // YouTube with no settings: only the authorisation callback ends it.
    int ends = 0;
    std::optional<PlatformError> oauthError;
    CommUpload()
        .uploadVideoToYouTubeWithVideoMeta_progressChangedBlock_completedBlock_failedBlock_oauthFailedBlock(
            std::make_shared<UploadVideoMeta>(), nullptr, [&ends](const QString &) { ++ends; },
            [&ends](const PlatformError &) { ++ends; },
            [&ends, &oauthError](const PlatformError &error) {
                ++ends;
                oauthError = error;
            });
    TestSupport::pumpUntil([&] { return oauthError.has_value(); });
    ASSERT_TRUE(oauthError);
    EXPECT_FALSE(oauthError->localizedDescription.isEmpty());
    // All three callbacks add to the same counter, so 1 together with a filled oauthError means
    // that neither completed nor failed was called as well.
    EXPECT_EQ(ends, 1);
}

// With default settings no service has an address: each answers that it is not set up, and the
// launch's update check makes no request at all.
TEST(CommServices, WithNoAddressSetNothingIsSentAndEachSaysItIsNotSetUp)
{
    // Clears the keys first, so the result does not depend on what an earlier test in the same
    // process left behind.
    for (const char *key : { "commonUtils.server.update", "commonUtils.server.vistaro",
             "commonUtils.server.feedback", "commonUtils.server.imageUpload" })
        DefaultsStore::standard().removeValue(QLatin1String(key));
    LogWatch log;
    const QLatin1String notSetUp(CommUtils::kNotSetUpErrorDomain);

    const auto update = fetchUpdate();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->error.domain, notSetUp);
    // The text is checked as well as the domain, so that there is something to show to the user.
    EXPECT_FALSE(update->error.localizedDescription.isEmpty());

    const auto signIn = waitForError([](auto done) {
        CommPassport::signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret"), done);
    });
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->domain, notSetUp);
    EXPECT_FALSE(CommPassport::isLogged());

    const auto feedback = waitForError([](auto done) {
        CommFeedback::send(QStringLiteral("ann@example.com"), QStringLiteral("hello"), done);
    });
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->domain, notSetUp);

    // The image has to exist: a missing file would fail for its own reason and hide the answer
    // about the missing address.
    const QString image = TestSupport::processFolder() + QStringLiteral("/still.png");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a picture");
    }
    auto meta = std::make_shared<UploadImageMeta>();
    meta->setMetaFileName(image);
    std::optional<PlatformError> upload;
    CommUpload()
        .uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
            meta, nullptr, nullptr, [&upload](const PlatformError &error) { upload = error; });
    TestSupport::pumpUntil([&] { return upload.has_value(); });
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->domain, notSetUp);

    CommUpdate::checkSilent();
    const QString silent
        = QStringLiteral("[CommUpdate::checkSilent] no update address is set; no check is made");
    // Waiting for this line also proves that checkSilent has reached its end, so the two searches
    // for absent lines below do not run too early.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !log.linesContaining(silent).isEmpty(); }));
    EXPECT_TRUE(log.linesContaining(QStringLiteral("the update check failed")).isEmpty());
    EXPECT_TRUE(log.linesContaining(QStringLiteral("secret")).isEmpty());
}
