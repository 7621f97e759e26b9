/*
 * Carries out a conversion request and writes the result to the sink's path. transcode picks the
 * road from the plan: a still frame, an animated GIF and FLAC go to their own writers, the rest to
 * transcodeTracks. There the order is fixed: open and check the source, add all streams and tags
 * to the writer, write the header, pump the packets, write the trailer, close, and then check the
 * finished file. Failures come back as values, and an Output is returned only once the length
 * check has passed.
 */
#include "media-part/video/transcode_parts.h"

#include "platform/file_name.h"

#include <sys/stat.h>

#include <QFile>

namespace Tamble::VideoPipeline {
namespace {

// Compares whole names, because a muxer has a single one, unlike the demuxer with its list. "ipod"
// is FFmpeg's muxer for M4A and M4V files.
bool isMP4Muxer(const AVFormatContext &writer)
{
    const QByteArrayView name(writer.oformat->name);
    return name == "mp4" || name == "mov" || name == "ipod";
}

// The muxing road: the source's tracks through the pump into a writer of the plan's container.
Result<Output> transcodeTracks(const Request &request, const ContainerFormat &container, const QString &path,
                               const ProgressCallback &onProgress, std::stop_token stop)
{
    const VideoPlan &plan = request.plan;
    FFmpeg::Input asset = request.source.isLocalFile() ? FFmpeg::openInput(request.source.toLocalFile()) : nullptr;
    if (!asset)
        return std::unexpected(Failure::unreadable());
    // Comes before makeWriter, so a protected source is refused before anything is done at the
    // output path.
    if (FFmpeg::hasProtectedContent(*asset, request.source.toLocalFile()))
        return std::unexpected(Failure::drmProtected());
    auto made = makeWriter(path, container);
    if (!made)
        return std::unexpected(Failure::unwritable());
    Writer writer = std::move(*made);
    const Destination destination{writer.get(), plan.container};

    auto video = videoStage(*asset, request, destination);
    if (!video)
        return std::unexpected(video.error());
    auto audio = audioStage(*asset, request, destination);
    if (!audio)
        return std::unexpected(audio.error());
    // Left for a plan that is audio-only and also drops the sound; a source that lacks the wanted
    // track has already failed in its stage.
    if (!video->stage && !*audio)
        return std::unexpected(Failure::unwritable());

    ExtraTracks extra = addExtraTracks(*asset, request, destination, *audio ? (*audio)->inputIndex : -1,
                                       video->stage || *audio);
    std::vector<TrackPair> pictures;
    copyMetadata(*asset, request.metadata, destination, pictures);
    const auto copyTags = [&](const TrackPair &pair) {
        if (pair.output)
            copyStreamTags(*asset->streams[pair.inputIndex], *pair.output, request.metadata, pair.reencodes());
    };
    if (video->stage)
        copyTags(*video->stage);
    if (*audio)
        copyTags(**audio);
    for (const TrackPair &pair : extra.pairs)
        copyTags(pair);

    AVDictionary *options = nullptr;
    // The index goes in front, so that the file plays while it is still being read.
    if (isMP4Muxer(*writer))
        av_dict_set(&options, "movflags", "+faststart", 0);
    // From here on the set of streams is fixed, so tracks, chapters and tags have to be in place.
    // The "+" before faststart keeps the flag that copyContainerTags may have set.
    const int header = avformat_write_header(writer.get(), &options);
    av_dict_free(&options);
    if (header < 0) {
        const QString text = FFmpeg::errorText(header);
        return std::unexpected(Failure::encodeFailed(text.isEmpty() ? QStringLiteral("could not start") : text));
    }

    // These point into video, audio, extra.pairs and pictures, so none of them may grow or move
    // until the pump is done. The order matters as well: the lengths the pump returns are read
    // back by position.
    std::vector<TrackPair *> pairs;
    if (video->stage)
        pairs.push_back(&*video->stage);
    if (*audio)
        pairs.push_back(&**audio);
    for (TrackPair &pair : extra.pairs)
        pairs.push_back(&pair);
    for (TrackPair &pair : pictures)
        pairs.push_back(&pair);
    const VideoPlan::Video *reencoded = plan.mode.reencoded();
    // A refused copy has no cap either, as its plan holds no re-encoding settings.
    const std::optional<int> cap = reencoded ? reencoded->frameRateCap : std::nullopt;
    // A copied video track's first sample is decoded beside the copying, for the output check.
    std::optional<DecodedSample> decodedFirstSample;
    const bool copiesVideo = video->stage && !video->stage->reencodes();
    auto pumped = pump(*asset, *writer, std::move(pairs), cap, request.facts.durationSeconds, onProgress, stop,
                       copiesVideo ? &decodedFirstSample : nullptr, request.source.toLocalFile());
    if (!pumped) {
        if (std::holds_alternative<Failure::Undecodable>(pumped.error().value))
            return std::unexpected(Failure::undecodable(undecodableCodecName(request.facts.videoCodec)));
        return std::unexpected(pumped.error());
    }
    std::optional<ReadLength> videoRead, audioRead;
    // Counts along the same order as pairs. With picture and sound they are entries 0 and 1; with
    // sound alone, the sound is entry 0. Later entries are not checked.
    size_t next = 0;
    if (video->stage && next < pumped->size())
        videoRead = (*pumped)[next++];
    if (*audio && next < pumped->size())
        audioRead = (*pumped)[next++];
    if (onProgress)
        onProgress(1.0);
    // For MP4 the index is written here and, with faststart, the media data is moved to make room
    // for it. This can still fail after all packets went through.
    if (const int trailer = av_write_trailer(writer.get()); trailer < 0) {
        const QString text = FFmpeg::errorText(trailer);
        return std::unexpected(Failure::encodeFailed(text.isEmpty() ? QStringLiteral("unknown") : text));
    }
    // The file has to be closed before it is checked and measured below.
    writer.reset();
    // What plays must be as long as what was read: a track that came out short lost its end.
    if (!coversRead(path, videoRead, audioRead))
        return std::unexpected(Failure::damaged());
    if (decodedFirstSample)
        keepDecodedSample(path, std::move(*decodedFirstSample));

    Output output;
    output.byteCount = fileSize(path).value_or(0);
    output.width = video->width;
    output.height = video->height;
    output.durationSeconds = request.facts.durationSeconds;
    output.demotedFromPassthrough = video->demoted;
    output.droppedTracks = plan.dropped;
    // The plan may already list the same note, and each should be shown once.
    for (const QString &note : extra.notes) {
        if (!output.droppedTracks.contains(note))
            output.droppedTracks.append(note);
    }
    // videoStage fills this in only when the picture was re-encoded.
    output.settledBitrate = video->bitrate;
    return output;
}

} // namespace

std::optional<qint64> fileSize(const QString &path)
{
    struct stat st {};
    // Links are followed, and anything but a regular file gives no size. An empty file gives 0,
    // which is a size.
    if (::stat(FileName::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

Result<Output> transcode(const Request &request, const Sink &sink, const ProgressCallback &onProgress,
                         std::stop_token stop)
{
    FFmpeg::routeLogging();
    const VideoPlan &plan = request.plan;
    const QString &path = sink.path();
    if (const auto *poster = std::get_if<VideoPlan::Mode::PosterFrame>(&plan.mode.value)) {
        if (auto decodable = requireDecodableVideo(request.source, request.facts); !decodable)
            return std::unexpected(decodable.error());
        return writeStillFrame(request.source, poster->seconds, plan.container, request.stillQuality,
                               request.stillLongEdge, path, stop);
    }
    if (const auto *gif = std::get_if<VideoPlan::Mode::AnimatedGIF>(&plan.mode.value)) {
        if (auto decodable = requireDecodableVideo(request.source, request.facts); !decodable)
            return std::unexpected(decodable.error());
        return writeAnimatedGIF(request.source, gif->gif, path, onProgress, stop);
    }
    const auto container = fileType(plan.container);
    // FLAC has no entry in fileType, so it is told apart here, before a missing entry is taken as
    // a failure.
    if (!container && plan.container == u"org.xiph.flac")
        return writeFLAC(request, path, stop);
    if (!container) {
        // Protection is still checked first: a protected file is refused as such.
        FFmpeg::Input asset = request.source.isLocalFile() ? FFmpeg::openInput(request.source.toLocalFile()) : nullptr;
        if (asset && FFmpeg::hasProtectedContent(*asset, request.source.toLocalFile()))
            return std::unexpected(Failure::drmProtected());
        return std::unexpected(Failure::unwritable());
    }
    return transcodeTracks(request, *container, path, onProgress, stop);
}

} // namespace Tamble::VideoPipeline
