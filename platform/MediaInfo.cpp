/*
 * Opens a media file with libavformat and reports its duration and whether it holds audio and
 * video. The container is opened, its streams are probed, and only then are the duration and
 * stream types read. Each failure is logged and gives nullopt, which durationSeconds() turns into
 * 0.
 */
#include "platform/MediaInfo.h"

#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <memory>

namespace {

struct AvFormatInputDeleter
{
    // avformat_close_input wants the address of the pointer so that it can null it; here that is
    // the by-value parameter, while the context itself is freed.
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using AvFormatInputPtr = std::unique_ptr<AVFormatContext, AvFormatInputDeleter>;

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The container's duration, else the longest stream's (some muxers name only the streams').
double durationOf(const AVFormatContext *context)
{
    // The container counts in units of AV_TIME_BASE, a million to the second: 12,500,000 gives
    // 12.5.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return double(context->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        // A stream counts in its own time base: 441,000 ticks of 1/44100 give 10 seconds. Streams
        // of unknown length are skipped, and if none is known the answer is 0.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, stream->duration * av_q2d(stream->time_base));
    }
    return longest;
}

} // namespace

std::optional<MediaInfo::Summary> MediaInfo::readMediaInfo(const QString &filePath)
{
    if (!QFileInfo(filePath).isFile()) {
        SystemLog::write(QStringLiteral("[MediaInfo::readMediaInfo] no file at %1").arg(filePath));
        return std::nullopt;
    }
    AVFormatContext *opened = nullptr;
    const QByteArray path = QFile::encodeName(filePath);
    int result = avformat_open_input(&opened, path.constData(), nullptr, nullptr);
    if (result < 0) {
        SystemLog::write(QStringLiteral("[MediaInfo::readMediaInfo] cannot open %1: %2")
                             .arg(filePath, errorText(result)));
        return std::nullopt;
    }
    // Ownership starts only after a successful open, since a failed avformat_open_input leaves no
    // context to close.
    AvFormatInputPtr context(opened);
    // Some formats carry no stream details in their header, so this reads ahead into the file to
    // fill in what the code below uses.
    result = avformat_find_stream_info(context.get(), nullptr);
    if (result < 0) {
        SystemLog::write(QStringLiteral("[MediaInfo::readMediaInfo] cannot read the streams of "
                                        "%1: %2")
                             .arg(filePath, errorText(result)));
        return std::nullopt;
    }
    Summary summary;
    summary.durationSeconds = durationOf(context.get());
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVMediaType type = context->streams[i]->codecpar->codec_type;
        // a cover picture in an M4A is a video stream of one frame, not a video
        const bool picture = context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC;
        summary.hasVideo = summary.hasVideo || (type == AVMEDIA_TYPE_VIDEO && !picture);
        summary.hasAudio = summary.hasAudio || type == AVMEDIA_TYPE_AUDIO;
    }
    return summary;
}

// 0 means either an unreadable file or an unknown duration; readMediaInfo() keeps the two apart.
double MediaInfo::durationSeconds(const QString &filePath)
{
    const auto summary = readMediaInfo(filePath);
    return summary ? summary.value().durationSeconds : 0;
}
