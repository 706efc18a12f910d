// The real stillcast executable and its real helper, held to 1,024 descriptors as most desktops
// hold them, on an X server of the test's own: connections held against every listener of the
// two programs leave the hot-key recording and the link working, and version replies without a
// valid version code leave the installed helper and the application as they were.
#include "platform/LocalLink.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/HeldConnections.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;

constexpr rlim_t kDescriptorLimit = 1024;
// More than the limit: without a cap the listener alone would use up every descriptor.
constexpr int kHeldConnections = 1100;

const QString kVersionCodeKey = QStringLiteral("service.common.intVersionCode");

QCborMap versionReply(const QCborValue &info)
{
    QCborMap message;
    message.insert(LocalLink::kMessageTypeKey, 1);
    if (!info.isUndefined())
        message.insert(LocalLink::kAppendInfoKey, info);
    return message;
}

QCborMap versionInfo(const QCborValue &code)
{
    QCborMap info;
    info.insert(kVersionCodeKey, code);
    info.insert(QStringLiteral("service.common.versionString"), QStringLiteral("1.1.3"));
    return info;
}

ino_t inodeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class StillcastAppLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString base = m_folder.path();
        makeAppFolders(base);
        m_data = base + QStringLiteral("/data");
        m_outputFolder = base + QStringLiteral("/out");
        m_errorLog = base + QStringLiteral("/stderr.log");
        const QString run = base + QStringLiteral("/run");
        m_appLink = run + QStringLiteral("/Brightlane/") + LocalLink::helperGetName();
        m_helperLink = run + QStringLiteral("/Brightlane/") + LocalLink::helperPostName();
        m_instanceLink = run + QStringLiteral("/Stillcast/activate");

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(m_server.start(QStringLiteral("1280x720x24"), options));
        m_env = appEnvironment(base, m_server.display());
        ASSERT_TRUE(storeReturningUser(base, m_outputFolder));
        // three listeners of 1,100 each, held by this process
        ASSERT_TRUE(TestSupport::allowOwnDescriptors(4 * kHeldConnections));
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
        for (const pid_t pid : processesRunning(helperPath()))
            ::kill(pid, SIGTERM);
        if (HasFailure())
            std::cerr << "stillcast wrote:\n" << errorLog().toStdString() << '\n';
    }

    QString helperPath() const { return installedHelperPath(m_data); }

    // The application held to the descriptor limit (its helper inherits it), its window shown,
    // its helper running and both listening.
    void launch()
    {
        m_app.setProcessEnvironment(m_env);
        m_app.setStandardOutputFile(QProcess::nullDevice());
        m_app.setStandardErrorFile(m_errorLog);
        m_app.setChildProcessModifier([] {
            const struct rlimit limit
            {
                kDescriptorLimit, kDescriptorLimit
            };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        m_app.start(QStringLiteral(STILLCAST_PATH), {});
        ASSERT_TRUE(m_app.waitForStarted(10000)) << m_app.errorString().toStdString();
        m_pid = m_app.processId();
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return (m_window = m_display->mainWindowOf(m_pid)).has_value(); }, 60s))
            << "no main window";
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return helperPid() != 0; }, 30s))
            << "the helper does not run from " << helperPath().toStdString();
        for (const QString &link : { m_appLink, m_helperLink, m_instanceLink }) {
            ASSERT_TRUE(TestSupport::pumpUntil([&] { return LocalLink::isListening(link); }, 30s))
                << "nobody listens on " << link.toStdString();
        }
    }

    qint64 helperPid() const
    {
        const std::vector<pid_t> running = processesRunning(helperPath());
        return running.size() == 1 ? running.front() : 0;
    }

    QString errorLog() const { return fileText(m_errorLog); }

    int linesWith(const QString &text) const
    {
        return AppProcessSupport::linesWith(errorLog(), text);
    }

    QTemporaryDir m_folder { TestSupport::processFolder() + QStringLiteral("/link-XXXXXX") };
    // declared before the processes: it outlives them
    TestSupport::PrivateXServer m_server;
    QString m_data, m_outputFolder, m_errorLog, m_appLink, m_helperLink, m_instanceLink;
    QProcessEnvironment m_env;
    QProcess m_app;
    qint64 m_pid = 0;
    std::optional<AppDisplay> m_display;
    std::optional<xcb_window_t> m_window;
};

} // namespace

TEST_F(StillcastAppLink, HeldConnectionsLeaveTheHotKeyRecordingAndTheLinkWorking)
{
    m_display.emplace(m_server.display());
    ASSERT_TRUE(m_display->isOpen());
    FakeKeyboard::Keyboard keyboard(m_server.display());
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
    ASSERT_NO_FATAL_FAILURE(launch());
    const qint64 helper = helperPid();
    const int appDescriptors = TestSupport::openDescriptorCount(m_pid);
    const int helperDescriptors = TestSupport::openDescriptorCount(helper);

    // every listener keeps accepting: each new peer closes an old one
    TestSupport::HeldConnections held;
    for (const QString &link : { m_appLink, m_instanceLink, m_helperLink }) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_EQ(held.open(link, kHeldConnections), kHeldConnections);
    }
    ASSERT_EQ(m_app.state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(helper), 0), 0) << "the helper is gone";
    // what the flood costs is bounded by the cap, far below the limit
    const int slack = 64;
    EXPECT_LE(TestSupport::openDescriptorCount(m_pid),
        appDescriptors + 2 * LocalLink::Server::kMaxConnections + slack);
    EXPECT_LE(TestSupport::openDescriptorCount(helper),
        helperDescriptors + LocalLink::Server::kMaxConnections + slack);

    // Super+R records meanwhile: the screen, the sound server, the file
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, *m_display, m_pid))
        << "Super+R did not start a recording";
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QStringList files
                = QDir(m_outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
            return !files.isEmpty()
                && QFileInfo(m_outputFolder + QLatin1Char('/') + files.first()).size() > 50 * 1024;
        },
        60s))
        << "no recording grows in " << m_outputFolder.toStdString();
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (m_window = m_display->mainWindowOf(m_pid)).has_value(); }, 60s))
        << "the main window did not come back after the stop";
    DecodedMedia media;
    ASSERT_TRUE(waitForDecodedRecording(m_outputFolder, media)) << "the recording does not decode";
    EXPECT_FALSE(media.frames.empty());

    // let go, every listener answers a real message again
    held.closeAll();
    ASSERT_EQ(m_app.state(), QProcess::Running);
    EXPECT_EQ(LocalLink::send(m_appLink, versionReply(versionInfo(113))),
        LocalLink::SendResult::Delivered);
    QCborMap listRequest;
    listRequest.insert(LocalLink::kMessageTypeKey, 106);
    EXPECT_EQ(LocalLink::send(m_helperLink, listRequest), LocalLink::SendResult::Delivered);
    QCborMap comeForward;
    comeForward.insert(LocalLink::kMessageTypeKey, 1);
    EXPECT_EQ(LocalLink::send(m_instanceLink, comeForward), LocalLink::SendResult::Delivered);
    EXPECT_EQ(helperPid(), helper);

    m_display->closeWindow(*m_window);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return m_app.state() == QProcess::NotRunning; }, 60s))
        << "the application did not quit";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    for (const char *alarming : { "Segmentation", "Aborted", "terminate called", "GLib-ERROR" })
        EXPECT_EQ(linesWith(QLatin1String(alarming)), 0) << alarming;
}

TEST_F(StillcastAppLink, VersionRepliesWithoutAValidCodeChangeNothing)
{
    m_display.emplace(m_server.display());
    ASSERT_TRUE(m_display->isOpen());
    ASSERT_NO_FATAL_FAILURE(launch());
    const qint64 helper = helperPid();
    const ino_t installed = inodeOf(helperPath());
    ASSERT_NE(installed, ino_t(0));
    // held open, so that its number cannot pass to the file that replaces it once it is removed
    QFile heldOpen(helperPath());
    ASSERT_TRUE(heldOpen.open(QIODevice::ReadOnly));
    const QString dropped = QStringLiteral("without a valid version code was dropped");
    const QString replacing = QStringLiteral("the helper is replaced");
    // the application's own version query at start-up has been answered by now
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return linesWith(QStringLiteral("the helper's version: 1.1.3")) > 0; }, 30s));

    const struct
    {
        const char *name;
        QCborMap message;
    } kCases[] = {
        { "no appended information", versionReply(QCborValue(QCborValue::Undefined)) },
        { "information that is not a map", versionReply(QCborValue(113)) },
        { "no code",
            versionReply(QCborMap {
                { QStringLiteral("service.common.versionString"), QStringLiteral("1.1.3") } }) },
        { "a text", versionReply(versionInfo(QStringLiteral("113"))) },
        { "negative", versionReply(versionInfo(-113)) },
        { "zero", versionReply(versionInfo(0)) },
        { "a double", versionReply(versionInfo(112.0)) },
        { "a map", versionReply(versionInfo(QCborMap { { QStringLiteral("code"), 112 } })) },
        { "a boolean", versionReply(versionInfo(true)) },
        { "null", versionReply(versionInfo(QCborValue(QCborValue::Null))) },
        { "beyond 32 bits", versionReply(versionInfo(qint64(1) << 40)) },
    };
    int droppedSoFar = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // refused, and said so before the answer: had it been taken for an old helper, the
        // replacement would have been said by then too
        EXPECT_EQ(LocalLink::send(m_appLink, c.message), LocalLink::SendResult::Refused);
        EXPECT_EQ(linesWith(dropped), ++droppedSoFar);
        EXPECT_EQ(linesWith(replacing), 0);
    }
    // the helper is the one installed and started at launch, the application runs
    EXPECT_EQ(m_app.state(), QProcess::Running);
    EXPECT_EQ(helperPid(), helper);
    EXPECT_EQ(inodeOf(helperPath()), installed);

    // the current code is taken and changes nothing; an older one does replace the helper
    EXPECT_EQ(LocalLink::send(m_appLink, versionReply(versionInfo(113))),
        LocalLink::SendResult::Delivered);
    EXPECT_EQ(linesWith(replacing), 0);
    EXPECT_EQ(LocalLink::send(m_appLink, versionReply(versionInfo(112))),
        LocalLink::SendResult::Delivered);
    EXPECT_EQ(linesWith(replacing), 1);
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return linesWith(QStringLiteral("updated to version 113")) == 1; }, 30s));
    EXPECT_TRUE(
        TestSupport::pumpUntil([&] { return helperPid() != 0 && helperPid() != helper; }, 30s));
    EXPECT_NE(inodeOf(helperPath()), installed);
    EXPECT_EQ(m_app.state(), QProcess::Running);
}
