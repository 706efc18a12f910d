/*
 * Plays generated sound files through QZAVAudioPlayer and judges the result by the player's own
 * answers and, in two tests, by what a recorder on the sink's monitor heard. The playing tests
 * make a file of known pitch and length, set a FinishReceiver as delegate and pump the main queue
 * until a report or a playing time shows up. The recorder starts before the player, so the first
 * samples are caught. After a report the tests pump for a quiet period more, to catch a second
 * one. The last test checks that files without usable sound give no player.
 */
#include "capture/QZAVAudioPlayer.h"
#include "platform/DispatchQueue.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace SoundFeedTest;

namespace {

// Makes a sound file with the ffmpeg program from an aevalsrc expression; empty on failure.
QString makeSoundFile(
    const QString &name, const QString &expression, double seconds, const QStringList &codec)
{
    const QString path = TestSupport::processFolder() + QLatin1Char('/') + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds) }
            + codec + QStringList { path });
    // Allows 60 s. A program that cannot be started also ends here, since waitForFinished then
    // returns false.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        // ADD_FAILURE marks the test as failed but does not leave the function, so the empty path
        // is what tells the caller to stop.
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << ffmpeg.readAllStandardError().toStdString();
        return QString();
    }
    return path;
}

// One channel of an aevalsrc expression: tone(440, 0.5f) gives "0.5*sin(2*PI*440*t)". Two of these
// joined by '|' make a stereo file.
QString tone(double hz, float amplitude)
{
    return QStringLiteral("%1*sin(2*PI*%2*t)").arg(amplitude).arg(hz);
}

const QStringList kM4A { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
    QStringLiteral("128k") };
const QStringList kWav { QStringLiteral("-c:a"), QStringLiteral("pcm_s16le") };

// Collects the finish reports. The mutex lets a report come from whatever thread the player uses,
// so that a wrong thread shows up as a failed check and not as a data race.
class FinishReceiver : public QZAVAudioPlayerDelegate
{
public:
    struct Report
    {
        // Serves only to compare identity with the player under test; it is not followed.
        QZAVAudioPlayer *player;
        bool success;
        bool onMainThread;
    };

    void AVAudioPlayerDidFinishPlaying_successfully(QZAVAudioPlayer *player, bool success) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread has to be looked up here, inside the callback; by the time a test reads the
        // report this can no longer be told.
        m_reports.push_back({ player, success, DispatchQueue::isMainThread() });
    }
    // Returns a copy, so a test can look through the reports without holding the lock while more
    // arrive.
    std::vector<Report> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// Runs the main queue for a while, so that reports due in that time arrive.
void pumpFor(std::chrono::milliseconds period)
{
    // The condition is never true, so the full period passes.
    TestSupport::pumpUntil([] { return false; }, period);
}

} // namespace

TEST(QZAVAudioPlayer, PlaysTheFileIntoTheSinkAndReportsItsFinishOnce)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    // Both files are made while this table is built, before the first row runs. A file that failed
    // to build therefore shows only as an empty path, checked per row.
    const struct
    {
        const char *name;
        QString file;
        double seconds;
        double hz;
        float amplitude;
    } kCases[] = {
        { "AAC in M4A, mono", makeSoundFile(QStringLiteral("tone.m4a"), tone(440, 0.5f), 1.0, kM4A),
            1.0, 440, 0.5f },
        { "16-bit WAV, stereo",
            makeSoundFile(QStringLiteral("tone.wav"),
                tone(660, 0.4f) + QLatin1Char('|') + tone(660, 0.4f), 0.6, kWav),
            0.6, 660, 0.4f },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.file.isEmpty());
        const std::shared_ptr<QZAVAudioPlayer> player = QZAVAudioPlayer::initWithFilePath(row.file);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->filePath(), row.file);
        // An AAC frame holds 1024 samples, about 21 ms at 48 kHz, so 30 ms leaves room for a
        // length rounded up to a whole frame.
        EXPECT_NEAR(player->totalTime(), row.seconds, 0.03);
        EXPECT_EQ(player->currentPlayTime(), 0.0);
        EXPECT_FALSE(player->isPlaying());
        auto receiver = std::make_shared<FinishReceiver>();
        player->setDelegate(receiver);

        SourceRecorder monitor(server.sinkMonitor());
        std::string error;
        ASSERT_TRUE(monitor.start(&error)) << error;
        player->play();
        EXPECT_TRUE(player->isPlaying());
        // The wait has to pump the main queue: the report is expected on the main thread, which is
        // this one, and a plain sleep would keep it from being delivered.
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return !receiver->reports().empty(); }, kTimeout))
            << "no report of the end";
        // what is heard has reached the monitor by now; a second report would come meanwhile
        pumpFor(kQuietPeriod);
        monitor.stop();

        const std::vector<FinishReceiver::Report> reports = receiver->reports();
        // ASSERT, not EXPECT, because front() below needs a report to be there.
        ASSERT_EQ(reports.size(), 1u) << "the end was reported more than once";
        EXPECT_TRUE(reports.front().success);
        EXPECT_EQ(reports.front().player, player.get());
        EXPECT_TRUE(reports.front().onMainThread);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->currentPlayTime(), 0.0) << "the end rewinds";

        // The whole tone, once, at its pitch.
        const std::vector<float> loud = loudPart(monitor.firstChannel(), 48000, row.amplitude);
        // One channel at 48000 samples a second: 28800 loud samples are the 0.6 s of the WAV row.
        const double heardSeconds = double(loud.size()) / 48000;
        // 10 ms blocks at either end may be left out; a sound cut short misses far more.
        EXPECT_NEAR(heardSeconds, row.seconds, 0.05);
        const double hz = toneFrequency(loud, 48000);
        // Two percent is 8.8 Hz for the 440 Hz tone and 13.2 Hz for the 660 Hz one.
        EXPECT_NEAR(hz, row.hz, row.hz * 0.02) << "the monitor heard " << hz << " Hz";
    }
}

// Seeks to 5 s in a 6 s file. The seek alone must neither start playback nor let sound out; a
// later play() must give just the remaining second and one report.
TEST(QZAVAudioPlayer, PlayAtTimeSeeksAndStaysPausedUntilPlay)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    const QString file = makeSoundFile(QStringLiteral("long.m4a"), tone(440, 0.5f), 6.0, kM4A);
    ASSERT_FALSE(file.isEmpty());
    const std::shared_ptr<QZAVAudioPlayer> player = QZAVAudioPlayer::initWithFilePath(file);
    ASSERT_TRUE(player);
    auto receiver = std::make_shared<FinishReceiver>();
    player->setDelegate(receiver);
    SourceRecorder monitor(server.sinkMonitor());
    std::string error;
    ASSERT_TRUE(monitor.start(&error)) << error;

    player->playAtTime(5.0);
    EXPECT_EQ(player->currentPlayTime(), 5.0);
    pumpFor(kQuietPeriod);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentPlayTime(), 5.0) << "a seek started playback";
    // The monitor has been running since before the seek, so an empty loud part means silence
    // during the whole quiet period.
    EXPECT_TRUE(loudPart(monitor.firstChannel(), 48000, 0.5f).empty());

    player->play();
    // At least 5.0, not equal to it: playback may already have moved on when the time is read.
    EXPECT_GE(player->currentPlayTime(), 5.0);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !receiver->reports().empty(); }, kTimeout));
    pumpFor(kQuietPeriod);
    monitor.stop();
    ASSERT_EQ(receiver->reports().size(), 1u);
    EXPECT_TRUE(receiver->reports().front().success);
    // The last second only.
    const std::vector<float> loud = loudPart(monitor.firstChannel(), 48000, 0.5f);
    const double heardSeconds = double(loud.size()) / 48000;
    // 6.0 s of file less the 5.0 s skipped. A player that ignored the seek would be heard for
    // about 6 s.
    EXPECT_NEAR(heardSeconds, 1.0, 0.05);
    EXPECT_NEAR(toneFrequency(loud, 48000), 440, 440 * 0.02);
}

// Takes one player through pause, resume, stop, a seek close to the end and a natural finish. The
// receiver is shared by all steps, so its count also proves that the earlier ones reported
// nothing.
TEST(QZAVAudioPlayer, PauseAndStopKeepTheTimeAndReportNothing)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    const QString file = makeSoundFile(QStringLiteral("pause.wav"), tone(440, 0.5f), 3.0, kWav);
    ASSERT_FALSE(file.isEmpty());
    const std::shared_ptr<QZAVAudioPlayer> player = QZAVAudioPlayer::initWithFilePath(file);
    ASSERT_TRUE(player);
    auto receiver = std::make_shared<FinishReceiver>();
    player->setDelegate(receiver);

    player->play();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return player->currentPlayTime() > 0.3; }, kTimeout))
        << "the time does not move while playing";
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const double paused = player->currentPlayTime();
    EXPECT_GT(paused, 0.3);
    // Keeps the next step clear of the end: from below 2.5 s, the further 0.2 s waited for below
    // ends before 2.7 s of a 3 s file.
    EXPECT_LT(paused, 2.5);
    pumpFor(kQuietPeriod);
    // Exact equality is meant: a paused clock must not creep at all.
    EXPECT_EQ(player->currentPlayTime(), paused);

    player->play(); // goes on from there, not from the start
    EXPECT_GE(player->currentPlayTime(), paused);
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return player->currentPlayTime() > paused + 0.2; }, kTimeout));
    player->stop();
    const double stopped = player->currentPlayTime();
    EXPECT_GT(stopped, paused);
    pumpFor(kQuietPeriod);
    EXPECT_EQ(player->currentPlayTime(), stopped);
    EXPECT_TRUE(receiver->reports().empty()) << "a pause or a stop reported an end";

    // Near the end, played out: one report.
    player->playAtTime(player->totalTime() - 0.2);
    player->play();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !receiver->reports().empty(); }, kTimeout));
    pumpFor(kQuietPeriod);
    // Counted from the start of the test, so the one report is the one from playing out.
    ASSERT_EQ(receiver->reports().size(), 1u);
    EXPECT_TRUE(receiver->reports().front().success);

    // A player dropped while it plays goes quietly.
    player->play();
    // The finish rewound the player, so this play() starts at zero. Waiting for 0.1 s makes sure
    // it is really under way when the locals are destroyed at the end of the test; they go in
    // reverse order, the test's hold on the receiver before its hold on the player.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return player->currentPlayTime() > 0.1; }, kTimeout));
}

TEST(QZAVAudioPlayer, MissingOrNonMediaFilesFailCleanly)
{
    const QString folder = TestSupport::processFolder();
    // Returns the path even when writing failed; the failure is recorded, and the rows still run.
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    };
    // A fixed pattern, not random bytes, so each run sees the same file: the values start 0, 138,
    // 25 and stay within 0 to 250.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    // A picture: a real media file with no sound in it.
    QProcess ffmpeg;
    const QString picture = folder + QStringLiteral("/picture.png");
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=16x16"),
            QStringLiteral("-frames:v"), QStringLiteral("1"), picture });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    QDir(folder).mkdir(QStringLiteral("folder.m4a"));

    // The WAV row gives its length, 44, explicitly because the literal has zero bytes inside, at
    // which a plain C string would end.
    const struct
    {
        const char *name;
        QString path;
    } kCases[] = {
        { "no path", QString() },
        { "no file there", folder + QStringLiteral("/missing.m4a") },
        { "a folder", folder + QStringLiteral("/folder.m4a") },
        { "an empty file", write(QStringLiteral("empty.m4a"), QByteArray()) },
        { "text", write(QStringLiteral("notes.txt"), "not a sound, just words\n") },
        { "noise named like a sound", write(QStringLiteral("noise.m4a"), noise) },
        { "a WAV header without samples",
            write(QStringLiteral("header.wav"),
                QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0"
                           "\x02\0\x10\0data\0\0\0\0",
                    44)) },
        { "a picture", picture },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        // Set up before the call, so that a line logged during it is seen.
        LogWatcher log;
        EXPECT_EQ(QZAVAudioPlayer::initWithFilePath(row.path), nullptr);
        if (!row.path.isEmpty()) {
            // A wait of zero: the line has to be logged by the time initWithFilePath returns. The
            // row without a path is only checked for the null result.
            EXPECT_TRUE(log.waitForLineContaining(
                QStringLiteral("[QZAVAudioPlayer::initWithFilePath] ") + row.path,
                std::chrono::milliseconds(0)));
        }
    }
}
