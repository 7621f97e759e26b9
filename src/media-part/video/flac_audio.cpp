#include "media-part/video/ffmpeg_codes.h"
#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/media_filters.h"
#include "media-part/video/transcode_parts.h"
#include "pipelines/media/video_pipeline.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace Tamble::VideoPipeline {
namespace {

// How the sound is written: its layout, rate and depth, and whether the decoded channels are only
// renamed into that layout (same count, an order FLAC cannot name) rather than mixed.
struct FLACFormat
{
    AVChannelLayout layout{};
    int sampleRate = 44100;
    bool deep = false; // 24 bits, else 16
    bool relabel = false;
};

enum class Stage { opening, writing };

// A failure with the stage it happened in: the direct copy passes on what fails while writing and
// leaves what fails while opening to the reader fallback.
struct StagedFailure
{
    Stage stage;
    Failure failure;
};

bool flacNames(const AVChannelLayout &layout)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    if (!codec || !codec->ch_layouts)
        return false;
    for (const AVChannelLayout *named = codec->ch_layouts; named->nb_channels; ++named) {
        if (av_channel_layout_compare(named, &layout) == 0)
            return true;
    }
    return false;
}

QByteArray layoutName(const AVChannelLayout &layout)
{
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return QByteArray(text);
}

// Decodes one sound stream and writes it as FLAC; the number of samples written per channel.
std::expected<qint64, StagedFailure> encodeFLAC(AVFormatContext &asset, int streamIndex, const FLACFormat &format,
                                                ConvertRecipe::Metadata policy, const QString &path,
                                                std::stop_token stop)
{
    const auto opening = [](Failure failure) { return std::unexpected(StagedFailure{Stage::opening, failure}); };
    const auto writing = [](Failure failure) { return std::unexpected(StagedFailure{Stage::writing, failure}); };
    const AVStream &input = *asset.streams[streamIndex];
    FFmpeg::CodecContext decoder = FFmpeg::openDecoder(input, 0);
    if (!decoder)
        return opening(Failure::unreadable());
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    if (!codec)
        return opening(Failure::unwritable());
    FFmpeg::CodecContext encoder(avcodec_alloc_context3(codec));
    encoder->sample_fmt = format.deep ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    encoder->bits_per_raw_sample = format.deep ? 24 : 16;
    encoder->sample_rate = format.sampleRate;
    encoder->time_base = AVRational{1, format.sampleRate};
    if (av_channel_layout_copy(&encoder->ch_layout, &format.layout) < 0 || avcodec_open2(encoder.get(), codec, nullptr) < 0)
        return opening(Failure::unwritable());

    auto made = makeWriter(path, ContainerFormat{QStringLiteral("flac"), QStringLiteral("flac"), {}});
    if (!made)
        return writing(Failure::encodeFailed(FFmpeg::errorText(made.error())));
    Writer writer = std::move(*made);
    AVStream *output = avformat_new_stream(writer.get(), nullptr);
    if (!output || avcodec_parameters_from_context(output->codecpar, encoder.get()) < 0)
        return writing(Failure::unwritable());
    output->time_base = encoder->time_base;
    // The recipe's metadata policy holds here as on every other road. What describes the source's
    // container rather than its sound (an MP4's brands, the program that muxed it, gapless
    // timing of the old encoding) says nothing true of this file.
    copyContainerTags(asset, policy, *writer);
    for (const char *key : {"major_brand", "minor_version", "compatible_brands", "encoder", "iTunSMPB"})
        av_dict_set(&writer->metadata, key, nullptr, 0);
    // Cover pictures travel as picture blocks, of the image types those name.
    std::vector<std::pair<const AVPacket *, AVStream *>> pictures;
    if (policy != ConvertRecipe::Metadata::stripAll) {
        for (unsigned i = 0; i < asset.nb_streams; ++i) {
            const AVStream &stream = *asset.streams[i];
            const AVCodecID codec = stream.codecpar->codec_id;
            const bool named = codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG || codec == AV_CODEC_ID_GIF
                               || codec == AV_CODEC_ID_BMP;
            if (!(stream.disposition & AV_DISPOSITION_ATTACHED_PIC) || stream.attached_pic.size <= 0 || !named)
                continue;
            TrackPair pair = copiedTrack(asset, int(i), *writer);
            if (pair.output)
                pictures.push_back({&stream.attached_pic, pair.output});
        }
    }
    if (const int header = avformat_write_header(writer.get(), nullptr); header < 0)
        return writing(Failure::encodeFailed(FFmpeg::errorText(header)));
    for (const auto &[picture, stream] : pictures) {
        FFmpeg::Packet copy(av_packet_clone(picture));
        if (!copy)
            return writing(Failure::encodeFailed(QStringLiteral("could not start")));
        copy->stream_index = stream->index;
        copy->pts = copy->dts = 0;
        if (const int written = av_write_frame(writer.get(), copy.get()); written < 0)
            return writing(Failure::encodeFailed(FFmpeg::errorText(written)));
    }

    for (unsigned i = 0; i < asset.nb_streams; ++i)
        asset.streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const QByteArray chain = QStringLiteral("aresample=%1,aformat=sample_fmts=%2:sample_rates=%1:channel_layouts=%3")
                                 .arg(format.sampleRate)
                                 .arg(QString::fromLatin1(av_get_sample_fmt_name(encoder->sample_fmt)))
                                 .arg(QString::fromLatin1(layoutName(format.layout)))
                                 .toLatin1();
    MediaFilters::Graph graph;
    FFmpeg::Packet packet = FFmpeg::makePacket();
    FFmpeg::Packet encoded = FFmpeg::makePacket();
    FFmpeg::Frame frame = FFmpeg::makeFrame();
    FFmpeg::Frame filtered = FFmpeg::makeFrame();
    if (!packet || !encoded || !frame || !filtered)
        return writing(Failure::encodeFailed(QStringLiteral("could not start")));
    qint64 samples = 0;
    std::optional<Failure> failed;

    const auto writePackets = [&] {
        while (!failed && avcodec_receive_packet(encoder.get(), encoded.get()) == 0) {
            av_packet_rescale_ts(encoded.get(), encoder->time_base, output->time_base);
            encoded->stream_index = output->index;
            // One sound stream, in the encoder's order: nothing to interleave.
            if (const int written = av_write_frame(writer.get(), encoded.get()); written < 0)
                failed = Failure::encodeFailed(FFmpeg::errorText(written));
            av_packet_unref(encoded.get());
        }
    };
    const auto pullFiltered = [&] {
        while (!failed && graph && graph.pull(filtered.get()) >= 0) {
            filtered->pts = av_rescale_q(filtered->pts, graph.outputTimeBase(), encoder->time_base);
            samples += filtered->nb_samples;
            if (const int sent = avcodec_send_frame(encoder.get(), filtered.get()); sent < 0)
                failed = Failure::encodeFailed(FFmpeg::errorText(sent));
            av_frame_unref(filtered.get());
            writePackets();
        }
    };
    // The same rule as the muxing road: a sample that fails to decode once others did is a
    // damaged source; failures before the first decoded sample make the sound unreadable.
    bool decodedAny = false;
    bool decodeFailed = false;
    const auto refused = [&] {
        if (decodedAny)
            failed = Failure::damaged();
        decodeFailed = true;
    };
    const auto takeDecoded = [&] {
        while (!failed) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                refused();
                continue;
            }
            if (decodeFailed) {
                av_frame_unref(frame.get());
                failed = Failure::damaged();
                break;
            }
            decodedAny = true;
            if (format.relabel)
                av_channel_layout_copy(&frame->ch_layout, &format.layout);
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                frame->pts = frame->best_effort_timestamp - FFmpeg::startOffset(asset, input);
            if (!graph) {
                graph = MediaFilters::audioGraph(*frame, input.time_base, chain, encoder->frame_size);
                if (!graph)
                    failed = Failure::encodeFailed(QStringLiteral("could not start"));
            }
            // A buffer that cannot be converted is passed over.
            if (graph && graph.push(frame.get()) >= 0)
                pullFiltered();
            av_frame_unref(frame.get());
        }
    };

    const int64_t offset = FFmpeg::startOffset(asset, input);
    PacketSpan packets;
    bool lastPacketCut = false;
    while (!failed) {
        if (stop.stop_requested())
            return writing(Failure::cancelled());
        const int read = av_read_frame(&asset, packet.get());
        if (read == AVERROR_EOF) {
            // The input ended where the file does: a file that ends inside a packet, a cut last
            // sample, or less than the source counts, means the file was cut off.
            if (lastPacketCut || readsShortOfCount(asset, input, packets) || endsInsideAPacket(asset))
                failed = Failure::damaged();
            break;
        }
        if (read < 0) {
            failed = decodedAny ? Failure::damaged() : Failure::unreadable();
            break;
        }
        if (packet->stream_index == streamIndex) {
            packets.note(input, *packet, offset);
            lastPacketCut = endsShort(input, *packet);
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                refused();
            takeDecoded();
        }
        av_packet_unref(packet.get());
    }
    if (!failed) {
        avcodec_send_packet(decoder.get(), nullptr);
        takeDecoded();
        if (graph) {
            graph.push(nullptr);
            pullFiltered();
        }
        avcodec_send_frame(encoder.get(), nullptr);
        writePackets();
    }
    if (!failed && !decodedAny && decodeFailed)
        failed = Failure::unreadable();
    if (failed)
        return writing(*failed);
    if (const int trailer = av_write_trailer(writer.get()); trailer < 0)
        return writing(Failure::encodeFailed(FFmpeg::errorText(trailer)));
    return samples;
}

Output flacOutput(const QString &path, double durationSeconds)
{
    Output output;
    output.byteCount = fileSize(path).value_or(0);
    output.durationSeconds = durationSeconds;
    return output;
}

} // namespace

Result<Output> writeFLAC(const Request &request, const QString &path, std::stop_token stop)
{
    FFmpeg::Input asset = request.source.isLocalFile() ? FFmpeg::openInput(request.source.toLocalFile()) : nullptr;
    if (!asset)
        return std::unexpected(Failure::unreadable());
    const QList<int> sounds = FFmpeg::audioStreams(*asset);

    // A sound file is copied whole: its rate, channels and order, and its depth up to 24 bits.
    if (FFmpeg::primaryVideoStream(*asset) < 0 && !sounds.isEmpty()) {
        const AVCodecParameters &source = *asset->streams[sounds.first()]->codecpar;
        FLACFormat format;
        format.sampleRate = source.sample_rate > 0 ? source.sample_rate : 44100;
        format.deep = MediaFacts::audioBitsPerSample(FFmpegCodes::streamDescription(source)) > 16;
        const int channels = std::clamp(source.ch_layout.nb_channels, 1, 8);
        if (source.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && flacNames(source.ch_layout)) {
            av_channel_layout_copy(&format.layout, &source.ch_layout);
        } else {
            av_channel_layout_default(&format.layout, channels);
            format.relabel = channels == source.ch_layout.nb_channels;
        }
        auto copied = encodeFLAC(*asset, sounds.first(), format, request.metadata, path, stop);
        av_channel_layout_uninit(&format.layout);
        if (copied)
            return flacOutput(path, double(*copied) / format.sampleRate);
        if (copied.error().stage == Stage::writing)
            return std::unexpected(copied.error().failure);
        // The sound did not open as a file of its own; read it like the sound of a movie.
        asset = FFmpeg::openInput(request.source.toLocalFile());
        if (!asset)
            return std::unexpected(Failure::unreadable());
    }

    if (sounds.isEmpty())
        return std::unexpected(Failure::noAudioTrack());
    // The sound of a movie: 16 bits, one or two channels, at the rate the facts give.
    const QList<MediaFacts::AudioTrack> &tracks = request.facts.audioTracks;
    const int sourceChannels = tracks.isEmpty() ? 2 : tracks.first().channels;
    FLACFormat format;
    format.sampleRate = tracks.isEmpty() || tracks.first().sampleRate < 1 ? 44100 : int(std::lround(tracks.first().sampleRate));
    av_channel_layout_default(&format.layout, sourceChannels < 2 ? 1 : 2);
    auto written = encodeFLAC(*asset, sounds.first(), format, request.metadata, path, stop);
    av_channel_layout_uninit(&format.layout);
    if (!written)
        return std::unexpected(written.error().failure);
    return flacOutput(path, request.facts.durationSeconds);
}

} // namespace Tamble::VideoPipeline
