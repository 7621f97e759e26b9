#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/transcode_parts.h"
#include "pipelines/media/video_pipeline.h"

namespace Tamble::VideoPipeline {
namespace {

// A trial reads at most this many samples of the track.
constexpr int kTrialSamples = 8;

bool receivedPicture(AVCodecContext *decoder, AVFrame *frame)
{
    const bool got = avcodec_receive_frame(decoder, frame) == 0 && frame->data[0] && frame->width > 0;
    av_frame_unref(frame);
    return got;
}

// Feeds one sample to the decoder; whether a picture came out of it.
bool pictureFrom(AVCodecContext *decoder, AVPacket *packet, AVFrame *frame)
{
    // A damaged sample is refused here; the next one may still decode.
    avcodec_send_packet(decoder, packet);
    bool got = receivedPicture(decoder, frame);
    // A key sample needs no other to decode: a decoder that holds its picture back for
    // reordering is told to hand it out now rather than be fed the samples after it, and
    // starts afresh when nothing came.
    if (!got && (packet->flags & AV_PKT_FLAG_KEY)) {
        avcodec_send_packet(decoder, nullptr);
        got = receivedPicture(decoder, frame);
        if (!got)
            avcodec_flush_buffers(decoder);
    }
    return got;
}

} // namespace

bool decodesIntoAPicture(const AVCodecParameters &parameters, const QByteArray &data, bool key)
{
    FFmpeg::CodecContext decoder = FFmpeg::openDecoder(parameters, AVRational{1, 90000}, 1);
    FFmpeg::Packet packet = FFmpeg::makePacket();
    FFmpeg::Frame frame = FFmpeg::makeFrame();
    if (!decoder || !packet || !frame || data.isEmpty() || av_new_packet(packet.get(), int(data.size())) < 0)
        return false;
    memcpy(packet->data, data.constData(), size_t(data.size()));
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    if (pictureFrom(decoder.get(), packet.get(), frame.get()))
        return true;
    avcodec_send_packet(decoder.get(), nullptr);
    return receivedPicture(decoder.get(), frame.get());
}

bool canDecodeFrames(AVFormatContext *asset, int streamIndex)
{
    if (!asset || streamIndex < 0 || unsigned(streamIndex) >= asset->nb_streams)
        return false;
    // One thread: a threaded decoder holds a frame per thread before it hands out the first.
    FFmpeg::CodecContext decoder = FFmpeg::openDecoder(*asset->streams[streamIndex], 1);
    FFmpeg::Packet packet = FFmpeg::makePacket();
    FFmpeg::Frame frame = FFmpeg::makeFrame();
    if (!decoder || !packet || !frame)
        return false;
    for (unsigned i = 0; i < asset->nb_streams; ++i)
        asset->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    int samples = 0;
    while (samples < kTrialSamples && av_read_frame(asset, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            ++samples;
            if (pictureFrom(decoder.get(), packet.get(), frame.get())) {
                av_packet_unref(packet.get());
                return true;
            }
        }
        av_packet_unref(packet.get());
    }
    // Pictures the decoder holds back for reordering come out when it is told the samples ended.
    avcodec_send_packet(decoder.get(), nullptr);
    return receivedPicture(decoder.get(), frame.get());
}

std::optional<QString> undecodableCodecName(const std::optional<QString> &videoCodec)
{
    if (!videoCodec)
        return std::nullopt;
    for (const char *code : {"avc1", "avc3", "hvc1", "hev1"}) {
        if (*videoCodec == QLatin1StringView(code))
            return std::nullopt;
    }
    return MediaFacts::videoCodecName(*videoCodec);
}

std::expected<void, Failure> requireDecodableVideo(const QUrl &source, const MediaFacts &facts)
{
    FFmpeg::Input asset = source.isLocalFile() ? FFmpeg::openInput(source.toLocalFile()) : nullptr;
    if (!asset)
        return std::unexpected(Failure::unreadable());
    // The track a player shows, as every other road of the pipeline reads it.
    const int first = FFmpeg::primaryVideoStream(*asset);
    if (first < 0)
        return std::unexpected(Failure::noVideoTrack());
    if (!canDecodeFrames(asset.get(), first))
        return std::unexpected(Failure::undecodable(undecodableCodecName(facts.videoCodec)));
    return {};
}

} // namespace Tamble::VideoPipeline
