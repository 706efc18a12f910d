#include "capture/FragmentedMp4.h"

#include "capture/FFmpegHandles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include <cerrno>

#include <unistd.h>

namespace {

// An index larger than this is not one of ours (a 10-hour recording's is a few MB).
constexpr qint64 kMaxIndexBytes = 256 * 1024 * 1024;

struct BoxHeader
{
    char type[5] = {};
    qint64 start = 0;
    qint64 size = 0; // of the whole box, header included; to the end of the file for 0
    qint64 headerSize = 8;
};

// The box at the file's position; false at the end or when the header is cut short or wrong.
bool readBoxHeader(QFile &file, qint64 fileSize, BoxHeader *box)
{
    box->start = file.pos();
    unsigned char head[8];
    if (file.read(reinterpret_cast<char *>(head), 8) != 8)
        return false;
    quint64 size = (quint64(head[0]) << 24) | (quint64(head[1]) << 16) | (quint64(head[2]) << 8)
        | quint64(head[3]);
    std::memcpy(box->type, head + 4, 4);
    box->headerSize = 8;
    if (size == 1) {
        unsigned char large[8];
        if (file.read(reinterpret_cast<char *>(large), 8) != 8)
            return false;
        size = 0;
        for (const unsigned char byte : large)
            size = (size << 8) | byte;
        box->headerSize = 16;
    } else if (size == 0) {
        size = quint64(fileSize - box->start);
    }
    if (size < quint64(box->headerSize) || size > quint64(fileSize - box->start))
        return false;
    box->size = qint64(size);
    return true;
}

bool isType(const BoxHeader &box, const char *type)
{
    return std::memcmp(box.type, type, 4) == 0;
}

// Whether the index's children hold the fragments' defaults ("mvex"), which only a fragmented
// file has.
bool indexHasFragments(const QByteArray &index)
{
    qint64 offset = 0;
    while (offset + 8 <= index.size()) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(index.constData() + offset);
        const quint64 size = (quint64(bytes[0]) << 24) | (quint64(bytes[1]) << 16)
            | (quint64(bytes[2]) << 8) | quint64(bytes[3]);
        if (std::memcmp(bytes + 4, "mvex", 4) == 0)
            return true;
        if (size < 8)
            return false; // a large or open-ended child never comes before mvex in our files
        offset += qint64(size);
    }
    return false;
}

QString describe(const QString &what, int code)
{
    return QStringLiteral("%1 (%2)").arg(what, avErrorText(code));
}

QString hiddenPathBeside(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName()
        + QStringLiteral(".finishing");
}

} // namespace

const char *FragmentedMp4::muxerFlags()
{
    // empty_moov: the index at the front holds no samples, so the file plays before its end
    // (and has no edit lists: finishFile puts back where each track starts); frag_keyframe
    // also cuts at every key frame; default_base_moof: the offsets of a fragment count from its
    // own box, as every fragment reader expects.
    return "+empty_moov+frag_keyframe+default_base_moof";
}

FragmentedMp4::Layout FragmentedMp4::layoutOf(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return Layout::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return Layout::NotMp4;
    const qint64 fileSize = file.size();
    BoxHeader box;
    if (!readBoxHeader(file, fileSize, &box) || !isType(box, "ftyp"))
        return Layout::NotMp4;
    for (;;) {
        if (!file.seek(box.start + box.size) || !readBoxHeader(file, fileSize, &box))
            return Layout::NotMp4; // no index anywhere: not a file of ours, or cut inside it
        if (!isType(box, "moov"))
            continue;
        const qint64 indexBytes = box.size - box.headerSize;
        if (indexBytes > kMaxIndexBytes)
            return Layout::NotMp4;
        const QByteArray index = file.read(indexBytes);
        if (index.size() != indexBytes)
            return Layout::NotMp4;
        return indexHasFragments(index) ? Layout::Fragmented : Layout::Finished;
    }
}

bool FragmentedMp4::cutIncompleteFragment(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 fileSize = file.size();
    qint64 wholeEnd = 0; // the end of the last box that a reader can use
    bool fragmentOpen = false; // a fragment's header without its samples yet
    BoxHeader box;
    while (file.pos() < fileSize) {
        if (!readBoxHeader(file, fileSize, &box))
            break; // cut inside a header, or a box that runs past the end
        const qint64 end = box.start + box.size;
        if (isType(box, "moof")) {
            fragmentOpen = true;
        } else {
            fragmentOpen = false;
            wholeEnd = end;
        }
        if (!file.seek(end))
            break;
    }
    if (fragmentOpen || wholeEnd < fileSize) {
        if (wholeEnd == 0 || !file.resize(wholeEnd))
            return false;
    }
    return true;
}

bool FragmentedMp4::holdsCompletePacket(const QString &path)
{
    const Layout layout = layoutOf(path);
    if (layout == Layout::Missing || layout == Layout::NotMp4)
        return false;
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0)
        return false;
    AvFormatInputPtr input(opened);
    AvPacketPtr packet(av_packet_alloc());
    while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
        const bool whole = packet->size > 0 && !(packet->flags & AV_PKT_FLAG_CORRUPT);
        av_packet_unref(packet.get());
        if (whole)
            return true;
    }
    return false;
}

FragmentedMp4::Result FragmentedMp4::finishFile(const QString &path)
{
    Result result;
    const QByteArray sourceName = QFile::encodeName(path);
    const QString hiddenPath = hiddenPathBeside(path);
    const QByteArray hiddenName = QFile::encodeName(hiddenPath);

    AVFormatContext *opened = nullptr;
    int code = avformat_open_input(&opened, sourceName.constData(), nullptr, nullptr);
    if (code < 0) {
        result.error = describe(QStringLiteral("The recording could not be read"), code);
        result.code = code;
        return result;
    }
    AvFormatInputPtr input(opened);

    const bool soundOnly = path.endsWith(QStringLiteral(".m4a"), Qt::CaseInsensitive);
    AVFormatContext *made = nullptr;
    code = avformat_alloc_output_context2(
        &made, nullptr, soundOnly ? "ipod" : "mp4", hiddenName.constData());
    if (code < 0 || !made) {
        result.error = describe(QStringLiteral("The MP4 writer could not be made"), code);
        return result;
    }
    AvFormatOutputPtr output(made);
    std::vector<int> outputIndex(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *from = input->streams[i];
        const AVMediaType type = from->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *to = avformat_new_stream(output.get(), nullptr);
        if (!to) {
            result.error = QStringLiteral("Out of memory.");
            return result;
        }
        code = avcodec_parameters_copy(to->codecpar, from->codecpar);
        if (code < 0) {
            result.error = describe(QStringLiteral("A track could not be copied"), code);
            return result;
        }
        to->codecpar->codec_tag = 0;
        // the fragments do not say it; the muxer needs it for the sound's edit list
        if (to->codecpar->codec_id == AV_CODEC_ID_AAC && to->codecpar->frame_size <= 0)
            to->codecpar->frame_size = 1024;
        to->time_base = from->time_base;
        outputIndex[i] = to->index;
    }
    if (output->nb_streams == 0) {
        result.error = QStringLiteral("The recording holds no picture and no sound.");
        return result;
    }

    const auto failAndRemove = [&](const QString &what, int failedCode) {
        avio_closep(&output->pb);
        ::unlink(hiddenName.constData());
        result.error = describe(what, failedCode);
        result.code = failedCode;
        return result;
    };
    code = avio_open(&output->pb, hiddenName.constData(), AVIO_FLAG_WRITE);
    if (code < 0) {
        result.error = describe(QStringLiteral("The finished file could not be made"), code);
        result.code = code;
        return result;
    }
    code = avformat_write_header(output.get(), nullptr);
    if (code < 0)
        return failAndRemove(QStringLiteral("The finished file could not be written"), code);

    // The fragments hold no edit lists: the muxer moved every track later by the one amount that
    // made the earliest decoding time of any track 0, and stretched the first packet of every
    // other track back to 0 (the index at the front was written before any packet). Which track
    // kept its first time so depends on the picture's reorder delay against the sound's
    // priming, and the copy relies on neither. What the writer makes holds instead: the first
    // picture and the sound's first sample (after its priming) both lie at the file's zero. So
    // the zero is where the sound's priming ends (put back one frame before its second packet,
    // below), or the first picture's time in a file without sound; a first picture found before
    // the zero was stretched, and is put back at it. The sound's priming then lies before 0 as
    // in a plain file, where its edit list skips it.
    const bool hasSound = std::any_of(input->streams, input->streams + input->nb_streams,
        [](const AVStream *stream) { return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; });
    std::optional<qint64> shiftUs;
    // Pictures read before the zero is known: those of the first fragment, before the sound's
    // second packet. A sound track that never got sound would make them the whole file: after
    // ten seconds at 60 fps the first picture sets the zero instead.
    std::vector<AvPacketPtr> waiting;
    constexpr size_t kMaxWaitingPictures = 600;
    // The fragments' reader gives the picture no packet durations; the muxer takes every
    // sample's from the next one's time except the last's, and the file's length from the
    // latest end of any. A sound packet's is the interval before it. A picture's is the interval
    // to the next picture shown, which comes within a few packets (the encoder's reordering),
    // so each waits in a short window; the last one shown lasts as long as the one before it.
    // The intervals of the decoding times say nothing here: they lag the showing times, and
    // after a still screen they can be far longer than a picture shows.
    constexpr size_t kPictureWindow = 8;
    constexpr size_t kShownTimesKept = 64;
    std::vector<qint64> lastDts(input->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::deque<AvPacketPtr>> heldPictures(input->nb_streams);
    std::vector<std::set<qint64>> shownTimes(input->nb_streams);
    std::vector<bool> firstPictureSeen(input->nb_streams, false);
    const auto emitPacket = [&](AVPacket *packet) {
        AVStream *from = input->streams[packet->stream_index];
        const int to = outputIndex[size_t(packet->stream_index)];
        qint64 &previous = lastDts[size_t(packet->stream_index)];
        if (packet->duration <= 0 && previous != AV_NOPTS_VALUE)
            packet->duration = std::max<qint64>(packet->dts - previous, 0);
        previous = packet->dts;
        av_packet_rescale_ts(packet, from->time_base, output->streams[to]->time_base);
        packet->stream_index = to;
        packet->pos = -1;
        const int written = av_interleaved_write_frame(output.get(), packet);
        if (written < 0)
            av_packet_unref(packet);
        else
            ++result.packetCount;
        return written;
    };
    const auto emitOldestPicture = [&](size_t index) {
        AvPacketPtr picture = std::move(heldPictures[index].front());
        heldPictures[index].pop_front();
        const std::set<qint64> &shown = shownTimes[index];
        if (picture->duration <= 0) {
            const auto next = shown.upper_bound(picture->pts);
            if (next != shown.end()) {
                picture->duration = *next - picture->pts;
            } else if (const auto self = shown.find(picture->pts);
                       self != shown.end() && self != shown.begin()) {
                picture->duration = picture->pts - *std::prev(self);
            }
        }
        return emitPacket(picture.get());
    };
    const auto write = [&](AVPacket *packet) {
        const size_t index = size_t(packet->stream_index);
        const AVStream *from = input->streams[index];
        const qint64 shift = av_rescale_q(*shiftUs, AV_TIME_BASE_Q, from->time_base);
        packet->pts -= shift;
        packet->dts -= shift;
        if (from->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            return emitPacket(packet);
        if (!firstPictureSeen[index]) {
            firstPictureSeen[index] = true;
            // its showing delay stays as written; only where it starts had been lost
            if (packet->pts < 0) {
                packet->dts -= packet->pts;
                packet->pts = 0;
            }
        }
        AvPacketPtr held(av_packet_alloc());
        if (!held)
            return AVERROR(ENOMEM);
        av_packet_move_ref(held.get(), packet);
        std::set<qint64> &shown = shownTimes[index];
        shown.insert(held->pts);
        heldPictures[index].push_back(std::move(held));
        int written = 0;
        if (heldPictures[index].size() > kPictureWindow)
            written = emitOldestPicture(index);
        while (shown.size() > kShownTimesKept)
            shown.erase(shown.begin());
        return written;
    };
    const auto writeLastPictures = [&] {
        for (size_t index = 0; index < heldPictures.size(); ++index) {
            while (!heldPictures[index].empty()) {
                const int written = emitOldestPicture(index);
                if (written < 0)
                    return written;
            }
        }
        return 0;
    };
    const auto frameOf = [&](const AVStream *stream) {
        // our sound encoder primes with one frame; the fragments do not say so
        const AVCodecParameters *sound = stream->codecpar;
        qint64 samples = sound->initial_padding > 0 ? sound->initial_padding
            : sound->frame_size > 0                 ? sound->frame_size
                                                    : 1024;
        if (sound->sample_rate > 0)
            samples
                = av_rescale_q(samples, AVRational { 1, sound->sample_rate }, stream->time_base);
        return samples;
    };
    // One packet, in the order read, once the file's zero is known.
    const auto take = [&](AvPacketPtr packet) {
        const AVStream *stream = input->streams[packet->stream_index];
        if (!shiftUs) {
            const bool isVideo = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (isVideo && hasSound && waiting.size() < kMaxWaitingPictures) {
                waiting.push_back(std::move(packet));
                return 0;
            }
            if (isVideo) {
                const AVPacket *first = waiting.empty() ? packet.get() : waiting.front().get();
                shiftUs = av_rescale_q(
                    first->pts, input->streams[first->stream_index]->time_base, AV_TIME_BASE_Q);
            } else {
                // the first sound packet taken is its priming, put back before the second
                shiftUs = av_rescale_q(
                    packet->pts + frameOf(stream), stream->time_base, AV_TIME_BASE_Q);
            }
            for (AvPacketPtr &early : waiting) {
                const int written = write(early.get());
                if (written < 0)
                    return written;
            }
            waiting.clear();
        }
        return write(packet.get());
    };
    // A track that did not start at 0 had its first packet stretched back to 0 (the index at
    // the front was written before any packet); the sound's first packet, its priming, is put
    // back one frame before the second.
    std::vector<AvPacketPtr> firstSound(input->nb_streams);
    std::vector<bool> started(input->nb_streams, false);
    for (;;) {
        AvPacketPtr packet(av_packet_alloc());
        if (!packet)
            return failAndRemove(QStringLiteral("Out of memory"), AVERROR(ENOMEM));
        code = av_read_frame(input.get(), packet.get());
        // The end, or a fragment cut short by a kill: what came before it is the recording.
        if (code < 0)
            break;
        const bool ours = packet->stream_index >= 0
            && unsigned(packet->stream_index) < input->nb_streams
            && outputIndex[size_t(packet->stream_index)] >= 0;
        if (!ours || (packet->flags & AV_PKT_FLAG_CORRUPT) || packet->size <= 0
            || packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE)
            continue;
        const size_t index = size_t(packet->stream_index);
        const AVStream *stream = input->streams[index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (!started[index]) {
                started[index] = true;
                firstSound[index] = std::move(packet);
                continue;
            }
            if (AvPacketPtr first = std::move(firstSound[index])) {
                const qint64 frame = frameOf(stream);
                first->pts = first->dts = packet->dts - frame;
                first->duration = frame;
                code = take(std::move(first));
                if (code < 0)
                    return failAndRemove(
                        QStringLiteral("The finished file could not be written"), code);
            }
        }
        code = take(std::move(packet));
        if (code < 0)
            return failAndRemove(QStringLiteral("The finished file could not be written"), code);
    }
    for (AvPacketPtr &first : firstSound) {
        if (first && (code = take(std::move(first))) < 0)
            return failAndRemove(QStringLiteral("The finished file could not be written"), code);
    }
    if (!waiting.empty()) {
        // a sound track with no sound: the first picture sets the zero
        shiftUs = av_rescale_q(waiting.front()->pts,
            input->streams[waiting.front()->stream_index]->time_base, AV_TIME_BASE_Q);
        for (AvPacketPtr &early : waiting) {
            code = write(early.get());
            if (code < 0)
                return failAndRemove(
                    QStringLiteral("The finished file could not be written"), code);
        }
    }
    if ((code = writeLastPictures()) < 0)
        return failAndRemove(QStringLiteral("The finished file could not be written"), code);
    if (result.packetCount == 0)
        return failAndRemove(QStringLiteral("The recording holds no complete packet"), AVERROR_EOF);
    code = av_write_trailer(output.get());
    if (code < 0)
        return failAndRemove(QStringLiteral("The finished file could not be written"), code);
    code = avio_closep(&output->pb);
    if (code < 0)
        return failAndRemove(QStringLiteral("The finished file could not be written"), code);
    // Not flushed to the disk first: that would make a stop wait for the disk (seconds on a
    // busy one). A process that dies leaves the page cache to the kernel, and the rename
    // replaces the fragments in one step.
    if (::rename(hiddenName.constData(), sourceName.constData()) != 0)
        return failAndRemove(QStringLiteral("The finished file could not take the recording's "
                                            "name"),
            AVERROR(errno));
    result.finished = true;
    return result;
}
