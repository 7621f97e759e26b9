#include "pipelines/image/image_pipeline.h"
#include "media-part/video/media_frames.h"
#include "pipelines/media/video_pipeline.h"

#include <cmath>

namespace Tamble::VideoPipeline {
namespace {

// The times a still is looked for: the asked one, then 1 s, 10 %, 25 % and 50 % of the clip; one
// try per tenth of a second.
QList<double> candidateTimes(double requested, double duration)
{
    QList<double> times{requested};
    if (duration > 0) {
        if (duration > 1)
            times.append(1.0);
        times.append({duration * 0.1, duration * 0.25, duration * 0.5});
    }
    QList<double> unique;
    QList<qint64> tenths;
    for (double time : times) {
        const auto tenth = qint64(std::trunc(time * 10));
        if (tenths.contains(tenth))
            continue;
        tenths.append(tenth);
        unique.append(time);
    }
    return unique;
}

// The first picture that is not blank; else the first picture that decoded; else none, and
// `broken` set when a picture was there that could not be decoded whole.
std::optional<QImage> posterImage(MediaFrames::FrameReader &reader, double requested, double duration,
                                  std::optional<int> longEdge, bool *broken, std::stop_token stop)
{
    const AffineTransform transform = FFmpeg::displayTransform(reader.stream());
    std::optional<QImage> fallback;
    for (double time : candidateTimes(requested, duration)) {
        if (stop.stop_requested())
            return std::nullopt;
        const auto frame = reader.frameAt(time);
        if (!frame) {
            if (frame.error() == MediaFrames::FrameReader::Miss::broken)
                *broken = true;
            continue;
        }
        auto image = MediaFrames::toImage(**frame, transform, longEdge);
        if (!image)
            continue;
        if (!isBlankFrame(*image))
            return image;
        if (!fallback)
            fallback = std::move(image);
    }
    return fallback;
}

} // namespace

Result<Output> writeStillFrame(const QUrl &source, double seconds, const QString &container,
                               std::optional<double> quality, std::optional<int> longEdge, const QString &path,
                               std::stop_token stop)
{
    if (!ImagePipeline::writesImageType(container))
        return std::unexpected(Failure::unwritable());
    auto reader = MediaFrames::FrameReader::open(source, stop);
    if (!reader)
        return std::unexpected(Failure::noVideoTrack());
    const std::optional<int> bound = longEdge && *longEdge > 0 ? longEdge : std::nullopt;
    bool broken = false;
    const auto image = posterImage(*reader, seconds, reader->durationSeconds(), bound, &broken, stop);
    if (stop.stop_requested())
        return std::unexpected(Failure::cancelled());
    // A picture that cannot be decoded whole is never a still: it would show what the decoder
    // made up for what it lacked.
    if (!image)
        return std::unexpected(broken ? Failure::damaged() : Failure::noVideoTrack());

    const auto written =
        ImagePipeline::encodeStill(*image, source.toLocalFile(), container, quality.value_or(0.9), path, stop);
    if (!written) {
        if (written.error() == ImagePipeline::Failure::cancelled)
            return std::unexpected(Failure::cancelled());
        ImagePipeline::removeImageIOTemporaries(path);
        return std::unexpected(Failure::encodeFailed(QStringLiteral("still")));
    }
    Output output;
    output.byteCount = fileSize(path).value_or(0);
    output.width = image->width();
    output.height = image->height();
    return output;
}

} // namespace Tamble::VideoPipeline
