#pragma once

#include "capture/FFmpegHandles.h"
#include "capture/QZSampleBuffer.h"
#include "platform/PlatformError.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

// The FFmpeg side of QZAVWritter: H.264 (libx264) and AAC encoders feeding the MP4 muxer. The
// sound recorder and the sound mix use it too: sound only into an M4A file, or sound beside video
// packets copied from another file. Not thread-safe: one thread at a time. Private to capture/.
class Mp4Encoder
{
public:
    // The video's time base: the usual MPEG one, fine enough for any frame rate.
    static constexpr int kVideoTimeBase = 90000;

    struct Settings
    {
        QString path;
        int width = 0; // even
        int height = 0; // even
        int videoBitRate = 0; // bits per second
        // Pictures a second the run takes; the encoder's level and rate control follow it. 0:
        // not known, 60 is assumed.
        int frameRate = 0;
        int channelCount = 0; // 0: no sound track
        int sampleRate = 0; // Hz of the sound that will be written
        int audioBitRate = 0; // bits per second; 0 for the usual 128 kbit/s
        // Sound tracks of this one format, each written on its own (two sources kept apart).
        int audioTrackCount = 1;
        // The muxer: "mp4", or "ipod" for an .m4a file.
        QString formatName = QStringLiteral("mp4");
        // Written in fragments, playable at every moment, and rewritten as a plain file by
        // finish(); off for a file that only takes its name once it is complete.
        bool fragmented = true;
        // Where the picture comes from: frames encoded here, packets copied from another file
        // (copiedVideo and its time base, read only by create()), or no video track at all.
        enum class Video { Encoded, Copied, None };
        Video video = Video::Encoded;
        const AVCodecParameters *copiedVideo = nullptr;
        AVRational copiedVideoTimeBase { 1, kVideoTimeBase };
    };

    // What failed: the library's code (for the log) and our own words for people.
    struct Failure
    {
        int code = 0;
        QString description;
    };

    // The writer's error for a failure: its user info is what a recorder reports.
    static PlatformError errorFor(const Failure &failure, const QString &path);

    // Sets up the encoders and the muxer; the file is not touched until open().
    static std::unique_ptr<Mp4Encoder> create(const Settings &settings, Failure *failure);
    ~Mp4Encoder();
    Mp4Encoder(const Mp4Encoder &) = delete;
    Mp4Encoder &operator=(const Mp4Encoder &) = delete;

    bool hasAudio() const { return !m_audioTracks.empty(); }
    bool hasVideo() const { return m_videoStream != nullptr; }
    const Settings &settings() const { return m_settings; }

    // Opens the file and writes the header; on failure leaves no file.
    bool open(Failure *failure);
    // ptsTicks and durationTicks in kVideoTimeBase; pts strictly increasing (the caller checks).
    bool writeVideo(const std::shared_ptr<const QZVideoFrame> &frame, qint64 ptsTicks,
        qint64 durationTicks, Failure *failure);
    // Video::Copied: one packet of the source stream, its times in timeBase. The packet is
    // taken (left blank).
    bool writeVideoPacket(AVPacket *packet, AVRational timeBase, Failure *failure);
    // startUs: the buffer's first sample relative to the file's zero; sound before the zero is
    // cut off, and gaps or overlaps beyond a tolerance become silence or are cut. track: which
    // of the sound tracks, in the order of the file's streams.
    bool writeAudio(const QZAudioBuffer &audio, qint64 startUs, Failure *failure, int track = 0);
    // Flushes both encoders, writes the trailer and closes the file; a fragmented file is then
    // rewritten as a plain one (when that fails, it stays fragmented and playable, and the
    // finish still succeeds).
    bool finish(Failure *failure);
    // After a failure: writes the trailer when it can and closes the file, removing it when no
    // packet ever reached the muxer; a fragmented file is made plain when the disk allows.
    // Safe to call more than once.
    void abandon();

private:
    explicit Mp4Encoder(const Settings &settings);
    bool setUpVideo(Failure *failure);
    bool setUpCopiedVideo(Failure *failure);
    struct AudioTrack;
    bool setUpAudio(AudioTrack &track, Failure *failure);
    bool encodeAndWrite(AVCodecContext *codec, AVStream *stream, const AVFrame *frame,
        const QString &whatFails, Failure *failure);
    bool writeSilence(AudioTrack &track, qint64 sampleCount, Failure *failure);
    bool encodeQueuedAudio(AudioTrack &track, bool flushPartialFrame, Failure *failure);
    void closeFile(bool removeWhenEmpty);
    void finishFragments();

    Settings m_settings;
    AvFormatOutputPtr m_format;
    AvCodecContextPtr m_videoCodec;
    AVStream *m_videoStream = nullptr; // owned by m_format
    struct AudioTrack
    {
        AvCodecContextPtr codec;
        AVStream *stream = nullptr; // owned by m_format
        SwrContextPtr resampler;
        AvAudioFifoPtr fifo;
        bool started = false;
        bool resyncing = false; // the sound is out of step and is being put back
        qint64 encodedSamples = 0; // samples handed to the sound encoder so far
        int compensation = 0; // samples the resampler adds (or takes, below 0) over a second
    };
    std::vector<AudioTrack> m_audioTracks;
    AvPacketPtr m_packet;

    bool m_fileOpen = false;
    bool m_createdFile = false; // open() made the file, so an empty one may be removed
    bool m_wrotePacket = false;
    // durations of the frames inside the video encoder, by pts, for their packets
    std::map<qint64, qint64> m_videoDurations;
    qint64 m_lastVideoPts = -1;
};
