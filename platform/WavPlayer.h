#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Plays short sound files (alerts, shutter clicks) through the sound server. Thread-safe.
class WavPlayer
{
public:
    WavPlayer() = delete;

    enum class SampleFormat { Int16, Float32 };

    struct Sound
    {
        SampleFormat format = SampleFormat::Int16;
        quint32 sampleRate = 0;
        quint16 channels = 0;
        QByteArray samples; // interleaved little-endian frames, whole frames only
    };

    // The sound held by a WAV file's bytes: 16-bit PCM or 32-bit float, plain or extensible
    // format. nullopt for anything else, with the reason in problem when one is given.
    static std::optional<Sound> decode(const QByteArray &bytes, QString *problem = nullptr);

    // Reads, decodes and plays the file on the global queue, so the caller never waits for the
    // sound or the server; every failure goes to the system log.
    static void play(const QString &path);
};
