/*
 * Parses WAV bytes by hand into raw sample frames and plays them through PulseAudio's simple API.
 * play() does its work in one background job: it reads the file, passes the bytes to decode() and
 * writes the resulting frames to a new stream. A step that fails ends the job with a log line,
 * while decode() itself only hands the reason to its caller. The functions share no mutable state,
 * so one call does not disturb another.
 */
#include "platform/WavPlayer.h"

#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct PaSimpleDeleter
{
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};
using PaSimplePtr = std::unique_ptr<pa_simple, PaSimpleDeleter>;

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

// Larger files are no alert sound; refusing them keeps a stray file from filling the memory.
constexpr qint64 kMaxSoundFileBytes = 64 * 1024 * 1024;

// Without the quint8 casts a byte of 0x80 or more would be sign-extended where char is signed. The
// bytes 44 AC give 0xAC44, which is 44100.
quint16 readU16(const char *p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit an int.
quint32 readU32(const char *p)
{
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16)
        | (quint32(quint8(p[3])) << 24);
}

std::optional<WavPlayer::Sound> fail(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return std::nullopt;
}

void logLine(const QString &path, const QString &text)
{
    SystemLog::write(QStringLiteral("[WavPlayer::play] %1: %2").arg(path, text));
}

} // namespace

std::optional<WavPlayer::Sound> WavPlayer::decode(const QByteArray &bytes, QString *problem)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(problem, QStringLiteral("not a WAV file"));

    bool haveFormat = false;
    quint16 formatTag = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    const char *samples = nullptr;
    qsizetype sampleBytes = 0;

    qsizetype offset = 12;
    // The 8 bytes of tag and size must still be there, which also keeps available from going
    // negative.
    while (offset + 8 <= size) {
        const char *chunk = data + offset;
        const qsizetype available = size - offset - 8;
        // A recorder that never finished its file leaves the data size too large (often
        // 0xFFFFFFFF): keep what is there.
        const qsizetype chunkSize = std::min<qsizetype>(readU32(chunk + 4), available);
        const char *body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16)
                return fail(problem, QStringLiteral("format chunk too short"));
            // Bytes 8 to 13, the byte rate and block size, are skipped; the frame size is computed
            // further down from the channels and the sample width.
            formatTag = readU16(body);
            channels = readU16(body + 2);
            sampleRate = readU32(body + 4);
            bitsPerSample = readU16(body + 14);
            if (formatTag == kFormatExtensible) {
                if (chunkSize < 40)
                    return fail(problem, QStringLiteral("extensible format chunk too short"));
                formatTag = readU16(body + 24); // the first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            samples = body;
            sampleBytes = chunkSize;
            // The walk ends at the samples, so a format chunk placed after them is not seen and
            // the file is refused.
            break;
        }
        offset += 8 + chunkSize + (chunkSize & 1); // chunks are padded to an even size
    }

    if (!haveFormat)
        return fail(problem, QStringLiteral("no format chunk"));
    if (!samples)
        return fail(problem, QStringLiteral("no data chunk"));

    Sound sound;
    int bytesPerSample = 0;
    if (formatTag == kFormatPcm && bitsPerSample == 16) {
        sound.format = SampleFormat::Int16;
        bytesPerSample = 2;
    } else if (formatTag == kFormatFloat && bitsPerSample == 32) {
        sound.format = SampleFormat::Float32;
        bytesPerSample = 4;
    } else {
        return fail(problem,
            QStringLiteral("unsupported sample format %1 with %2 bits")
                .arg(formatTag)
                .arg(bitsPerSample));
    }
    // Zero channels would mean a division by zero below, and the upper bound keeps the count
    // within the quint8 that play() gives PulseAudio.
    if (channels == 0 || channels > PA_CHANNELS_MAX)
        return fail(problem, QStringLiteral("unsupported channel count %1").arg(channels));
    if (sampleRate == 0 || sampleRate > PA_RATE_MAX)
        return fail(problem, QStringLiteral("unsupported sample rate %1").arg(sampleRate));

    const qsizetype frameBytes = qsizetype(bytesPerSample) * channels;
    // Cuts off a partial last frame: 1003 bytes of 16-bit stereo, at 4 bytes a frame, become 1000.
    const qsizetype wholeBytes = sampleBytes - sampleBytes % frameBytes;
    if (wholeBytes == 0)
        return fail(problem, QStringLiteral("no samples"));
    sound.sampleRate = sampleRate;
    sound.channels = channels;
    // A deep copy, because samples points into bytes, which in play() is a temporary that is gone
    // once decode() returns.
    sound.samples = QByteArray(samples, wholeBytes);
    return sound;
}

void WavPlayer::play(const QString &path)
{
    DispatchQueue::global().async([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            logLine(path, file.errorString());
            return;
        }
        if (file.size() > kMaxSoundFileBytes) {
            logLine(path, QStringLiteral("file too large for a sound (%1 bytes)").arg(file.size()));
            return;
        }
        QString problem;
        const auto sound = decode(file.readAll(), &problem);
        if (!sound) {
            logLine(path, problem);
            return;
        }

        pa_sample_spec spec {};
        // decode() leaves the samples in the file's byte order, so the little-endian formats are
        // named outright instead of the host's own.
        spec.format = sound->format == SampleFormat::Int16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
        spec.rate = sound->sampleRate;
        spec.channels = quint8(sound->channels);
        const QByteArray streamName = QFileInfo(path).fileName().toUtf8();
        int error = 0;
        PaSimplePtr stream(pa_simple_new(nullptr, "Stillcast", PA_STREAM_PLAYBACK, nullptr,
            streamName.constData(), &spec, nullptr, nullptr, &error));
        if (!stream) {
            logLine(path, QStringLiteral("no sound server: %1").arg(pa_strerror(error)));
            return;
        }
        // Both calls block this job. The drain waits until the server has played what was written;
        // without it, freeing the stream would cut off the end of the sound. It is skipped when
        // the write fails, so error still holds the write's code.
        if (pa_simple_write(
                stream.get(), sound->samples.constData(), size_t(sound->samples.size()), &error)
                < 0
            || pa_simple_drain(stream.get(), &error) < 0)
            logLine(path, QStringLiteral("playback failed: %1").arg(pa_strerror(error)));
    });
}
