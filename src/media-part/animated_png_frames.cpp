/*
 * Reads a file as APNG and hands each composed frame to a callback as tightly packed RGBA, top row
 * first. Packets of the first stream go into the decoder, and `drain` takes out whatever frames
 * are ready, converts them and calls the sink before the next packet is read. After the last
 * packet the decoder is flushed and drained once more. The FFmpeg objects are held by unique
 * pointers, so the early returns release them too.
 */
#include "pipelines/image/animated_png_frames.h"

#include "platform/file_name.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <vector>

// FFmpeg's APNG decoder composes every frame of an animated PNG, which libvips cannot.
namespace Tamble::ImagePipeline::Detail {
namespace {

// FFmpeg's closing and freeing calls take the address of a pointer and null it; here that is the
// deleter's own parameter. The scaler's call takes the pointer itself.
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

Result<void> composeAnimatedPNG(const QString &path, std::stop_token stop, const RGBAFrameSink &onFrame)
{
    // Wrapped only after a successful open, because a failed `avformat_open_input` has already
    // freed the context.
    AVFormatContext *rawFormat = nullptr;
    const AVInputFormat *demuxer = av_find_input_format("apng");
    if (!demuxer || avformat_open_input(&rawFormat, FileName::encode(path).constData(), demuxer, nullptr) < 0)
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

    // True means the decoder wants more input or has ended. False covers a decoding error and a
    // sink that refuses a frame alike, and both callers report it as undecodable.
    const auto drain = [&]() -> bool {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            const int width = frame->width;
            const int height = frame->height;
            // `sws_getCachedContext` returns the same context or frees it and makes another, so
            // ownership is released to it first; with `get()` the reset would free the context a
            // second time.
            scaler.reset(sws_getCachedContext(scaler.release(), width, height, AVPixelFormat(frame->format), width,
                                              height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
            if (!scaler)
                return false;
            // Lives for one frame, so the sink's pointer is valid only during its call. A frame of
            // 100 by 50 takes 20000 bytes in rows of 400.
            std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
            uint8_t *planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
            int strides[4] = {width * 4, 0, 0, 0};
            sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides);
            av_frame_unref(frame.get());
            if (!onFrame(rgba.data(), width, height))
                return false;
        }
    };

    int read = 0;
    while ((read = av_read_frame(format.get(), packet.get())) >= 0) {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled);
        const bool ours = packet->stream_index == stream->index;
        // A packet of another stream counts as sent with 0 and is dropped.
        const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        // Released before the result is looked at, so the packet is empty for the next read
        // whatever happened. Draining after each send also makes room for the next packet; a full
        // decoder's EAGAIN would count as a failure here.
        av_packet_unref(packet.get());
        if (sent < 0 || !drain())
            return std::unexpected(Failure::undecodable);
    }
    // The loop ends on any negative result, and only the end of the file means that all packets
    // were read.
    if (read != AVERROR_EOF)
        return std::unexpected(Failure::undecodable);
    // A null packet starts the flush: frames the decoder still holds back come out only after it.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return std::unexpected(Failure::undecodable);
    return {};
}

} // namespace Tamble::ImagePipeline::Detail
