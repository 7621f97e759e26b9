#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/media_frames.h"
#include "pipelines/media/video_pipeline.h"

#include <algorithm>

// What the executor asks of a file once it is written, and the picture a thumbnail shows.
namespace Tamble::VideoPipeline {

bool isPlayableOutput(const QString &path, bool soundOnly)
{
    const FFmpeg::Input input = FFmpeg::openInput(path);
    if (!input || !(FFmpeg::durationSeconds(*input) > 0))
        return false;
    const double duration = FFmpeg::durationSeconds(*input);
    if (soundOnly)
        return !FFmpeg::audioStreams(*input).isEmpty();
    return FFmpeg::primaryVideoStream(*input) >= 0
        && decodesPicture(QUrl::fromLocalFile(path), std::min(duration * 0.5, 0.5));
}

bool hasLocationMetadata(const QString &path)
{
    const FFmpeg::Input input = FFmpeg::openInput(path);
    if (!input)
        return false;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (QString::fromUtf8(entry->key).contains(QStringLiteral("location"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QImage> thumbnailFrame(const QUrl &source, int maxPixel,
                                     const std::function<double(std::optional<double>)> &timeFor,
                                     std::stop_token stop)
{
    auto reader = MediaFrames::FrameReader::open(source);
    if (!reader || stop.stop_requested())
        return std::nullopt;
    const double duration = reader->durationSeconds();
    const FFmpeg::Frame frame = reader->frameAt(timeFor(duration > 0 ? std::optional<double>(duration) : std::nullopt));
    if (!frame)
        return std::nullopt;
    return MediaFrames::toImage(*frame, FFmpeg::displayTransform(reader->stream()), maxPixel);
}

} // namespace Tamble::VideoPipeline
