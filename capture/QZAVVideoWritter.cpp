/*
 * Builds a writer in one call: it clears the way at the path, turns the caller's numbers into
 * encoder settings within their ranges, and hands the created encoder to the writer. The file is
 * opened later, by the base class on its first video sample. A failed creation does not give null,
 * so a caller has to look at writterError.
 */
#include "capture/QZAVVideoWritter.h"

#include "capture/Mp4Encoder.h"
#include "platform/SystemLog.h"

#include <QFile>

#include <climits>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<QZAVVideoWritter> QZAVVideoWritter::
    initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
        const QString &path, qint64 width, qint64 height, qint32 audioChannel, double sampleRate,
        qint32 sampleBit, int frameRate)
{
    std::unique_ptr<QZAVVideoWritter> writter(new QZAVVideoWritter);
    writter->setStartTime(0);

    // Only a file (or a link) is replaced: a folder or a device at the path is not ours to remove.
    struct stat existing
    {
    };
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at the link itself, so unlink takes a link away and leaves its target alone.
    if (lstat(name.constData(), &existing) == 0
        && (S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)))
        ::unlink(name.constData());
    writter->setOutputFilePath(path);

    Mp4Encoder::Settings settings;
    settings.path = path;
    // 4:2:0 pictures need even sides
    settings.width = int(std::clamp<qint64>(width, 0, INT_MAX) & ~qint64(1));
    // The clamp comes before the cast, so a huge qint64 cannot wrap; 1081 becomes 1080, and a
    // negative side becomes 0.
    settings.height = int(std::clamp<qint64>(height, 0, INT_MAX) & ~qint64(1));
    settings.videoBitRate = sampleBit;
    // beyond any screen's rate is not a rate at all: the encoder's own assumption then
    settings.frameRate = frameRate > 0 && frameRate <= 1000 ? frameRate : 0;
    const bool withSound = audioChannel != 0 && sampleRate != 0;
    settings.channelCount = withSound ? std::max(audioChannel, 0) : 0;
    settings.sampleRate = withSound ? int(std::lround(std::clamp(sampleRate, 0.0, 1e6))) : 0;

    Mp4Encoder::Failure failure;
    std::unique_ptr<Mp4Encoder> encoder = Mp4Encoder::create(settings, &failure);
    if (!encoder) {
        SystemLog::write(
            QStringLiteral("[QZAVVideoWritter::initWithOutputFilePath_resolutionWidth_"
                           "resolutionHeight_audioChannel_sampleRate_sampleBit] %1 (%2 x %3, %4 "
                           "channels at %5 Hz): %6")
                .arg(failure.description)
                .arg(settings.width)
                .arg(settings.height)
                .arg(settings.channelCount)
                .arg(settings.sampleRate)
                .arg(avErrorText(failure.code)));
        // No encoder is set here, so the writer's first video sample answers
        // QZAVWritterResultStartFailed and leaves this error in place.
        writter->setWritterError(Mp4Encoder::errorFor(failure, path));
        return writter;
    }
    writter->setEncoder(std::move(encoder));
    return writter;
}
