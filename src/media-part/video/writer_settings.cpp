#include "media-part/video/ffmpeg_codes.h"
#include "media-part/video/ffmpeg_support.h"
#include "pipelines/media/media_vocabulary.h"
#include "pipelines/media/video_pipeline.h"
#include "platform/file_name.h"

#include <QFile>

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace Tamble::VideoPipeline {
namespace {


// The code whose encoder writes a codec type. FFmpeg has no encoder for HEVC with alpha; its
// pictures are written as plain HEVC.
QString encoderCode(CodecType type)
{
    switch (type) {
    case CodecType::h264: return QStringLiteral("avc1");
    case CodecType::hevc: return QStringLiteral("hvc1");
    case CodecType::hevcWithAlpha: return QStringLiteral("hvc1");
    case CodecType::proRes422Proxy: return QStringLiteral("apco");
    case CodecType::proRes422LT: return QStringLiteral("apcs");
    case CodecType::proRes422: return QStringLiteral("apcn");
    case CodecType::proRes422HQ: return QStringLiteral("apch");
    case CodecType::proRes4444: return QStringLiteral("ap4h");
    case CodecType::jpeg: return QStringLiteral("jpeg");
    }
    return QStringLiteral("avc1");
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

void add(EncoderOptions &options, const char *name, const QByteArray &value)
{
    options.append({QByteArray(name), value});
}

// FFmpeg's layout for a channel count when the sound names none: its default order for one or
// two channels, discrete channels in order beyond.
QByteArray layoutText(const std::optional<QByteArray> &layout, int channels)
{
    if (layout)
        return *layout;
    return channels <= 2 ? number(channels) + "c" : number(channels) + " channels";
}

int channelCount(const QByteArray &layout)
{
    AVChannelLayout parsed{};
    const int count = av_channel_layout_from_string(&parsed, layout.constData()) < 0 ? 0 : parsed.nb_channels;
    av_channel_layout_uninit(&parsed);
    return count;
}

} // namespace

std::optional<ContainerFormat> fileType(const QString &typeIdentifier)
{
    // clang-format off
    static const std::tuple<const char *, const char *, const char *, const char *> formats[] = {
        {"public.mpeg-4", "mp4", "mp4", ""},
        {"com.apple.quicktime-movie", "mov", "mov", ""},
        // The MP4 muxer under the M4V brand: FFmpeg's iPod muxer refuses HEVC.
        {"com.apple.m4v-video", "mp4", "m4v", "M4V "},
        // The iPod muxer writes the M4A brand.
        {"com.apple.m4a-audio", "ipod", "m4a", ""},
        {"com.microsoft.waveform-audio", "wav", "wav", ""},
        {"public.aiff-audio", "aiff", "aiff", ""},
        {"com.apple.coreaudio-format", "caf", "caf", ""},
    };
    // clang-format on
    for (const auto &[identifier, muxer, extension, brand] : formats) {
        if (typeIdentifier == QLatin1StringView(identifier))
            return ContainerFormat{QString::fromLatin1(muxer), QString::fromLatin1(extension), QByteArray(brand)};
    }
    return std::nullopt;
}

void OutputDeleter::operator()(AVFormatContext *context) const
{
    if (context->pb)
        avio_closep(&context->pb);
    avformat_free_context(context);
}

std::expected<Writer, int> makeWriter(const QString &path, const ContainerFormat &fileType)
{
    FFmpeg::routeLogging();
    const QByteArray name = FileName::encode(path);
    AVFormatContext *context = nullptr;
    const int allocated =
        avformat_alloc_output_context2(&context, nullptr, fileType.muxer.toLatin1().constData(), name.constData());
    if (allocated < 0 || !context)
        return std::unexpected(allocated < 0 ? allocated : AVERROR(EINVAL));
    Writer writer(context);
    if (!fileType.brand.isEmpty() && av_opt_set(writer->priv_data, "brand", fileType.brand.constData(), 0) < 0)
        return std::unexpected(AVERROR(EINVAL));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&writer->pb, ("file:" + name).constData(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::unexpected(opened);
    return writer;
}

VideoSettings videoSettings(const VideoPlan::Video &video, qint64 bitrate, const MediaFacts &facts,
                            bool maximizePowerEfficiency)
{
    VideoSettings settings;
    settings.codecType = codecType(video.codec);
    const auto encoder = FFmpegCodes::encoderFor(encoderCode(settings.codecType));
    settings.encoder = QString::fromLatin1(encoder->name);
    settings.codecTag = QString::fromLatin1(encoder->tag);
    settings.width = video.width;
    settings.height = video.height;
    settings.scaling = ScalingMode::resizeAspect;

    // Rate settings apply to every encoder but ProRes, whose profile alone decides its rate.
    if (!MediaVocabulary::isProResCodec(video.codec)) {
        settings.averageBitrate = bitrate;
        settings.bytesPerSecondLimit = bitrate / 8;
        if (facts.nominalFrameRate > 0)
            settings.expectedSourceFrameRate = int(std::round(facts.nominalFrameRate));
        settings.maximizePowerEfficiency = facts.durationSeconds > 0 && maximizePowerEfficiency;
    }
    if (video.toneMapToSDR)
        settings.color = ColorProperties{QStringLiteral("bt709"), QStringLiteral("bt709"), QStringLiteral("bt709")};

    EncoderOptions &options = settings.options;
    if (encoder->profile)
        add(options, "profile", encoder->profile);
    if (settings.averageBitrate) {
        add(options, "b", number(*settings.averageBitrate));
        // A one-second rate buffer: no second of the stream takes more than the limit.
        add(options, "maxrate", number(*settings.bytesPerSecondLimit * 8));
        add(options, "bufsize", number(*settings.bytesPerSecondLimit * 8));
    }
    const bool x26x = settings.encoder == u"libx264" || settings.encoder == u"libx265";
    // Software encoders spend less energy with a faster preset.
    if (settings.maximizePowerEfficiency && x26x)
        add(options, "preset", "faster");
    if (settings.color) {
        add(options, "color_primaries", settings.color->primaries.toLatin1());
        add(options, "color_trc", settings.color->transfer.toLatin1());
        add(options, "colorspace", settings.color->matrix.toLatin1());
    }
    const bool large = qint64(video.width) * video.height > kLargePicture;
    if (settings.encoder == u"libx265") {
        QByteArray params = "log-level=error";
        // x265 keeps every picture it was handed, with a quarter-size copy and the costs its
        // lookahead measures, until that picture is written: at UHD some 45 MB each. Its defaults
        // (20 pictures of lookahead, 4 B-frames, a frame in flight for every few cores) hold over
        // 1.5 GB there; large pictures get a lookahead of 4, 2 B-frames and one frame in flight,
        // which the wavefront still spreads over the cores. x265 takes large pictures far slower
        // than one decoder thread gives them, so that thread is all they get.
        if (large) {
            params += ":frame-threads=1:rc-lookahead=4:bframes=2";
            settings.decoderThreads = 1;
        }
        add(options, "x265-params", params);
    } else if (settings.encoder == u"libx264" && large) {
        // x264 holds a UHD picture with its half-pel planes and lookahead data, some 40 MB, for
        // every picture of its lookahead (40) and every frame in flight (one and a half per core):
        // over 2 GB. Spread over the cores in slices, one frame is in flight, and the lookahead is
        // held to 10 pictures; the decoder feeding it needs no more than two threads to keep up.
        add(options, "x264-params", "sliced-threads=1:rc-lookahead=10");
        settings.decoderThreads = 2;
    }
    return settings;
}

AudioParameters audioParameters(const MediaFacts &facts, const QString &container, int bitrateKbps)
{
    AudioParameters parameters;
    const bool linearPCM = MediaVocabulary::isPCMContainer(container);
    if (!facts.audioTracks.isEmpty()) {
        const MediaFacts::AudioTrack &track = facts.audioTracks.first();
        parameters.channels = std::clamp(track.channels, 1, linearPCM ? 8 : 2);
        parameters.sampleRate = track.sampleRate;
    }
    if (!linearPCM)
        parameters.sampleRate = std::isnan(parameters.sampleRate) ? 8000 : std::clamp(parameters.sampleRate, 8000.0, 48000.0);
    const double factor = parameters.sampleRate >= 44100 ? 5.4 : 2.9;
    const double ceiling = std::trunc(parameters.channels * parameters.sampleRate * factor / 1000);
    const double bitrate = std::min(double(bitrateKbps), ceiling);
    parameters.bitrateKbps = bitrate >= 8 ? int(bitrate) : 8;
    return parameters;
}

AudioSettings audioSettings(int streamIndex, int bitrateKbps, const MediaFacts &facts, const QString &container)
{
    const AudioParameters parameters = audioParameters(facts, container, bitrateKbps);
    const bool linearPCM = MediaVocabulary::isPCMContainer(container);
    const bool deep = !facts.audioTracks.isEmpty() && facts.audioTracks.first().bitsPerSample > 16;
    const int bitDepth = linearPCM && deep ? 24 : 16;
    const int channels = std::max(parameters.channels, 1);

    std::optional<QByteArray> layout;
    if (channels >= 3) {
        // The source's own layout only when it names exactly these channels.
        const auto sourceLayout = facts.audioTracks.isEmpty() ? std::nullopt : facts.audioTracks.first().channelLayout;
        if (sourceLayout && channelCount(*sourceLayout) == channels)
            layout = sourceLayout;
        else
            layout = number(channels) + " channels";
    }

    AudioSettings settings;
    AudioSettings::Reader &reader = settings.reader;
    reader.streamIndex = streamIndex;
    reader.sampleFormat = bitDepth == 24 ? QStringLiteral("s32") : QStringLiteral("s16");
    reader.bitDepth = bitDepth;
    reader.sampleRate = parameters.sampleRate;
    reader.channels = parameters.channels;
    reader.channelLayout = layout;

    AudioSettings::Writer &writer = settings.writer;
    writer.sampleRate = parameters.sampleRate;
    writer.channels = channels;
    writer.channelLayout = layout;
    writer.expectsMediaDataInRealTime = false;
    add(writer.options, "ar", number(qint64(std::llround(parameters.sampleRate))));
    add(writer.options, "ch_layout", layoutText(layout, channels));
    if (linearPCM) {
        writer.formatID = QStringLiteral("lpcm");
        writer.bigEndian = container == u"public.aiff-audio";
        writer.bitDepth = bitDepth;
        writer.encoder = QStringLiteral("pcm_s%1%2").arg(bitDepth).arg(writer.bigEndian ? u"be" : u"le");
        writer.sampleFormat = reader.sampleFormat;
    } else {
        writer.formatID = QStringLiteral("aac ");
        writer.encoder = QStringLiteral("aac");
        writer.sampleFormat = QStringLiteral("fltp");
        writer.bitrate = qint64(parameters.bitrateKbps) * 1000;
        add(writer.options, "b", number(*writer.bitrate));
    }
    return settings;
}

} // namespace Tamble::VideoPipeline
