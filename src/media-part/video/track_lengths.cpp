#include "media-part/video/ffmpeg_support.h"
#include "pipelines/media/video_pipeline.h"

#include <algorithm>

namespace Tamble::VideoPipeline {
namespace {

// Slack on top of one frame or packet: containers round their track lengths to their own clocks.
constexpr double kRoundingSlack = 0.02;

double streamSeconds(const AVFormatContext &file, const AVStream &stream)
{
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        return double(stream.duration) * av_q2d(stream.time_base);
    return FFmpeg::durationSeconds(file);
}

// The length of one frame of a video stream, or one packet of a sound stream, in seconds.
double unitSeconds(const AVStream &stream)
{
    const AVCodecParameters &codec = *stream.codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
            if (rate.num > 0 && rate.den > 0)
                return 1.0 / av_q2d(rate);
        }
        return 1.0 / 24;
    }
    const int rate = codec.sample_rate > 0 ? codec.sample_rate : 44100;
    const int samples = codec.frame_size > 0 ? codec.frame_size : 1024;
    return double(samples) / rate;
}

int firstAudioStream(const AVFormatContext &file)
{
    const QList<int> sounds = FFmpeg::audioStreams(file);
    return sounds.isEmpty() ? -1 : sounds.first();
}

} // namespace

bool coversSource(const QUrl &source, const QString &written)
{
    const FFmpeg::Input input = source.isLocalFile() ? FFmpeg::openInput(source.toLocalFile()) : nullptr;
    const FFmpeg::Input output = FFmpeg::openInput(written);
    if (!input || !output)
        return false;
    for (const auto pick : {&FFmpeg::primaryVideoStream, &firstAudioStream}) {
        const int from = pick(*input);
        const int to = pick(*output);
        if (from < 0 || to < 0)
            continue;
        const AVStream &sourceTrack = *input->streams[from];
        const AVStream &writtenTrack = *output->streams[to];
        const double expected = streamSeconds(*input, sourceTrack);
        if (!(expected > 0))
            continue;
        const double tolerance = std::max(unitSeconds(sourceTrack), unitSeconds(writtenTrack)) + kRoundingSlack;
        if (streamSeconds(*output, writtenTrack) + tolerance < expected)
            return false;
    }
    return true;
}

} // namespace Tamble::VideoPipeline
