#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/media_frames.h"
#include "pipelines/media/video_pipeline.h"

#include <algorithm>

// What the executor asks of a file once it is written, and the picture a thumbnail shows.
namespace Tamble::VideoPipeline {

bool isPlayableOutput(const QString &path, bool soundOnly)
{
    // One opening: the header of a file the program wrote describes its streams and length, and
    // a picture decoded from the first samples of the shown track proves that track plays.
    const FFmpeg::Input input = FFmpeg::openInput(path, FFmpeg::Probing::header);
    if (!input || !(FFmpeg::durationSeconds(*input) > 0))
        return false;
    if (soundOnly)
        return !FFmpeg::audioStreams(*input).isEmpty();
    const int video = FFmpeg::primaryVideoStream(*input);
    return video >= 0 && canDecodeFrames(input.get(), video);
}

bool hasLocationMetadata(const QString &path)
{
    // Tags are in the header.
    const FFmpeg::Input input = FFmpeg::openInput(path, FFmpeg::Probing::header);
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
