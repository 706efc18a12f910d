#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class PulseAudioPlayback;
class QZAVAudioPlayer;

// Told when a playback has ended.
class QZAVAudioPlayerDelegate
{
public:
    virtual ~QZAVAudioPlayerDelegate() = default;

    // Once per playback, on the main queue: true when the file played to its end, false when
    // playback failed (the file stopped decoding, or the sound server or the output went away;
    // the log says why). Never after pause or stop.
    virtual void AVAudioPlayerDidFinishPlaying_successfully(QZAVAudioPlayer *player, bool success)
    { }
};

// Plays one sound file (anything libavformat reads that has a sound stream) to the default
// output. The file is decoded with libavcodec as it plays, on the player's own thread, into
// 32-bit float at the file's rate, mono or stereo (more channels are mixed down to two), and
// what was queued in the sound server is played out before the stream closes. Every method is
// thread-safe and returns at once: the player's thread does the waiting on the sound server.
class QZAVAudioPlayer : public std::enable_shared_from_this<QZAVAudioPlayer>
{
public:
    // The prepared player of the file, or none when the path is empty, no file is there, or
    // it holds no sound that can be decoded (the log says why).
    static std::shared_ptr<QZAVAudioPlayer> initWithFilePath(const QString &filePath);
    ~QZAVAudioPlayer(); // stops at once; no report arrives after it returns
    QZAVAudioPlayer(const QZAVAudioPlayer &) = delete;
    QZAVAudioPlayer &operator=(const QZAVAudioPlayer &) = delete;

    // Plays from the current time; after the end, from the start again.
    void play();
    // Both keep the current time, so that play goes on from there; neither reports a finish.
    void pause();
    void stop();
    bool isPlaying() const;

    // Seconds into the file of what is being heard.
    double currentPlayTime() const;
    double totalTime() const { return m_durationSeconds; } // the file's length in seconds
    // Sets the current time (kept within the file); a paused player stays paused.
    void playAtTime(double seconds);

    // Held weakly: the player never keeps its owner alive.
    void setDelegate(std::weak_ptr<QZAVAudioPlayerDelegate> delegate);
    std::shared_ptr<QZAVAudioPlayerDelegate> delegate() const;

    QString filePath() const { return m_filePath; }

private:
    struct Decoder;
    enum class Outcome { Finished, Failed, Interrupted };
    struct State
    {
        bool playing = false; // as the owner asked
        bool segmentActive = false; // the thread plays from segmentStart
        double segmentStart = 0;
        double position = 0; // seconds, while no segment plays
        quint64 command = 0; // changes with every pause, stop and seek that cuts a segment short
        bool quit = false;
    };

    QZAVAudioPlayer(const QString &filePath, std::unique_ptr<Decoder> decoder);
    void run();
    Outcome playSegment(double startSeconds, double *heardSeconds);
    // The platform player's end report, passed to the delegate on the main queue.
    void audioPlayerDidFinishPlaying_successfully(bool success);
    // Both expect m_mutex locked.
    double currentPlayTimeLocked() const;
    void cutSegmentLocked();

    const QString m_filePath;
    const std::unique_ptr<Decoder> m_decoder; // the thread's alone once it runs
    const double m_durationSeconds;
    const std::unique_ptr<PulseAudioPlayback> m_playback;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    State m_state;
    std::weak_ptr<QZAVAudioPlayerDelegate> m_delegate; // under m_mutex
    std::thread m_thread; // last: started once everything above is in place
};
