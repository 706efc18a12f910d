#pragma once

#include <QList>
#include <QString>

#include <functional>

// One post-recording sound mix, the work behind QZAVRecorder's class-level
// addWatermark_andMixAudioFiles_toRecordFile_compositionProgress_compositionCompleted. The
// recording's picture is copied packet for packet; its sound and that of each extra file are
// decoded, laid on the recording's time line (an extra file at its offset), summed at volume 1
// over the recording's length and encoded to AAC, into a temporary file beside the recording in
// the container its name asks for. Only a result as long as the recording (in whole seconds,
// within 1) takes the recording's place, by an atomic rename, and only then are the extra files
// removed; on any failure the recording and the extra files stay as they were and the temporary
// file is removed. Not thread-safe: run() works on the calling thread.
class QZAVRecorderMix
{
public:
    struct SoundFile
    {
        QString path;
        // When the file's first sample was heard, after the recording's first sample (negative:
        // before it), in microseconds on one clock.
        qint64 offsetUs = 0;
        // Every sound track of the file goes in, not only its main one.
        bool everySoundTrack = false;
    };

    QZAVRecorderMix(const QString &recordFile, const QList<SoundFile> &soundFiles);

    // With no sound file to add, a recording of several sound tracks is still mixed into one
    // track (off by default: such a recording is then left as it is).
    void setMergesRecordingTracks(bool merges) { m_mergesRecordingTracks = merges; }

    // Mixes and replaces; progress gets 0 first, rising values below 1 while it works, and 1.0
    // once the recording was replaced (or when there was nothing to mix). False on failure.
    bool run(const std::function<void(float progress)> &progress);

    // The result may replace the recording: their lengths in whole seconds (rounded down)
    // differ by at most 1.
    static bool lengthsMatch(double recordingSeconds, double resultSeconds);
    // The muxer for a file's name: "mp4" for .mp4, "ipod" for .m4a, "mov" for .mov, or what
    // FFmpeg guesses from the name; empty when nothing fits.
    static QString muxerNameForPath(const QString &path);

private:
    bool mix(const std::function<void(float)> &report, const QString &temporaryPath,
        const QList<SoundFile> &usable);

    QString m_recordFile;
    QList<SoundFile> m_soundFiles;
    bool m_mergesRecordingTracks = false;
};
