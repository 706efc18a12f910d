// The real stillcast executable on an X server of the test's own with the real sound server,
// recording again and again with its hot key: threads and memory come back to their level,
// and stored values out of range or of the wrong kind still give a run at sane rates.
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;

// What the session logs when its recorder has begun writing the file.
const QString kWritingLine = QStringLiteral("成功开启录制");
// What the manager logs each time it lets finished sessions go.
const QRegularExpression kReleasedLine(
    QStringLiteral("Finished recording sessions let go: (\\d+)"));

struct ProcessLevel
{
    qint64 threads = -1;
    qint64 rssKilobytes = -1;
};

// Threads and resident memory of a process, from /proc/<pid>/status.
ProcessLevel levelOf(qint64 pid)
{
    ProcessLevel level;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return level;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "Threads:")
            level.threads = words[1].toLongLong();
        else if (words[0] == "VmRSS:")
            level.rssKilobytes = words[1].toLongLong();
    }
    return level;
}

std::ostream &operator<<(std::ostream &out, const ProcessLevel &level)
{
    return out << level.threads << " threads, " << level.rssKilobytes << " kB resident";
}

class StillcastAppRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(m_server.start(QStringLiteral("1280x720x24"), options));
        m_display.emplace(m_server.display());
        ASSERT_TRUE(m_display->isOpen());
        m_keyboard.emplace(m_server.display());
        ASSERT_TRUE(m_keyboard->failure().empty()) << m_keyboard->failure();
    }

    void TearDown() override
    {
        quit();
        if (HasFailure())
            std::cerr << "stillcast wrote:\n" << errorLog().right(20000).toStdString() << '\n';
    }

    // Folders of a returning user with the stored values, the application started on them, its
    // window shown.
    void launch(const std::vector<std::pair<QString, QCborValue>> &stored = {})
    {
        m_folder.emplace(TestSupport::processFolder() + QStringLiteral("/runs-XXXXXX"));
        ASSERT_TRUE(m_folder->isValid());
        const QString base = m_folder->path();
        makeAppFolders(base);
        m_data = base + QStringLiteral("/data");
        m_outputFolder = base + QStringLiteral("/out");
        m_errorLog = base + QStringLiteral("/stderr.log");
        ASSERT_TRUE(storeReturningUser(base, m_outputFolder));
        {
            DefaultsStore store(base + QStringLiteral("/config/Stillcast/defaults.cbor"),
                base + QStringLiteral("/lock/defaults.lock"));
            // no countdown: each run starts at once
            store.setValue(AppSettingsKeys::kShowCountDownEnable, false);
            for (const auto &[key, value] : stored)
                store.setValue(key, value);
            ASSERT_TRUE(store.synchronize());
        }

        m_app.setProcessEnvironment(appEnvironment(base, m_server.display()));
        m_app.setStandardOutputFile(QProcess::nullDevice());
        m_app.setStandardErrorFile(m_errorLog);
        m_app.start(QStringLiteral(STILLCAST_PATH), {});
        ASSERT_TRUE(m_app.waitForStarted(10000)) << m_app.errorString().toStdString();
        m_pid = m_app.processId();
        ASSERT_TRUE(
            TestSupport::pumpUntil([&] { return m_display->mainWindowOf(m_pid).has_value(); }, 60s))
            << "no main window";
    }

    void quit()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
        for (const pid_t pid : processesRunning(installedHelperPath(m_data)))
            ::kill(pid, SIGTERM);
    }

    // One run: Super+R starts it, its file grows past the size (the header and a first
    // fragment), Super+R stops it, the window comes back and the file is finished. The decoded
    // file, in media.
    void recordOnce(DecodedMedia &media, qint64 minimumBytes = 8 * 1024)
    {
        const QSet<QString> before = recordings();
        const int writing = linesWith(kWritingLine);
        ASSERT_TRUE(startRecordingWithHotKey(*m_keyboard, *m_display, m_pid))
            << "Super+R did not start a recording";
        QString recording;
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                for (const QString &name : recordings() - before)
                    recording = m_outputFolder + QLatin1Char('/') + name;
                return !recording.isEmpty() && linesWith(kWritingLine) > writing
                    && QFileInfo(recording).size() > minimumBytes;
            },
            60s))
            << "no recording is written in " << m_outputFolder.toStdString();
        m_keyboard->chord({ XK_Super_L, XK_r });
        ASSERT_TRUE(
            TestSupport::pumpUntil([&] { return m_display->mainWindowOf(m_pid).has_value(); }, 60s))
            << "the main window did not come back after the stop";
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                media = decodeMedia(recording);
                return media.finished && media.hasVideo && !media.frames.empty();
            },
            60s))
            << recording.toStdString() << " is not finished";
    }

    QSet<QString> recordings() const
    {
        const QStringList files
            = QDir(m_outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
        return QSet<QString>(files.begin(), files.end());
    }

    QString errorLog() const { return fileText(m_errorLog); }

    int linesWith(const QString &text) const { return errorLog().count(text); }

    // Sessions the application has let go so far.
    int releasedSessions() const
    {
        int released = 0;
        auto it = kReleasedLine.globalMatch(errorLog());
        while (it.hasNext())
            released += it.next().captured(1).toInt();
        return released;
    }

    // declared first: it outlives the processes on it
    TestSupport::PrivateXServer m_server;
    std::optional<AppDisplay> m_display;
    std::optional<FakeKeyboard::Keyboard> m_keyboard;
    std::optional<QTemporaryDir> m_folder;
    QString m_data, m_outputFolder, m_errorLog;
    QProcess m_app;
    qint64 m_pid = 0;
};

} // namespace

TEST_F(StillcastAppRuns, TwentyRunsLeaveThreadsAndMemoryAtTheLevelOfTheFirst)
{
    constexpr int kRuns = 20;
    ASSERT_NO_FATAL_FAILURE(launch());
    ProcessLevel first;
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE(run);
        DecodedMedia media;
        ASSERT_NO_FATAL_FAILURE(recordOnce(media));
        // the run's session goes once its file is finished
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return releasedSessions() >= run; }, 30s))
            << "the session of run " << run << " was not let go";
        EXPECT_EQ(releasedSessions(), run);
        if (run == 1) {
            first = levelOf(m_pid);
            ASSERT_GT(first.threads, 0);
        }
    }
    EXPECT_EQ(recordings().size(), kRuns);

    // Each run kept two threads for good before: 20 runs ended at 57. Threads of the global
    // pool that served the last run end after 30 s idle. Memory climbed 5 to 10 MB a run in
    // pages the allocator kept; what a run frees is handed back now. Both bounds are 10 % above
    // the level after the first run.
    const auto withinBounds = [&](const ProcessLevel &level) {
        return level.threads > 0 && level.threads <= first.threads + first.threads / 10
            && level.rssKilobytes <= first.rssKilobytes + first.rssKilobytes / 10;
    };
    ProcessLevel last;
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] {
            last = levelOf(m_pid);
            return withinBounds(last);
        },
        60s))
        << "after the first run: " << first << "; after " << kRuns << ": " << last;
    std::cout << "after the first run: " << first << "; after " << kRuns << ": " << last
              << std::endl;
}

TEST_F(StillcastAppRuns, StoredValuesOutOfRangeOrOfTheWrongKindStillGiveASaneRun)
{
    // Each row: values put straight into the defaults file before the start, as a damaged or
    // hand-edited file may hold them. Super+R must still record, at no more than 30 fps.
    const struct
    {
        const char *name;
        std::vector<std::pair<QString, QCborValue>> stored;
    } kCases[] = {
        // was taken: 276 fps at 189 % CPU
        { "frame rate 100,000",
            { { AppSettingsKeys::kRecordVideoFrameRateString, QStringLiteral("100000") } } },
        { "frame rate as a number", { { AppSettingsKeys::kRecordVideoFrameRateString, 100000 } } },
        // overflowed 32 bits as bit/s: every start failed
        { "bit rate 3,000,000 kbit/s",
            { { AppSettingsKeys::kRecordVideoBitRateString, QStringLiteral("3000000") } } },
        // was read as the text "42": Super+R was unbound
        { "start hot key as a number", { { AppSettingsKeys::kHotkeyStartOrStopRecord, 42 } } },
        { "start hot key as a map",
            { { AppSettingsKeys::kHotkeyStartOrStopRecord,
                QCborMap { { QStringLiteral("key"), QStringLiteral("r") } } } } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(launch(c.stored));
        // long enough for its frame rate to show
        DecodedMedia media;
        ASSERT_NO_FATAL_FAILURE(recordOnce(media, 50 * 1024));
        ASSERT_GT(media.videoDurationSeconds, 0);
        const double framesPerSecond = double(media.frames.size()) / media.videoDurationSeconds;
        EXPECT_LE(framesPerSecond, 31.5)
            << media.frames.size() << " frames in " << media.videoDurationSeconds << " s";
        EXPECT_EQ(media.decodeErrors, 0);
        quit();
    }
}
