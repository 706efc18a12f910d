/*
 * Checks the shared helpers of the service clients: opening web addresses, posting forms, decoding
 * replies, reading server addresses from the settings, passing on system events, and writing the
 * log. The form tests go through postAndWait, which starts a post, runs the event loop and returns
 * the error and the body together. Replies come from a loopback server whose canned bytes can also
 * be broken or missing. Settings, the event handler and the log's size limit belong to the whole
 * process, so a test that changes one of them clears it at the end.
 */
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "platform/DefaultsStore.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/libs/QZCommonUtils/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Error and body travel together because a reply can bring a body and no error, or an error and no
// body; an empty error domain means success.
struct PostOutcome
{
    PlatformError error;
    QByteArray body;
};

// Posts and runs the event loop until the answer comes; nullopt when it never does.
std::optional<PostOutcome> postAndWait(const QString &url, const QVariantMap &form,
    const QVariantMap &headers = {}, std::chrono::milliseconds timeout = CommUtils::kPostTimeout)
{
    // Shared with the callback and not held by reference, so a callback that comes after the wait
    // has given up still writes to live memory.
    auto outcome = std::make_shared<std::optional<PostOutcome>>();
    auto calls = std::make_shared<int>(0);
    CommUtils::postForm(url, form, headers, timeout,
        [outcome, calls](const PlatformError &error, const QByteArray &body) {
            ++*calls;
            *outcome = PostOutcome { error, body };
        });
    // The answer never comes inside the call itself.
    EXPECT_EQ(*calls, 0);
    TestSupport::pumpUntil([&] { return outcome->has_value(); }, std::chrono::seconds(20));
    // Allows 0 as well as 1: without any answer the function returns nullopt, which the callers
    // assert on. What is ruled out is a second call.
    EXPECT_LE(*calls, 1);
    return *outcome;
}

// Undoes the form encoding so that values can be compared as text. Splitting comes before
// decoding, because an encoded "&" or "=" inside a value is still %26 or %3D at that point. A "+"
// is not turned into a space, so spaces have to arrive as %20.
QVariantMap decodeForm(const QByteArray &body)
{
    QVariantMap pairs;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        pairs.insert(QUrl::fromPercentEncoding(pair.left(equals)),
            QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return pairs;
}

} // namespace

TEST(CommUtils, OpenURLRefusesEverythingButWebAddressesWithAHost)
{
    const char *const kRefused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.com/file",
        "mailto:someone@example.com",
        "http://",
        "https:///path-without-host",
        "/home/user/video.mp4",
        "",
        "   ",
    };
    for (const char *address : kRefused) {
        SCOPED_TRACE(address);
        // A new watch for each address makes the count below the number of refusals for this
        // address alone.
        LogWatch log;
        EXPECT_FALSE(CommUtils::OpenURL(QLatin1String(address)));
        EXPECT_EQ(log.linesContaining(QStringLiteral("refused")).size(), 1);
    }
    // Only the predicate is asked here; calling OpenURL with a good address would really open it.
    // The capital scheme passes because QUrl lowercases schemes when it parses.
    const char *const kWeb[]
        = { "http://example.com", "HTTPS://Example.com/a?b=1#c", "https://127.0.0.1:8443/" };
    for (const char *address : kWeb) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(CommUtils::isWebAddress(QUrl(QLatin1String(address))));
    }
}

TEST(CommUtils, FormPostSendsEveryPairAndHandsBackTheBody)
{
    LoopbackHttpServer server(LoopbackHttpServer::jsonReply(R"({"state": 1})"));
    // Picked to break careless encoding: separators inside a value, text outside ASCII, a null
    // string and a number. A raw "a+b & c=d" would split into two pairs at its "&".
    const QVariantMap form {
        { QStringLiteral("title"), QStringLiteral("a+b & c=d") },
        { QStringLiteral("lang"), QStringLiteral("简体中文") },
        { QStringLiteral("empty"), QString() },
        { QStringLiteral("count"), 7 },
    };
    const auto outcome
        = postAndWait(server.address(QStringLiteral("/api/client?action=create-task")), form,
            { { QStringLiteral("X-Client"), QStringLiteral("stillcast") } });
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->error.domain.isEmpty()) << qPrintable(outcome->error.localizedDescription);
    EXPECT_EQ(
        CommUtils::dictionaryFromReplyBody(outcome->body).value(QStringLiteral("state")).toInt(),
        1);

    // An ASSERT, since the reference below needs a first request.
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_TRUE(request.head.startsWith("POST /api/client?action=create-task HTTP/1.1"));
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.header("X-Client"), "stillcast");
    const QVariantMap received = decodeForm(request.body);
    EXPECT_EQ(received.value(QStringLiteral("title")).toString(), QStringLiteral("a+b & c=d"));
    EXPECT_EQ(received.value(QStringLiteral("lang")).toString(), QStringLiteral("简体中文"));
    // The null string must still be sent as a pair with an empty value, not left out.
    EXPECT_TRUE(received.contains(QStringLiteral("empty")));
    EXPECT_EQ(received.value(QStringLiteral("count")).toString(), QStringLiteral("7"));
}

TEST(CommUtils, FormPostToASilentServerEndsWithATimeoutError)
{
    LoopbackHttpServer server { QByteArray() }; // reads the request, never answers
    LogWatch log;
    // The post's own limit of 300 ms is far below the 20 seconds that the helper waits, so the
    // answer seen here is the post's timeout and not the end of the wait.
    const auto outcome = postAndWait(
        server.address(), { { QStringLiteral("a"), 1 } }, {}, std::chrono::milliseconds(300));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error.domain, QLatin1String(CommUtils::kNetworkErrorDomain));
    EXPECT_EQ(outcome->error.code, QNetworkReply::TimeoutError);
    EXPECT_TRUE(outcome->body.isEmpty());
    EXPECT_EQ(log.linesContaining(QStringLiteral("[CommUtils::POST]")).size(), 1);
}

// Separates failures of the transport from replies that are merely useless: HTML with status 200
// is no error at this level, while status 500 is one even though its body is valid JSON.
TEST(CommUtils, FormPostReportsBrokenAndFailedReplies)
{
    const struct
    {
        const char *name;
        QByteArray reply;
        bool error;
        int statusCode; // 0: none expected
    } kCases[] = {
        { "not HTTP at all", "garbage without a status line\r\n\r\n", true, 0 },
        { "server error", LoopbackHttpServer::jsonReply(R"({"state": 1})", 500), true, 500 },
        { "not found", LoopbackHttpServer::jsonReply("missing", 404), true, 404 },
        { "truncated body",
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"st", true, 0 },
        { "body that is no JSON", LoopbackHttpServer::jsonReply("<html>hello</html>"), false, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.reply);
        const auto outcome = postAndWait(server.address(), { { QStringLiteral("a"), 1 } });
        ASSERT_TRUE(outcome);
        EXPECT_EQ(!outcome->error.domain.isEmpty(), c.error);
        // The status code is looked up in userInfo only where the reply had a failing status line;
        // a broken or truncated reply makes no claim about it.
        if (c.statusCode) {
            EXPECT_EQ(
                outcome->error.userInfo.value(QStringLiteral("statusCode")).toInt(), c.statusCode);
        }
        // Whatever came back, it decodes to no object.
        EXPECT_TRUE(CommUtils::dictionaryFromReplyBody(outcome->body).isEmpty());
    }
}

TEST(CommUtils, FormPostSendsNothingToAddressesThatAreNotWebAddresses)
{
    // Here only to be left alone: the ftp address names this server's port, so a connection
    // attempt would show up in the count at the end.
    LoopbackHttpServer server(LoopbackHttpServer::jsonReply("{}"));
    const QString port = QString::number(QUrl(server.address()).port());
    for (const QString &address : { QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/"),
             QStringLiteral("file:///tmp/x"), QString() }) {
        SCOPED_TRACE(qPrintable(address));
        // Even a refused address answers through the callback and after the call has returned,
        // which the helper checks.
        const auto outcome = postAndWait(address, {});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->error.domain.isEmpty());
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

// Each body goes through DecryptString and then JsonToDictionary. Plain JSON has to pass the first
// step in a usable form, and "hello" in base64 decodes well but is no JSON object, so the result
// is empty.
TEST(CommUtils, ReplyDecodingAcceptsJsonAndBase64JsonOnly)
{
    const QByteArray json = R"({"state": 1, "data": {"task_id": "t-1"}})";
    const struct
    {
        const char *name;
        QString body;
        bool object;
    } kCases[] = {
        { "plain", QString::fromUtf8(json), true },
        { "padded", QStringLiteral("\n  ") + QString::fromUtf8(json) + QStringLiteral("  \n"),
            true },
        { "base64", QString::fromLatin1(json.toBase64()), true },
        { "base64url",
            QString::fromLatin1(
                json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
            true },
        { "base64 of text", QString::fromLatin1(QByteArray("hello").toBase64()), false },
        { "array", QStringLiteral("[1, 2]"), false },
        { "garbage", QStringLiteral("%%% not json"), false },
        { "empty", QString(), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QVariantMap reply = CommUtils::JsonToDictionary(CommUtils::DecryptString(c.body));
        // Failure has no signal of its own: an empty map stands for whatever is not a JSON object.
        EXPECT_EQ(!reply.isEmpty(), c.object);
        if (c.object) {
            EXPECT_EQ(reply.value(QStringLiteral("data"))
                          .toMap()
                          .value(QStringLiteral("task_id"))
                          .toString(),
                QStringLiteral("t-1"));
        }
    }
}

// A stored value counts only if it is a string holding a web address with a host. Anything else,
// such as the number 42, gives the fallback instead of an error.
TEST(CommUtils, ServerAddressSettingMustBeAWebAddress)
{
    const QString key = QStringLiteral("commonUtils.server.test");
    const QString fallback = QStringLiteral("https://api.example.com/x");
    const struct
    {
        const char *name;
        QCborValue stored;
        QString expected;
    } kCases[] = {
        { "absent", QCborValue(), fallback },
        { "https", QCborValue(QStringLiteral("https://127.0.0.1:9/a")),
            QStringLiteral("https://127.0.0.1:9/a") },
        { "file", QCborValue(QStringLiteral("file:///etc/passwd")), fallback },
        { "no host", QCborValue(QStringLiteral("http:///a")), fallback },
        { "number", QCborValue(42), fallback },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // For the "absent" case this stores an undefined value rather than removing the key; the
        // outcome must be the fallback all the same.
        DefaultsStore::standard().setValue(key, c.stored);
        EXPECT_EQ(CommUtils::serverAddressForKey(key, fallback), c.expected);
    }
    DefaultsStore::standard().removeValue(key);
}

TEST(CommUtils, SystemEventsGoToTheHandlerAndUnknownOnesAreRefused)
{
    QStringList sent;
    // The handler refers to a local list, so it is taken out again at the end of the test.
    CommUtils::setSystemEventHandler([&sent](const QString &eventId) {
        sent << eventId;
        return true;
    });
    EXPECT_TRUE(CommUtils::SendAppleEventToSystemProcess(QStringLiteral("slep")));
    EXPECT_TRUE(CommUtils::SendAppleEventToSystemProcess(QStringLiteral("shut")));
    EXPECT_FALSE(CommUtils::SendAppleEventToSystemProcess(QStringLiteral("rstr")));
    // The refused "rstr" is missing from the list: an unknown event is turned down before the
    // handler sees it, even though this handler returns true for whatever it gets.
    EXPECT_EQ(sent, (QStringList { QStringLiteral("slep"), QStringLiteral("shut") }));
    CommUtils::setSystemEventHandler(nullptr);
}

TEST(CommLog, EntriesReachTheSystemLogAndTheFileAsOneLineEach)
{
    // Starts from no file, because the whole content is compared with the lines of this test
    // below.
    QFile::remove(CommLog::logFilePath());
    LogWatch log;
    CommLog::I(QStringLiteral("first"));
    CommLog::E(QStringLiteral("two\nlines"));
    CommLog::Ex(QStringLiteral("third"));
    // An ASSERT, as the next lines index the list up to 2.
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_TRUE(log.lines()[0].endsWith(QStringLiteral("[I] first")));
    // The line break has become a backslash and an "n", which keeps an entry on one line and stops
    // its text from looking like a second entry.
    EXPECT_TRUE(log.lines()[1].endsWith(QStringLiteral("[E] two\\nlines")));
    EXPECT_TRUE(log.lines()[2].endsWith(QStringLiteral("[Ex] third")));

    EXPECT_TRUE(CommLog::logFilePath().startsWith(
        qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Stillcast/")));
    QFile file(CommLog::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList fileLines
        = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Equal lists mean the same lines in the same order in both places, prefix included.
    EXPECT_EQ(fileLines, log.lines());
    // Neither the group nor others may read the file; the mask leaves the owner's bits out of the
    // check.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// With about 130 bytes a line, 4000 bytes hold some 30 lines, so 100 entries fill the file more
// than once. The file set aside must therefore be replaced on the way.
TEST(CommLog, AFullFileIsMovedAsideInsteadOfGrowing)
{
    QFile::remove(CommLog::logFilePath());
    // A file left from an earlier run would let the existence check below pass without any move.
    QFile::remove(CommLog::logFilePath() + QStringLiteral(".1"));
    constexpr qint64 kLimit = 4000;
    CommLog::setFileSizeLimitForTesting(kLimit);
    const QString entry(100, QLatin1Char('x'));
    for (int i = 0; i < 100; ++i) // about 13 kB
        CommLog::I(entry);
    // The small limit must not outlive this test, so it goes before the checks.
    CommLog::setFileSizeLimitForTesting(0);
    EXPECT_TRUE(QFileInfo::exists(CommLog::logFilePath() + QStringLiteral(".1")));
    EXPECT_LE(QFileInfo(CommLog::logFilePath()).size(), kLimit);
    EXPECT_LE(QFileInfo(CommLog::logFilePath() + QStringLiteral(".1")).size(), kLimit);
    // The other checks would also hold for a file moved after its first line; this one shows that
    // it was well filled, above 2000 bytes, when it was moved.
    EXPECT_GT(QFileInfo(CommLog::logFilePath() + QStringLiteral(".1")).size(), kLimit / 2);
}
