#include "pipelines/image/image_source.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

// libvips reads only the first frame of an animated PNG; FFmpeg's APNG decoder composes them all.
namespace Tamble::ImagePipeline::Detail {
namespace {

quint32 readBigEndian(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

struct FormatDeleter
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecDeleter
{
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
struct ScalerDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};

} // namespace

std::optional<AnimatedPNGInfo> readAnimatedPNGInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return std::nullopt;

    AnimatedPNGInfo info;
    bool animated = false;
    bool sawImageData = false;
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            break;
        const quint32 length = readBigEndian(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (length > 0x7FFFFFFF)
            break;
        if (type == "IHDR" || type == "acTL" || type == "fcTL") {
            const QByteArray data = file.read(std::min<quint32>(length, 64));
            if (data.size() < qsizetype(std::min<quint32>(length, 64)))
                break;
            if (type == "IHDR" && data.size() >= 8) {
                info.width = int(readBigEndian(data.constData()));
                info.height = int(readBigEndian(data.constData() + 4));
            } else if (type == "acTL" && data.size() >= 8 && !sawImageData) {
                animated = true;
                info.frames = int(std::min<quint32>(readBigEndian(data.constData()), 1u << 20));
                info.plays = int(std::min<quint32>(readBigEndian(data.constData() + 4), 0xFFFF));
            } else if (type == "fcTL" && data.size() >= 26) {
                const auto *u = reinterpret_cast<const unsigned char *>(data.constData());
                const int numerator = (u[20] << 8) | u[21];
                int denominator = (u[22] << 8) | u[23];
                if (denominator == 0)
                    denominator = 100; // as the format defines it
                info.delays.push_back(double(numerator) / denominator);
            }
            if (!file.seek(file.pos() - data.size() + length + 4))
                break;
            continue;
        }
        if (type == "IDAT") {
            // The animation control chunk comes before the image data or not at all.
            if (!animated)
                break;
            sawImageData = true;
        }
        if (type == "IEND" || !file.seek(file.pos() + qint64(length) + 4))
            break;
    }
    if (!animated || info.frames < 1 || info.width < 1 || info.height < 1)
        return std::nullopt;
    return info;
}

Result<std::vector<vips::VImage>> decodeAnimatedPNGFrames(const QString &path, DecodeGuard &guard)
{
    AVFormatContext *rawFormat = nullptr;
    const AVInputFormat *demuxer = av_find_input_format("apng");
    if (!demuxer || avformat_open_input(&rawFormat, QFile::encodeName(path).constData(), demuxer, nullptr) < 0)
        return std::unexpected(Failure::unreadable);
    std::unique_ptr<AVFormatContext, FormatDeleter> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams < 1)
        return std::unexpected(Failure::undecodable);
    const AVStream *stream = format->streams[0];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return std::unexpected(Failure::undecodable);
    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::unexpected(Failure::undecodable);

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<SwsContext, ScalerDeleter> scaler;
    std::vector<vips::VImage> frames;

    const auto drain = [&]() -> bool {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            const int width = frame->width;
            const int height = frame->height;
            scaler.reset(sws_getCachedContext(scaler.release(), width, height, AVPixelFormat(frame->format), width,
                                              height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
            if (!scaler)
                return false;
            std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
            uint8_t *planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
            int strides[4] = {width * 4, 0, 0, 0};
            sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides);
            av_frame_unref(frame.get());
            vips::VImage image = imageFromMemory(rgba.data(), rgba.size(), width, height, 4);
            frames.push_back(image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
        }
    };

    try {
        int read = 0;
        while ((read = av_read_frame(format.get(), packet.get())) >= 0) {
            if (guard.stopRequested())
                return std::unexpected(Failure::cancelled);
            const bool ours = packet->stream_index == stream->index;
            const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
            av_packet_unref(packet.get());
            if (sent < 0 || !drain())
                return std::unexpected(Failure::undecodable);
        }
        if (read != AVERROR_EOF)
            return std::unexpected(Failure::undecodable);
        avcodec_send_packet(decoder.get(), nullptr);
        if (!drain())
            return std::unexpected(Failure::undecodable);
    } catch (const vips::VError &) {
        return std::unexpected(Failure::undecodable);
    }
    if (frames.empty())
        return std::unexpected(Failure::undecodable);
    return frames;
}

} // namespace Tamble::ImagePipeline::Detail
