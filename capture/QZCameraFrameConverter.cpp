/*
 * Turns camera pictures into I420 frames, and such frames into RGB images or PNG data. YUYV takes
 * one libyuv call, while MJPEG is decoded by libavcodec and then passed through libswscale to
 * bring full range down to limited range. The decoder and the scaler are kept between pictures,
 * and the scaler is rebuilt when the size, format or range of the decoded picture changes. A
 * picture that cannot be converted yields nullptr, and a converted one rearms the failure log.
 */
#include "capture/QZCameraFrameConverter.h"

#include "platform/SystemLog.h"

#include <QBuffer>

#include <cstring>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct CodecContextDeleter
{
    // FFmpeg's free functions take the address of a pointer and null it, so the deleters hand over
    // the address of their own parameter.
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// The JPEG formats name their full range in the format itself, which libswscale warns about on
// every picture; the plain format with the range set explicitly says the same quietly.
AVPixelFormat withoutRange(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

bool isFullRange(const AVFrame &frame)
{
    switch (AVPixelFormat(frame.format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        // a camera's JPEG without a range mark is full range, as JFIF says
        return frame.color_range != AVCOL_RANGE_MPEG;
    }
}

} // namespace

struct QZCameraFrameConverter::Decoder
{
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context;
    std::unique_ptr<AVFrame, FrameDeleter> frame { av_frame_alloc() };
    std::unique_ptr<AVPacket, PacketDeleter> packet { av_packet_alloc() };
    SwsContext *scaler = nullptr; // for the size, format and range below
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
    // The scaler is a raw pointer and is freed by hand; sws_freeContext accepts null, as when no
    // picture has got as far as scaling.
    ~Decoder() { sws_freeContext(scaler); }
};

// Constructor and destructor are defined here because the unique_ptr member needs the complete
// Decoder type to delete it.
QZCameraFrameConverter::QZCameraFrameConverter() = default;
QZCameraFrameConverter::~QZCameraFrameConverter() = default;

void QZCameraFrameConverter::reportFailure(const QString &text)
{
    if (m_failureLogged)
        return;
    m_failureLogged = true;
    SystemLog::write(QStringLiteral("[QZCameraFrameConverter::convert] %1; later failures are not "
                                    "logged until a picture converts")
                         .arg(text));
}

std::shared_ptr<QZVideoFrame> QZCameraFrameConverter::convert(const CameraFrame &frame)
{
    // This is the size the camera states; convertMJPEG tests the decoded size again, since a JPEG
    // carries its own.
    if (!frame.data || frame.width < 2 || frame.height < 2) {
        reportFailure(
            QStringLiteral("a picture of %1 x %2 without data").arg(frame.width).arg(frame.height));
        return nullptr;
    }
    std::shared_ptr<QZVideoFrame> converted
        = frame.pixelFormat == CameraPixelFormat::YUYV ? convertYUYV(frame) : convertMJPEG(frame);
    if (converted)
        m_failureLogged = false;
    return converted;
}

std::shared_ptr<QZVideoFrame> QZCameraFrameConverter::convertYUYV(const CameraFrame &frame)
{
    // Without a stride the rows are taken as packed, at two bytes per pixel: 640 pixels make 1280
    // bytes.
    const int stride = frame.strideBytes > 0 ? frame.strideBytes : frame.width * 2;
    // the last row needs only its pixels, not the padding after them
    const size_t needed = size_t(stride) * (frame.height - 1) + size_t(frame.width) * 2;
    // A 640 x 480 picture with stride 1280 needs 1280 x 479 + 1280 = 614400 bytes, and with stride
    // 1344 it needs 1344 x 479 + 1280 = 645056. Without this test libyuv would read beyond a short
    // buffer.
    if (stride < frame.width * 2 || frame.size < needed) {
        reportFailure(QStringLiteral("a YUYV picture of %1 bytes is short of %2 x %3")
                          .arg(frame.size)
                          .arg(frame.width)
                          .arg(frame.height));
        return nullptr;
    }
    auto picture = std::make_shared<QZVideoFrame>(frame.width, frame.height);
    // Only the layout changes here: the chroma is reduced from 4:2:2 to 4:2:0 and the samples keep
    // the range the camera gave them.
    if (libyuv::YUY2ToI420(frame.data, stride, picture->data(0), picture->stride(0),
            picture->data(1), picture->stride(1), picture->data(2), picture->stride(2), frame.width,
            frame.height)
        != 0) {
        reportFailure(QStringLiteral("libyuv could not convert a YUYV picture"));
        return nullptr;
    }
    return picture;
}

std::shared_ptr<QZVideoFrame> QZCameraFrameConverter::convertMJPEG(const CameraFrame &frame)
{
    if (!m_decoder) {
        // Built in a local and moved to the member once everything has opened, so a failed attempt
        // leaves the member empty and the next picture tries again.
        auto decoder = std::make_unique<Decoder>();
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (codec)
            decoder->context.reset(avcodec_alloc_context3(codec));
        if (!decoder->context || !decoder->frame || !decoder->packet
            || avcodec_open2(decoder->context.get(), codec, nullptr) < 0) {
            reportFailure(QStringLiteral("libavcodec has no MJPEG decoder"));
            return nullptr;
        }
        m_decoder = std::move(decoder);
    }
    Decoder &decoder = *m_decoder;
    // the decoder reads past the end in wide steps: the data goes into a padded packet
    if (av_new_packet(decoder.packet.get(), int(frame.size)) < 0)
        return nullptr;
    memcpy(decoder.packet->data, frame.data, frame.size);
    const int sent = avcodec_send_packet(decoder.context.get(), decoder.packet.get());
    // The packet object is reused for the next picture, so its data is released whether the
    // decoder took it or not.
    av_packet_unref(decoder.packet.get());
    // A JPEG is a whole picture, so its frame is expected right after its packet; having none
    // ready counts as damage.
    if (sent < 0 || avcodec_receive_frame(decoder.context.get(), decoder.frame.get()) < 0) {
        reportFailure(QStringLiteral("a damaged MJPEG picture of %1 bytes").arg(frame.size));
        return nullptr;
    }
    // This refers to the decoder's own reused frame, so the exits below unreference it once they
    // have read what they need.
    const AVFrame &decoded = *decoder.frame;
    const int width = decoded.width, height = decoded.height;
    if (width < 2 || height < 2) {
        av_frame_unref(decoder.frame.get());
        return nullptr;
    }
    const AVPixelFormat format = withoutRange(AVPixelFormat(decoded.format));
    // Read from the decoded frame and not from the local format, because withoutRange has already
    // removed the mark that tells full range.
    const bool fullRange = isFullRange(decoded);
    if (!decoder.scaler || decoder.width != width || decoder.height != height
        || decoder.format != format || decoder.fullRange != fullRange) {
        sws_freeContext(decoder.scaler);
        // The ranges go in before the set-up: set afterwards, a conversion between two 4:2:0
        // pictures of one size stays a plain copy that keeps the full range.
        decoder.scaler = sws_alloc_context();
        if (decoder.scaler) {
            av_opt_set_int(decoder.scaler, "srcw", width, 0);
            av_opt_set_int(decoder.scaler, "srch", height, 0);
            av_opt_set_int(decoder.scaler, "src_format", format, 0);
            // Full-range input and limited-range output map luma 0 to 16 and luma 255 to 235.
            av_opt_set_int(decoder.scaler, "src_range", fullRange ? 1 : 0, 0);
            av_opt_set_int(decoder.scaler, "dstw", width, 0);
            av_opt_set_int(decoder.scaler, "dsth", height, 0);
            av_opt_set_int(decoder.scaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
            av_opt_set_int(decoder.scaler, "dst_range", 0, 0);
            av_opt_set_int(decoder.scaler, "sws_flags", SWS_BILINEAR, 0);
            if (sws_init_context(decoder.scaler, nullptr, nullptr) < 0) {
                sws_freeContext(decoder.scaler);
                decoder.scaler = nullptr;
            }
        }
        // Stored even when the set-up failed; the null scaler by itself makes the next picture try
        // again.
        decoder.width = width;
        decoder.height = height;
        decoder.format = format;
        decoder.fullRange = fullRange;
    }
    if (!decoder.scaler) {
        // The format's name is looked up before the unreference, which resets the frame's fields.
        reportFailure(
            QStringLiteral("libswscale cannot convert %1")
                .arg(QString::fromLatin1(av_get_pix_fmt_name(AVPixelFormat(decoded.format)))));
        av_frame_unref(decoder.frame.get());
        return nullptr;
    }
    auto picture = std::make_shared<QZVideoFrame>(width, height);
    // libswscale takes four planes and strides; I420 fills three and the last stays empty.
    uint8_t *planes[4] = { picture->data(0), picture->data(1), picture->data(2), nullptr };
    const int strides[4] = { picture->stride(0), picture->stride(1), picture->stride(2), 0 };
    const int rows
        = sws_scale(decoder.scaler, decoded.data, decoded.linesize, 0, height, planes, strides);
    av_frame_unref(decoder.frame.get());
    // sws_scale returns the rows it wrote; a negative error or a short count would leave part of
    // the new picture unfilled, so the picture is discarded.
    if (rows != height) {
        reportFailure(QStringLiteral("libswscale converted %1 of %2 rows").arg(rows).arg(height));
        return nullptr;
    }
    return picture;
}

QImage QZCameraFrameConverter::imageFromFrame(const QZVideoFrame &frame, bool mirrored)
{
    // libyuv's "ARGB" is BGRA in memory, which is QImage's RGB32 on a little-endian machine
    QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // I420ToARGB expects limited-range BT.601, which is the range convertMJPEG asks libswscale
    // for.
    libyuv::I420ToARGB(frame.data(0), frame.stride(0), frame.data(1), frame.stride(1),
        frame.data(2), frame.stride(2), image.bits(), int(image.bytesPerLine()), frame.width(),
        frame.height());
    if (!mirrored)
        return image;
    QImage flipped(image.size(), QImage::Format_RGB32);
    // Reverses the pixels of each row into a second image, so no source pixel is overwritten
    // before it is read.
    libyuv::ARGBMirror(image.constBits(), int(image.bytesPerLine()), flipped.bits(),
        int(flipped.bytesPerLine()), image.width(), image.height());
    return flipped;
}

QByteArray QZCameraFrameConverter::pngDataFromFrame(const QZVideoFrame &frame)
{
    const QImage image = imageFromFrame(frame, false);
    QByteArray data;
    QBuffer buffer(&data);
    // Tested in this order, so nothing is encoded from a null image; a failed save returns an
    // empty array and not the bytes written so far.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return QByteArray();
    return data;
}
