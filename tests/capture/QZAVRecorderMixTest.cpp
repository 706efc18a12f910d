/*
 * Mixes microphone side files into recordings made by ffmpeg and checks the file that takes the
 * recording's place. Each sound is a pure tone of its own frequency, so measuring the tones in
 * short windows tells which source is heard at what time. Picture packets are listed before and
 * after to show that the video was copied and not encoded again. The callbacks of a mix are
 * gathered in a MixReport, read once the call has returned. Further tests feed in bad files, after
 * which the folder must be unchanged, and check the rule that compares lengths.
 */
#include "capture/QZAVRecorderMix.h"
#include "capture/QZAVRecorder.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/ToneAnalysis.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// ffmpeg's sine source plays at an eighth of full scale.
constexpr double kToneAmplitude = 0.125;
// A tone counts as there above half its amplitude and as absent below a sixth of it: AAC
// keeps a pure tone within a few percent, and a tone's leakage into another band stays far
// below that.
constexpr double kPresent = kToneAmplitude / 2;
// With a tone of 0.125 the limits are 0.0625 and about 0.021. An amplitude between them satisfies
// neither check, so a half-faded tone fails both ways.
constexpr double kAbsent = kToneAmplitude / 6;

constexpr double kRecordingSeconds = 4;

// Quotes a path for the shell, which would otherwise take the brackets in "Demo(1).m4a" as syntax.
// The path itself must not contain a single quote.
QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// Goes through the shell, so callers quote what needs it. -nostdin keeps ffmpeg from reading the
// test's own input. A shell that cannot run the program gives a nonzero status and so false.
bool ffmpeg(const QString &arguments)
{
    const QString command = QStringLiteral("ffmpeg -nostdin -v error -y ") + arguments;
    return std::system(command.toLocal8Bit().constData()) == 0;
}

// A recording as the screen or sound recorder leaves it: optional picture, optional tone.
bool makeRecording(const QString &path, double seconds, bool video, double toneHz,
    const QString &extra = QString())
{
    QString inputs, maps;
    if (video) {
        inputs
            += QStringLiteral("-f lavfi -i testsrc=size=320x240:rate=30:duration=%1 ").arg(seconds);
        maps += QStringLiteral("-map 0:v -c:v libx264 -pix_fmt yuv420p ");
    }
    // A frequency of 0 asks for a recording without sound.
    if (toneHz > 0) {
        inputs += QStringLiteral("-f lavfi -i sine=frequency=%1:sample_rate=48000:duration=%2 ")
                      .arg(toneHz)
                      .arg(seconds);
        // ffmpeg numbers its inputs in the order given: the tone is input 1 behind a picture and
        // input 0 when alone. The sine source is mono, hence -ac 2.
        maps += QStringLiteral("-map %1:a -ac 2 -c:a aac ").arg(video ? 1 : 0);
    }
    // ffmpeg applies options to the file that follows them, so extra has to stand between the maps
    // and the output path.
    return ffmpeg(inputs + maps + extra + QLatin1Char(' ') + quoted(path));
}

struct TonePart
{
    double hz;
    double seconds;
};

// A microphone side file: 44.1 kHz stereo AAC, tones one after the other.
bool makeSideFile(
    const QString &path, const std::vector<TonePart> &parts, const QString &extra = QString())
{
    // Each part becomes an input of its own, and the filter joins them in order. Two parts give
    // "[0][1]concat=n=2:v=0:a=1,aformat=channel_layouts=stereo".
    QString inputs, chain;
    for (size_t i = 0; i < parts.size(); ++i) {
        inputs += QStringLiteral("-f lavfi -i sine=frequency=%1:sample_rate=44100:duration=%2 ")
                      .arg(parts[i].hz)
                      .arg(parts[i].seconds);
        chain += QStringLiteral("[%1]").arg(i);
    }
    chain += QStringLiteral("concat=n=%1:v=0:a=1,aformat=channel_layouts=stereo").arg(parts.size());
    return ffmpeg(inputs + QStringLiteral("-filter_complex \"%1\" -c:a aac ").arg(chain) + extra
        + QLatin1Char(' ') + quoted(path));
}

// What identifies a video packet for comparison. Times are in microseconds, so files whose streams
// use different time bases can be compared; of the data only the size is kept.
struct Packet
{
    int size;
    int64_t ptsUs;
    int64_t dtsUs;
    bool key;
    bool operator==(const Packet &) const = default;
};

// Lists the packets of the best video stream in file order. The list is empty if the file cannot
// be opened or has no picture, so for a sound-only recording the lists before and after are both
// empty and compare equal.
std::vector<Packet> videoPackets(const QString &path)
{
    std::vector<Packet> packets;
    AVFormatContext *format = nullptr;
    // On failure avformat_open_input leaves the context null, so there is nothing to close on this
    // early return.
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return packets;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket *packet = av_packet_alloc();
        // A negative index means no video stream; the loop is then skipped, and the packet and the
        // context are still freed below.
        while (index >= 0 && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) {
                const AVRational base = format->streams[index]->time_base;
                // In a time base of 1/15360, for example, a pts of 512 becomes 33333 microseconds,
                // one picture at 30 a second.
                packets.push_back({ packet->size, av_rescale_q(packet->pts, base, { 1, 1000000 }),
                    av_rescale_q(packet->dts, base, { 1, 1000000 }),
                    (packet->flags & AV_PKT_FLAG_KEY) != 0 });
            }
            // Done for packets of other streams too, as each successful read hands over a
            // reference that has to be given back.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return packets;
}

// The brand the muxer wrote: "isom" for mp4, "M4A " for ipod.
QString majorBrand(const QString &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return QString();
    const AVDictionaryEntry *entry = av_dict_get(format->metadata, "major_brand", nullptr, 0);
    // Copied before the file is closed, because the entry belongs to the context's metadata.
    const QString brand = entry ? QString::fromLatin1(entry->value) : QString();
    avformat_close_input(&format);
    return brand;
}

// A missing file and an empty one both give an empty array; a test that must tell them apart also
// compares the folder's entries.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are included, so a leftover temporary file with a leading dot would show as well.
// Sorting by name makes two listings comparable as they are.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// What one call reported.
struct MixReport
{
    // The callbacks run on a thread other than the test's, so they write under this lock.
    std::mutex mutex;
    std::vector<float> progress;
    std::vector<std::thread::id> progressThreads;
    int completions = 0;
    bool success = false;
    QUrl url;
    std::thread::id completionThread;
};

// Runs one mix with a null image, that is without a watermark. The callbacks hold the report by
// reference, so it has to outlive the mix; the tests read it right after the call, which counts on
// the completion having come by then.
void mixInto(MixReport &report, const QStringList &files, const QString &recording,
    const QList<qint64> &offsetsUs = {})
{
    QZAVRecorder::
        addWatermark_andMixAudioFiles_toRecordFile_compositionProgress_compositionCompleted(
            QImage(), files, recording,
            [&report](float value) {
                std::lock_guard<std::mutex> lock(report.mutex);
                report.progress.push_back(value);
                report.progressThreads.push_back(std::this_thread::get_id());
            },
            [&report](bool success, const QUrl &url) {
                std::lock_guard<std::mutex> lock(report.mutex);
                ++report.completions;
                report.success = success;
                report.url = url;
                report.completionThread = std::this_thread::get_id();
            },
            offsetsUs);
}

} // namespace

// Mixes one side file into each kind of recording and then checks the callbacks, the folder, the
// container, the picture and the sound, in that order.
TEST(QZAVRecorderMix, SideSoundIsMixedInAtItsOffsetAndTakesTheRecordingsPlace)
{
    const struct
    {
        const char *name;
        const char *extension;
        bool video;
        double recordingHz; // 0: a recording without sound
        std::vector<TonePart> side;
        // Where the side file begins on the recording's timeline. A negative value means its first
        // part lies before the recording and must not be heard.
        double offsetSeconds;
        const char *brand;
        bool fragmented = false; // both files left in fragments (their finish found no room)
    } kCases[] = {
        { "screen recording, side file a second late", "mp4", true, 440, { { 1000, 2 } }, 1.0,
            "isom" },
        { "sound-only recording", "m4a", false, 440, { { 1000, 2 } }, 1.0, "M4A " },
        { "screen recording without sound", "mp4", true, 0, { { 1000, 2 } }, 1.0, "isom" },
        { "side file started half a second early", "mp4", true, 440, { { 700, 0.5 }, { 1000, 2 } },
            -0.5, "isom" },
        { "side file longer than the recording", "mp4", true, 440, { { 1000, 6 } }, 0.0, "isom" },
        { "both in fragments", "mp4", true, 440, { { 1000, 2 } }, 1.0, "isom", true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString recording = folder.filePath(QStringLiteral("Demo.") + c.extension);
        const QString side = folder.filePath(QStringLiteral("Demo(1).m4a"));
        // These flags write an empty index at the start and then fragments that begin at key
        // frames, as a file looks that was never given its final index.
        const QString layout
            = c.fragmented ? QStringLiteral("-movflags +empty_moov+frag_keyframe") : QString();
        ASSERT_TRUE(makeRecording(recording, kRecordingSeconds, c.video, c.recordingHz, layout));
        ASSERT_TRUE(makeSideFile(side, c.side, layout));
        // a file of the user's under the name a temporary result would take first
        const QString usersFile = folder.filePath(QStringLiteral("Demo_merge.") + c.extension);
        {
            QFile file(usersFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the user's own file");
        }
        // Read now, because the mix puts its result under the same path.
        const std::vector<Packet> packetsBefore = videoPackets(recording);
        const DecodedMedia before = decodeMedia(recording);
        ASSERT_TRUE(before.opened);

        MixReport report;
        // The offset is passed in microseconds: -0.5 s becomes -500000.
        mixInto(report, { side }, recording, { qint64(c.offsetSeconds * 1e6) });

        // one completion, on the mix's own thread, before the call returned
        EXPECT_EQ(report.completions, 1);
        EXPECT_TRUE(report.success);
        EXPECT_EQ(report.url, QUrl::fromLocalFile(recording));
        EXPECT_NE(report.completionThread, std::this_thread::get_id());
        ASSERT_FALSE(report.progress.empty());
        EXPECT_EQ(report.progress.front(), 0.0f);
        EXPECT_EQ(report.progress.back(), 1.0f);
        // Equal neighbours are allowed; only a step backwards fails.
        EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
        EXPECT_GT(report.progress.size(), 3u) << "no progress while it worked";
        for (const std::thread::id thread : report.progressThreads)
            EXPECT_NE(thread, std::this_thread::get_id());

        // the side file is gone, the temporary result too; the user's file is untouched
        EXPECT_EQ(folderEntries(folder.path()),
            QStringList({ QFileInfo(recording).fileName(), QFileInfo(usersFile).fileName() }));
        EXPECT_EQ(contents(usersFile), QByteArray("the user's own file"));

        const DecodedMedia after = decodeMedia(recording);
        ASSERT_TRUE(after.opened);
        EXPECT_EQ(majorBrand(recording), QString::fromLatin1(c.brand));
        // The recording sets the length: the 6 s side file must not stretch a recording of 4 s.
        EXPECT_NEAR(after.durationSeconds, before.durationSeconds, 0.1);
        EXPECT_EQ(after.hasVideo, c.video);
        if (c.fragmented) {
            // the same pictures; their times may lose the fragments' shift
            const std::vector<Packet> packetsAfter = videoPackets(recording);
            // The sizes must agree before both lists are indexed together below.
            ASSERT_EQ(packetsAfter.size(), packetsBefore.size());
            for (size_t i = 0; i < packetsAfter.size(); ++i) {
                EXPECT_EQ(packetsAfter[i].size, packetsBefore[i].size);
                EXPECT_EQ(packetsAfter[i].key, packetsBefore[i].key);
            }
        } else {
            EXPECT_EQ(videoPackets(recording), packetsBefore)
                << "the picture was not copied as it was";
        }
        ASSERT_TRUE(after.hasAudio);
        EXPECT_EQ(after.audioCodec, QStringLiteral("aac"));
        // The result keeps the recording's 48000 Hz. A recording without sound has no rate to
        // keep, so there the side file's 44100 Hz is expected.
        EXPECT_EQ(after.sampleRate, c.recordingHz > 0 ? 48000 : 44100);
        EXPECT_EQ(after.channelCount, 2);

        // every tenth of a second: the recording's tone throughout, each side tone where its
        // offset puts it and nowhere else
        for (double from = 0.05; from + 0.2 <= kRecordingSeconds - 0.05; from += 0.1) {
            // Windows of 0.2 s start 0.1 s apart and so overlap by half. They stay 50 ms away from
            // both ends of the recording, where the encoder may blur the sound.
            const double to = from + 0.2;
            SCOPED_TRACE(from);
            if (c.recordingHz > 0) {
                EXPECT_GT(toneAmplitude(after, c.recordingHz, from, to), kPresent);
            }
            // The parts follow one another, so each starts where the one before ended. With an
            // offset of -0.5 s the 700 Hz part covers -0.5 to 0 and has to be absent from all
            // windows, while the 1000 Hz part covers 0 to 2.
            double partStart = c.offsetSeconds;
            for (const TonePart &part : c.side) {
                const double partEnd = partStart + part.seconds;
                const double amplitude = toneAmplitude(after, part.hz, from, to);
                // A part from 1 to 3 s must be heard in windows lying within 1.05 to 2.95, and
                // must be absent from those ending by 0.95 or starting from 3.05. A window across
                // an edge, such as 0.85 to 1.05, holds only some of the tone and is not judged.
                if (from >= partStart + 0.05 && to <= partEnd - 0.05) {
                    EXPECT_GT(amplitude, kPresent) << part.hz << " Hz missing";
                } else if (to <= partStart - 0.05 || from >= partEnd + 0.05) {
                    EXPECT_LT(amplitude, kAbsent) << part.hz << " Hz out of place";
                }
                partStart = partEnd;
            }
        }
    }
}

// Pairs a sound recording with a bad side file, or a bad recording with a sound side file.
// Whatever the outcome, both files and the folder must be byte for byte as before, and exactly one
// completion must come.
TEST(QZAVRecorderMix, BadInputKeepsTheRecordingAsItWas)
{
    enum class Side { Good, Missing, Empty, NotMedia };
    enum class Recording { Good, Missing, NotMedia, CutShort };
    const struct
    {
        const char *name;
        Recording recording;
        Side side;
        bool success; // a missing side file is skipped: nothing to mix, nothing changes
    } kCases[] = {
        { "side file missing", Recording::Good, Side::Missing, true },
        { "side file empty", Recording::Good, Side::Empty, false },
        { "side file not media", Recording::Good, Side::NotMedia, false },
        { "recording missing", Recording::Missing, Side::Good, false },
        { "recording not media", Recording::NotMedia, Side::Good, false },
        // the container says 10 s, half of its data is gone: the mix would last 5 s
        { "recording cut short", Recording::CutShort, Side::Good, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString recording = folder.filePath(QStringLiteral("Demo.mp4"));
        const QString side = folder.filePath(QStringLiteral("Demo(1).m4a"));
        switch (c.recording) {
        case Recording::Good:
            ASSERT_TRUE(makeRecording(recording, kRecordingSeconds, true, 440));
            break;
        case Recording::Missing:
            break;
        case Recording::NotMedia: {
            QFile file(recording);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a film at all\n");
            break;
        }
        case Recording::CutShort: {
            // faststart moves the index to the front, so it survives the cut and still promises 10
            // s. With the index at the end, halving the file would remove it, and the row would
            // test a file that cannot be opened at all.
            ASSERT_TRUE(
                makeRecording(recording, 10, true, 440, QStringLiteral("-movflags +faststart")));
            QFile file(recording);
            ASSERT_TRUE(file.resize(file.size() / 2));
            break;
        }
        }
        switch (c.side) {
        case Side::Good:
            ASSERT_TRUE(makeSideFile(side, { { 1000, 2 } }));
            break;
        case Side::Missing:
            break;
        case Side::Empty:
            // Opening for writing creates the file; the temporary QFile closes it again at the end
            // of the statement, with nothing written.
            ASSERT_TRUE(QFile(side).open(QIODevice::WriteOnly));
            break;
        case Side::NotMedia: {
            QFile file(side);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("no sound in here\n");
            break;
        }
        }
        // Taken after the row's files are in place and before the mix. The entry list tells a
        // missing file from an empty one, which contents() does not.
        const QStringList entriesBefore = folderEntries(folder.path());
        const QByteArray recordingBefore = contents(recording);
        const QByteArray sideBefore = contents(side);

        MixReport report;
        mixInto(report, { side }, recording);

        EXPECT_EQ(report.completions, 1);
        EXPECT_EQ(report.success, c.success);
        // A failed mix reports an empty URL, never the path of the recording it left alone.
        EXPECT_EQ(report.url, c.success ? QUrl::fromLocalFile(recording) : QUrl());
        ASSERT_FALSE(report.progress.empty());
        EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
        // Works both ways: a mix that failed must not have reported 1.0, and one that succeeded
        // must end with it, even when there was nothing to mix.
        EXPECT_EQ(report.progress.back() == 1.0f, c.success);
        // nothing added, nothing removed, nothing changed
        EXPECT_EQ(folderEntries(folder.path()), entriesBefore);
        EXPECT_EQ(contents(recording), recordingBefore);
        EXPECT_EQ(contents(side), sideBefore);
        if (c.recording == Recording::Good) {
            EXPECT_TRUE(decodeMedia(recording).hasAudio);
        }
    }
}

// The rows fit a rule that drops the fractions and lets the whole seconds differ by at most one,
// so the real gap alone does not decide: 9.9 and 8.0 match, as 9 and 8, while 10.0 and 8.1, just
// as far apart, do not.
TEST(QZAVRecorderMix, ResultReplacesOnlyWithinASecondOfTheRecordingsLength)
{
    const struct
    {
        double recording;
        double result;
        bool replaces;
    } kCases[] = {
        { 60.4, 60.9, true }, // 60 and 60 whole seconds
        { 10.9, 9.1, true }, // 10 and 9
        { 10.0, 8.0, false }, // 10 and 8
        { 10.0, 8.1, false }, // 1.9 s apart, yet 10 and 8 whole seconds
        { 9.9, 8.0, true }, // 9 and 8
        { 8.0, 10.5, false },
        { 10.0, std::nan(""), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.recording << " s and " << c.result << " s");
        // A length that is not a number must count as no match, so a result of unknown length
        // never replaces a recording.
        EXPECT_EQ(QZAVRecorderMix::lengthsMatch(c.recording, c.result), c.replaces);
    }
}
