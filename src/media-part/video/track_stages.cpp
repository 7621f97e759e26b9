/*
 * Turns a plan into tracks of the output: each track taken over becomes a TrackPair that joins an
 * input stream to a new stream in the writer, either copied as it is or run through a decoder,
 * filters and an encoder. videoStage and audioStage settle the main picture and sound, and fall
 * back to re-encoding when the muxer refuses a copy. addExtraTracks and copyMetadata then add
 * other sounds, subtitles, chapters, tags and cover pictures, which are copied or left out. They
 * share the writer held by Destination, whose streams stand in the order of these calls, so all of
 * it must happen before the header is written. No packets are moved here.
 */
#include "media-part/video/ffmpeg_codes.h"
#include "pipelines/media/media_vocabulary.h"
#include "media-part/video/transcode_parts.h"
#include "pipelines/work_threads.h"
#include "platform/localization.h"

#include <cmath>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace Tamble::VideoPipeline {
namespace {

// FFmpeg names this demuxer with a comma-separated list that begins with "mov", so the prefix is
// matched and not the whole name. An input without a demuxer is not in the family.
bool isMP4Family(const AVFormatContext &input)
{
    return input.iformat && QByteArrayView(input.iformat->name).startsWith("mov,");
}

// A side of the size a copied track is re-encoded at: at least 2, rounded, even.
int evenSide(double side)
{
    // Rounds first and then drops an odd remainder: 1079.6 gives 1080, while 1079.4 gives 1079 and
    // then 1078. A side of zero becomes 2. 4:2:0 pictures halve both sides, so an odd side would
    // not divide.
    const double rounded = std::round(std::max(side, 2.0));
    int even = int(rounded) - int(rounded) % 2;
    return even < 3 ? 2 : even;
}

// The video a planned copy is re-encoded as when the writer refuses the copy: the source's own
// codec at its stored size.
VideoPlan::Video fallbackVideo(const MediaFacts &facts)
{
    VideoPlan::Video video;
    video.codec = facts.videoCodec.value_or(QStringLiteral("avc1"));
    video.width = evenSide(facts.encodedSize.width);
    video.height = evenSide(facts.encodedSize.height);
    video.frameRateCap.reset();
    video.toneMapToSDR = false;
    // The pictures stay unturned at their stored size, so the rotation has to travel beside them
    // as the track's transform.
    video.transform = facts.preferredTransform;
    return video;
}

// The source's tag when the writer's muxer knows it for the same codec; else the muxer chooses.
uint32_t compatibleTag(const AVOutputFormat &format, const AVCodecParameters &parameters)
{
    // Tags belong to a container: the same tag may be unknown to another muxer or mean another
    // codec there, and a muxer can refuse the header over it. The lookup therefore goes through
    // the writer's own table.
    if (!parameters.codec_tag || !format.codec_tag)
        return 0;
    return av_codec_get_id(format.codec_tag, parameters.codec_tag) == parameters.codec_id ? parameters.codec_tag : 0;
}

void copyLanguage(const AVStream &from, AVStream &to)
{
    if (const AVDictionaryEntry *language = av_dict_get(from.metadata, "language", nullptr, 0))
        av_dict_set(&to.metadata, "language", language->value, 0);
}

bool deeperThan(AVPixelFormat format, int depth)
{
    // The first component speaks for the whole format: yuv420p10 has a depth of 10, which is
    // deeper than 8. An unknown format has no descriptor and counts as not deeper.
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    return descriptor && descriptor->comp[0].depth > depth;
}

bool hasAlpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool encoderTakes(const AVCodec &codec, AVPixelFormat format)
{
    // An encoder without a list does not say what it takes, so the wanted format passes here and
    // avcodec_open2 has the last word. A list ends at AV_PIX_FMT_NONE; there is no count.
    if (!codec.pix_fmts)
        return true;
    for (const AVPixelFormat *f = codec.pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format)
            return true;
    }
    return false;
}

// The pictures an encoder is fed: 8-bit 4:2:0 for H.264 and tone-mapped video, ten bits where
// the codec and the source have them, full range for Motion JPEG.
AVPixelFormat encoderPixelFormat(const VideoSettings &settings, const AVCodec &codec, const AVCodecParameters &source,
                                 bool toneMapped)
{
    const auto sourceFormat = AVPixelFormat(source.format);
    // Tone mapping ends in SDR, so a ten-bit source counts as deep only while it is not mapped.
    // With HEVC the same source gives ten bits unmapped and 8 bits mapped.
    const bool deep = !toneMapped && deeperThan(sourceFormat, 8);
    AVPixelFormat wanted = AV_PIX_FMT_YUV420P;
    switch (settings.codecType) {
    case CodecType::h264:
        wanted = AV_PIX_FMT_YUV420P;
        break;
    case CodecType::hevc:
    case CodecType::hevcWithAlpha:
        wanted = deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        break;
    case CodecType::proRes4444:
        wanted = hasAlpha(sourceFormat) ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV444P10LE;
        break;
    case CodecType::proRes422Proxy:
    case CodecType::proRes422LT:
    case CodecType::proRes422:
    case CodecType::proRes422HQ:
        wanted = AV_PIX_FMT_YUV422P10LE;
        break;
    case CodecType::jpeg:
        wanted = AV_PIX_FMT_YUVJ420P;
        break;
    }
    // An encoder that does not list the wanted format gets the first one it lists, so depth or
    // chroma can differ from the choice above. Code that needs the real format has to read it from
    // the encoder context.
    if (encoderTakes(codec, wanted))
        return wanted;
    return codec.pix_fmts ? codec.pix_fmts[0] : AV_PIX_FMT_YUV420P;
}

// Timestamps are multiplied and divided by the parts of a time base, so a zero or negative part
// would spoil each rescale. 1/600 stands in for such a base.
AVRational usableTimeBase(AVRational timeBase)
{
    return timeBase.num > 0 && timeBase.den > 0 ? timeBase : AVRational{1, 600};
}

// The decoder and encoder are opened first and the output stream is added last, because its
// parameters are read from the opened encoder. The pair holds both codec contexts, while the
// stream belongs to the writer. Failure::unwritable covers a refusal by the container, the encoder
// or the muxer; Failure::undecodable means the source's codec could not be opened.
Result<TrackPair> reencodedVideo(AVFormatContext &asset, int index, const VideoPlan::Video &video, qint64 bitrate,
                                 const Request &request, const Destination &destination)
{
    AVFormatContext &writer = *destination.writer;
    const AVStream &input = *asset.streams[index];
    const bool lowPower = request.isLowPowerMode && request.isLowPowerMode();
    const VideoSettings settings = videoSettings(video, bitrate, request.facts, lowPower);
    if (!MediaFacts::containerAccepts(destination.container, settings.codecTag))
        return std::unexpected(Failure::unwritable());
    const AVCodec *codec = avcodec_find_encoder_by_name(settings.encoder.toLatin1().constData());
    // The query answers 1 for yes, 0 for no and a negative number when the muxer cannot tell. Only
    // a clear yes goes on.
    if (!codec || avformat_query_codec(writer.oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1)
        return std::unexpected(Failure::unwritable());

    TrackPair pair;
    pair.inputIndex = index;
    pair.isVideo = true;
    // A decoder holds pictures for each of its threads; the settings say when fewer will do.
    pair.decoder = FFmpeg::openDecoder(input, settings.decoderThreads.value_or(0));
    if (!pair.decoder)
        return std::unexpected(Failure::undecodable(undecodableCodecName(request.facts.videoCodec)));

    pair.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext &encoder = *pair.encoder;
    encoder.width = settings.width;
    encoder.height = settings.height;
    encoder.pix_fmt = encoderPixelFormat(settings, *codec, *input.codecpar, video.toneMapToSDR);
    // The source's own base lets its timestamps be kept without rounding: in 1/30000, a picture at
    // 30000/1001 frames a second lasts exactly 1001 ticks.
    encoder.time_base = usableTimeBase(input.time_base);
    if (settings.expectedSourceFrameRate)
        encoder.framerate = AVRational{*settings.expectedSourceFrameRate, 1};
    encoder.thread_count = WorkThreads::current();
    encoder.color_range = settings.codecType == CodecType::jpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (!settings.color) {
        // Not tone-mapped: the pictures keep the colour description they came with.
        encoder.color_primaries = input.codecpar->color_primaries;
        encoder.color_trc = input.codecpar->color_trc;
        encoder.colorspace = input.codecpar->color_space;
    }
    // Stored pixels need not be square: 1440x1080 with 4:3 pixels is shown as 1920x1080 and would
    // look squeezed without the ratio. A numerator of 0 means unknown and leaves the encoder's
    // default.
    if (!video.toneMapToSDR && input.codecpar->sample_aspect_ratio.num > 0)
        encoder.sample_aspect_ratio = input.codecpar->sample_aspect_ratio;
    // Muxers with this flag keep the codec's headers once in the file's header and not in the
    // packets. The encoder has to know before it is opened, since it prepares those headers then.
    if (writer.oformat->flags & AVFMT_GLOBALHEADER)
        encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    for (const auto &[name, value] : settings.options)
        av_dict_set(&options, name.constData(), value.constData(), 0);
    // avcodec_open2 takes out the options it uses and leaves the others in the dictionary, so the
    // dictionary is freed before the result is looked at, on failure too.
    const int opened = avcodec_open2(&encoder, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::unexpected(Failure::unwritable());

    AVStream *output = avformat_new_stream(&writer, nullptr);
    if (!output || avcodec_parameters_from_context(output->codecpar, &encoder) < 0)
        return std::unexpected(Failure::unwritable());
    output->codecpar->codec_tag = FFmpegCodes::tagOf(settings.codecTag);
    // This is a proposal: avformat_write_header may give the stream another base. Packets must be
    // rescaled from the encoder's base to the one the stream has after the header.
    output->time_base = encoder.time_base;
    if (encoder.framerate.num > 0)
        output->avg_frame_rate = encoder.framerate;
    copyLanguage(input, *output);
    setDisplayTransform(*output, video.transform);
    pair.output = output;

    // A tone-mapped plan is made at the size shown; the pictures are turned before they are scaled.
    const QByteArray turn = video.toneMapToSDR ? MediaFilters::orientationFilters(FFmpeg::displayTransform(input))
                                               : QByteArray();
    const QByteArray toneMap = video.toneMapToSDR ? MediaFilters::toneMapFilters(request.facts.transferFunction)
                                                  : QByteArray();
    pair.filters = MediaFilters::chain({turn, toneMap});
    pair.fitsToEncoder = true;

    // The plan's cap comes first, then the source's nominal rate, and 30 when the source states
    // none.
    const double rate = video.frameRateCap ? double(*video.frameRateCap)
                        : request.facts.nominalFrameRate > 0 ? double(request.facts.nominalFrameRate)
                                                             : 30.0;
    // The length of one picture in encoder ticks. At 30 frames a second in a base of 1/600 it is
    // 20; at 60 in a base of 1/24 the result 0.4 rounds to 0 and is raised to 1, so that time
    // still moves forward.
    pair.frameDuration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(av_d2q(rate, 1 << 20)), encoder.time_base));
    return pair;
}

// FFmpeg's name of an encoder's channel layout, as the format filter takes it.
QByteArray describedLayout(const AVChannelLayout &layout)
{
    // A layout that is only a count of channels has no name to describe. Two channels give "2c",
    // which FFmpeg reads as its default layout for two channels.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        return QByteArray::number(layout.nb_channels) + 'c';
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return QByteArray(text);
}

Result<TrackPair> reencodedAudio(AVFormatContext &asset, int index, int bitrateKbps, const Request &request,
                                 const Destination &destination)
{
    AVFormatContext &writer = *destination.writer;
    const AVStream &input = *asset.streams[index];
    const AudioSettings settings = audioSettings(index, bitrateKbps, request.facts, destination.container);
    const AVCodec *codec = avcodec_find_encoder_by_name(settings.writer.encoder.toLatin1().constData());
    if (!codec || avformat_query_codec(writer.oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1)
        return std::unexpected(Failure::unwritable());

    TrackPair pair;
    pair.inputIndex = index;
    pair.decoder = FFmpeg::openDecoder(input, 0);
    if (!pair.decoder)
        return std::unexpected(Failure::undecodable(std::nullopt));

    pair.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext &encoder = *pair.encoder;
    encoder.sample_fmt = av_get_sample_fmt(settings.writer.sampleFormat.toLatin1().constData());
    encoder.sample_rate = int(std::llround(settings.writer.sampleRate));
    // One tick is one sample: at 48000 Hz, a frame of 1024 samples lasts 1024 ticks. The floor of
    // 1 keeps the denominator valid if the rate comes out as 0.
    encoder.time_base = AVRational{1, std::max(encoder.sample_rate, 1)};
    encoder.thread_count = WorkThreads::current();
    if (writer.oformat->flags & AVFMT_GLOBALHEADER)
        encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The settings name the rate, the layout and (AAC) the bitrate as encoder options.
    AVDictionary *options = nullptr;
    for (const auto &[name, value] : settings.writer.options)
        av_dict_set(&options, name.constData(), value.constData(), 0);
    const int opened = avcodec_open2(&encoder, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::unexpected(Failure::unwritable());

    AVStream *output = avformat_new_stream(&writer, nullptr);
    if (!output || avcodec_parameters_from_context(output->codecpar, &encoder) < 0)
        return std::unexpected(Failure::unwritable());
    output->time_base = encoder.time_base;
    copyLanguage(input, *output);
    pair.output = output;
    // Built after the encoder is opened, since the options can settle the rate and layout only
    // then. Stereo fltp at 48000 Hz gives
    // "aresample=48000,aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo"; %1 is
    // filled in both places.
    pair.filters = QStringLiteral("aresample=%1,aformat=sample_fmts=%2:sample_rates=%1:channel_layouts=%3")
                       .arg(encoder.sample_rate)
                       .arg(QString::fromLatin1(av_get_sample_fmt_name(encoder.sample_fmt)))
                       .arg(QString::fromLatin1(describedLayout(encoder.ch_layout)))
                       .toLatin1();
    return pair;
}

} // namespace

// Asks the muxer itself by writing a header for this one track into memory, in a throwaway context
// of the same format. The real writer is not touched, so a refusal leaves no half-made stream in
// it. Failing to set up the trial counts as a refusal, and the caller re-encodes or leaves the
// track out.
bool muxerTakesCopy(const AVFormatContext &writer, const AVCodecParameters &parameters, int disposition)
{
    AVFormatContext *trial = nullptr;
    if (avformat_alloc_output_context2(&trial, writer.oformat, nullptr, nullptr) < 0 || !trial)
        return false;
    bool takes = false;
    AVStream *stream = avformat_new_stream(trial, nullptr);
    if (stream && avcodec_parameters_copy(stream->codecpar, &parameters) >= 0
        && avio_open_dyn_buf(&trial->pb) >= 0) {
        stream->codecpar->codec_tag = compatibleTag(*trial->oformat, parameters);
        stream->disposition = disposition;
        stream->time_base = parameters.sample_rate > 0 ? AVRational{1, parameters.sample_rate} : AVRational{1, 600};
        takes = avformat_write_header(trial, nullptr) >= 0;
        uint8_t *buffer = nullptr;
        // Closing the dynamic buffer hands its memory to the caller, so it is freed here whether
        // or not the header was written. The context does not free its pb itself, and clearing the
        // pointer keeps it from naming a closed buffer.
        avio_close_dyn_buf(trial->pb, &buffer);
        av_free(buffer);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return takes;
}

// Gives the writer a stream with the source's parameters and opens no codec. On failure the pair
// comes back without an output, so callers must test that before they use it. Call muxerTakesCopy
// first: a stream added here stays in the writer.
TrackPair copiedTrack(AVFormatContext &asset, int inputIndex, AVFormatContext &writer)
{
    const AVStream &input = *asset.streams[inputIndex];
    TrackPair pair;
    pair.inputIndex = inputIndex;
    // A cover picture has the video media type too, but it is a single still and must not be
    // handled as the moving track.
    pair.isVideo = input.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !FFmpeg::isPicture(input);
    AVStream *output = avformat_new_stream(&writer, nullptr);
    if (!output || avcodec_parameters_copy(output->codecpar, input.codecpar) < 0)
        return pair;
    output->codecpar->codec_tag = compatibleTag(*writer.oformat, *input.codecpar);
    output->time_base = usableTimeBase(input.time_base);
    output->disposition = input.disposition;
    output->avg_frame_rate = input.avg_frame_rate;
    copyLanguage(input, *output);
    if (pair.isVideo)
        setDisplayTransform(*output, FFmpeg::displayTransform(input));
    pair.output = output;
    return pair;
}

void setDisplayTransform(AVStream &stream, const AffineTransform &transform)
{
    // A stream without a matrix is shown unturned, so the identity needs no side data.
    if (transform == AffineTransform::identity())
        return;
    auto *matrix = reinterpret_cast<int32_t *>(
        av_stream_new_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix)
        return;
    // The first two columns are 16.16 fixed point, so 1.0 becomes 65536 and a shift of 1080
    // becomes 70778880. The last column is 2.30, which is why its final 1.0 is written as 1 << 30.
    // The stream owns the matrix memory.
    const auto fixed = [](double value) { return int32_t(std::lround(value * 65536.0)); };
    matrix[0] = fixed(transform.a);
    matrix[1] = fixed(transform.b);
    matrix[2] = 0;
    matrix[3] = fixed(transform.c);
    matrix[4] = fixed(transform.d);
    matrix[5] = 0;
    matrix[6] = fixed(transform.tx);
    matrix[7] = fixed(transform.ty);
    matrix[8] = 1 << 30;
}

// An audio-only plan gives an empty stage, which is not an error, while a missing picture track is
// one for the other modes. A planned copy that is refused goes on to the re-encoding below instead
// of failing.
Result<VideoStage> videoStage(AVFormatContext &asset, const Request &request, const Destination &destination)
{
    const VideoPlan &plan = request.plan;
    if (std::holds_alternative<VideoPlan::Mode::AudioOnly>(plan.mode.value))
        return VideoStage{};
    const int index = FFmpeg::primaryVideoStream(asset);
    if (index < 0)
        return std::unexpected(Failure::noVideoTrack());
    const AVStream &input = *asset.streams[index];

    const bool copies = std::holds_alternative<VideoPlan::Mode::Passthrough>(plan.mode.value);
    VideoPlan::Video video;
    if (copies) {
        // Two checks must agree: the container has to accept the codec by its code, and the muxer
        // has to write a header for these very parameters.
        const QString code = FFmpegCodes::codeOf(*input.codecpar, isMP4Family(asset));
        if (MediaFacts::containerAccepts(destination.container, code)
            && muxerTakesCopy(*destination.writer, *input.codecpar)) {
            VideoStage stage;
            stage.stage = copiedTrack(asset, index, *destination.writer);
            if (!stage.stage->output)
                return std::unexpected(Failure::unwritable());
            stage.width = input.codecpar->width;
            stage.height = input.codecpar->height;
            return stage;
        }
        video = fallbackVideo(request.facts);
    } else {
        // A mode without re-encoding settings of its own falls back to the source's codec and
        // size.
        video = plan.mode.reencoded() ? *plan.mode.reencoded() : fallbackVideo(request.facts);
    }

    const qint64 bitrate = request.videoBitrate ? *request.videoBitrate
                                                : estimatedBitrate(request.tier, video, request.facts);
    auto pair = reencodedVideo(asset, index, video, bitrate, request, destination);
    if (!pair)
        return std::unexpected(pair.error());
    VideoStage stage;
    stage.stage = std::move(*pair);
    stage.width = video.width;
    stage.height = video.height;
    // An accepted copy has already returned, so a plan that copies gets here only after a refusal.
    stage.demoted = copies;
    stage.bitrate = bitrate;
    return stage;
}

// Takes the first sound stream. An empty result means that the output has no sound, either because
// the plan drops it or because the source has none; the latter is an error only when sound is all
// that was asked for.
Result<std::optional<TrackPair>> audioStage(AVFormatContext &asset, const Request &request,
                                            const Destination &destination)
{
    const VideoPlan &plan = request.plan;
    if (std::holds_alternative<VideoPlan::Audio::Drop>(plan.audio.value))
        return std::optional<TrackPair>();
    const QList<int> streams = FFmpeg::audioStreams(asset);
    if (streams.isEmpty()) {
        if (std::holds_alternative<VideoPlan::Mode::AudioOnly>(plan.mode.value))
            return std::unexpected(Failure::noAudioTrack());
        return std::optional<TrackPair>();
    }
    const int index = streams.first();
    // This rate holds when a planned copy is refused, as such a plan names none.
    int kbps = 128;
    if (std::holds_alternative<VideoPlan::Audio::Passthrough>(plan.audio.value)) {
        if (muxerTakesCopy(*destination.writer, *asset.streams[index]->codecpar)) {
            TrackPair pair = copiedTrack(asset, index, *destination.writer);
            if (!pair.output)
                return std::unexpected(Failure::unwritable());
            return std::optional<TrackPair>(std::move(pair));
        }
    } else if (const auto *reencode = std::get_if<VideoPlan::Audio::Reencode>(&plan.audio.value)) {
        kbps = reencode->bitrateKbps;
    }
    auto pair = reencodedAudio(asset, index, kbps, request, destination);
    if (!pair)
        return std::unexpected(pair.error());
    return std::optional<TrackPair>(std::move(*pair));
}

// Tracks that cannot be taken over do not fail the conversion: one note stands for each kind,
// however many tracks were left out. The main sound must already be settled, because its index is
// what keeps it from being added twice.
ExtraTracks addExtraTracks(AVFormatContext &asset, const Request &request, const Destination &destination,
                           int primaryAudio, bool hasChapterHost)
{
    const VideoPlan &plan = request.plan;
    AVFormatContext &writer = *destination.writer;
    ExtraTracks extra;

    QList<int> sounds = FFmpeg::audioStreams(asset);
    // With sounds 1, 2 and 3 and 1 as the main one, 2 and 3 remain. An index of -1 means no main
    // sound was taken, and the first is set aside instead.
    if (!sounds.isEmpty())
        sounds.removeOne(primaryAudio >= 0 ? primaryAudio : sounds.first());
    if (!sounds.isEmpty() && !std::holds_alternative<VideoPlan::Audio::Drop>(plan.audio.value)) {
        // Further sounds are carried only when picture and sound are both planned as copies.
        // Otherwise they are all left out and noted, without trying the muxer.
        const bool copiesAll = std::holds_alternative<VideoPlan::Mode::Passthrough>(plan.mode.value)
                               && std::holds_alternative<VideoPlan::Audio::Passthrough>(plan.audio.value);
        bool leftOut = !copiesAll;
        if (copiesAll) {
            for (int index : sounds) {
                if (muxerTakesCopy(writer, *asset.streams[index]->codecpar)) {
                    TrackPair pair = copiedTrack(asset, index, writer);
                    if (pair.output) {
                        extra.pairs.push_back(std::move(pair));
                        continue;
                    }
                }
                leftOut = true;
            }
        }
        if (leftOut)
            extra.notes.append(localized("note.track.more_sound"));
    }

    // FFmpeg reads a QuickTime chapter track into the file's chapter list; its text track never
    // shows as a subtitle stream.
    if (!std::holds_alternative<VideoPlan::Mode::AudioOnly>(plan.mode.value)) {
        bool leftOut = false;
        for (unsigned i = 0; i < asset.nb_streams; ++i) {
            const AVStream &stream = *asset.streams[i];
            if (stream.codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
                continue;
            if (muxerTakesCopy(writer, *stream.codecpar)) {
                TrackPair pair = copiedTrack(asset, int(i), writer);
                if (pair.output) {
                    extra.pairs.push_back(std::move(pair));
                    continue;
                }
            }
            leftOut = true;
        }
        if (leftOut)
            extra.notes.append(localized("note.track.subtitles"));
    }

    if (asset.nb_chapters > 0) {
        // The MP4 and QuickTime muxers write chapters as a chapter track of the first track.
        const QByteArrayView muxer(writer.oformat->name);
        const bool carries = hasChapterHost && (muxer == "mp4" || muxer == "mov" || muxer == "ipod");
        if (carries) {
            const int64_t offset = asset.start_time == AV_NOPTS_VALUE ? 0 : asset.start_time;
            // The writer frees this array and its chapters, so both must come from FFmpeg's
            // allocator. A failed realloc leaves the old array valid, which is why the pointer is
            // replaced only after the check.
            auto **chapters = static_cast<AVChapter **>(
                av_realloc_array(writer.chapters, writer.nb_chapters + asset.nb_chapters, sizeof(AVChapter *)));
            if (chapters) {
                writer.chapters = chapters;
                for (unsigned i = 0; i < asset.nb_chapters; ++i) {
                    const AVChapter &from = *asset.chapters[i];
                    auto *to = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
                    if (!to)
                        break;
                    // The file's start time is in microseconds and the chapter's in its own base.
                    // A start of 500000 is 500 ticks of 1/1000, so a chapter from 2500 to 9500
                    // becomes 2000 to 9000. One from 0 would begin at -500 and is held at 0, and
                    // an end is never before its start.
                    const int64_t shift = av_rescale_q(offset, AVRational{1, AV_TIME_BASE}, from.time_base);
                    to->id = from.id;
                    to->time_base = from.time_base;
                    to->start = std::max<int64_t>(from.start - shift, 0);
                    to->end = std::max<int64_t>(from.end - shift, to->start);
                    av_dict_copy(&to->metadata, from.metadata, 0);
                    // The count grows after the chapter is filled in, so if an allocation fails
                    // the list is shorter but holds no empty entries.
                    writer.chapters[writer.nb_chapters++] = to;
                }
            }
        } else {
            extra.notes.append(localized("note.track.chapters"));
        }
    }
    return extra;
}

bool isFreeOfLocation(const QString &key)
{
    // Looks for the word anywhere in the key, so "location", "location-eng" and
    // "com.apple.quicktime.location.ISO6709" are all caught.
    return !key.contains(QLatin1StringView("location"), Qt::CaseInsensitive);
}

void copyContainerTags(const AVFormatContext &asset, ConvertRecipe::Metadata policy, AVFormatContext &writer)
{
    if (policy == ConvertRecipe::Metadata::stripAll) {
        // Nothing at all: not even the writer's own name, which it adds unless told not to.
        writer.flags |= AVFMT_FLAG_BITEXACT;
        return;
    }
    bool keyed = false;
    const AVDictionaryEntry *entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches each entry, and passing the last one back
    // moves on to the next.
    while ((entry = av_dict_get(asset.metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (policy == ConvertRecipe::Metadata::stripLocation && !isFreeOfLocation(QString::fromUtf8(entry->key)))
            continue;
        av_dict_set(&writer.metadata, entry->key, entry->value, 0);
        // Set only by keys that were really copied; one skipped for its location does not count.
        keyed = keyed || std::strchr(entry->key, '.');
    }
    // Cameras store make, model, capture date and place as QuickTime keys ("com.apple.quicktime.
    // make"); the MP4 and QuickTime writers keep such keys only when they write keys at all.
    const QByteArrayView muxer(writer.oformat->name);
    // The plus sign adds the flag to those already set. It must be set before the header is
    // written, when the muxer reads its options.
    if (keyed && (muxer == "mp4" || muxer == "mov" || muxer == "ipod"))
        av_opt_set(writer.priv_data, "movflags", "+use_metadata_tags", 0);
}

// Under stripAll no tags are added, but the language set when the stream was made stays.
void copyStreamTags(const AVStream &from, AVStream &to, ConvertRecipe::Metadata policy, bool reencoded)
{
    if (policy == ConvertRecipe::Metadata::stripAll)
        return;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(from.metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (policy == ConvertRecipe::Metadata::stripLocation && !isFreeOfLocation(QString::fromUtf8(entry->key)))
            continue;
        // A re-encoded track was not made by the source's encoder.
        if (reencoded && std::string_view(entry->key) == "encoder")
            continue;
        av_dict_set(&to.metadata, entry->key, entry->value, 0);
    }
}

// Runs after the other tracks are added, so cover pictures come last in the writer. A picture the
// muxer refuses is left out without a note.
void copyMetadata(AVFormatContext &asset, ConvertRecipe::Metadata policy, const Destination &destination,
                  std::vector<TrackPair> &pairs)
{
    AVFormatContext &writer = *destination.writer;
    copyContainerTags(asset, policy, writer);
    if (policy == ConvertRecipe::Metadata::stripAll)
        return;
    // Cover pictures are metadata of the file, not a video track.
    for (unsigned i = 0; i < asset.nb_streams; ++i) {
        const AVStream &stream = *asset.streams[i];
        // The trial gets the disposition as well, since a muxer can treat an attached picture
        // differently from a video track of the same codec.
        if (!(stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
            || !muxerTakesCopy(writer, *stream.codecpar, stream.disposition))
            continue;
        TrackPair pair = copiedTrack(asset, int(i), writer);
        if (pair.output)
            pairs.push_back(std::move(pair));
    }
}

} // namespace Tamble::VideoPipeline
