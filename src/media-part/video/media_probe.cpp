/*
 * Gathers the facts about media files that a conversion starts from: sizes, rates, codecs, sound
 * tracks and whether the picture can be decoded. A list of files is shared out among a few
 * workers, and each one opens its file, reads the stream descriptions and stores its facts in one
 * map guarded by a mutex. Within a file the order matters: everything read from the opened input
 * comes before the trial decoding, because that step consumes samples and the input is then
 * dropped. An input that was not used up this way is handed on for the conversion.
 */
#include "media-part/video/ffmpeg_codes.h"
#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/transcode_parts.h"
#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_pipeline.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>

#include <atomic>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
}

namespace Tamble {
namespace {

// Probing runs this many files at a time.
constexpr int kProbeWidth = 4;

bool isPicture(const AVStream *stream)
{
    return FFmpeg::isPicture(*stream);
}

// FFmpeg names this demuxer with a comma-separated list that begins with "mov", so the prefix is
// matched with its comma rather than the whole name compared.
bool isMP4Family(const AVFormatContext *input)
{
    return input->iformat && QByteArrayView(input->iformat->name).startsWith("mov,");
}

float frameRate(const AVStream *stream)
{
    // The average rate wins, and the stream's base rate is the fallback. A zero numerator or
    // denominator means the rate is unknown, so 30000/1001 gives about 29.97 while 0/0 is passed
    // over; with neither usable the result is 0.
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0)
            return float(av_q2d(rate));
    }
    return 0;
}

// A stream's bits per second: its own rate, else the container's rate less the other streams'
// when it is the only audio or video stream whose rate is unknown.
double dataRate(const AVFormatContext *input, const AVStream *stream)
{
    if (stream->codecpar->bit_rate > 0)
        return double(stream->codecpar->bit_rate);
    if (input->bit_rate <= 0)
        return 0;
    qint64 others = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *other = input->streams[i];
        if (other == stream)
            continue;
        const AVMediaType type = other->codecpar->codec_type;
        // Known rates of every other stream are subtracted, whatever its type: a container at
        // 5,000,000 with sound at 128,000 leaves 4,872,000 for the video. Another sound or video
        // stream without a rate makes the remainder ambiguous, so the answer is 0; cover pictures
        // and other stream types without a rate are ignored.
        if (other->codecpar->bit_rate > 0)
            others += other->codecpar->bit_rate;
        else if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !isPicture(other))
            return 0;
    }
    // Declared rates can add up to more than the container's own, which would make the share
    // negative; that counts as unknown.
    const qint64 share = input->bit_rate - others;
    return share > 0 ? double(share) : 0;
}

std::optional<QByteArray> channelLayoutOf(const AVCodecParameters &stream)
{
    // An unspecified order gives a channel count without saying which speaker each channel belongs
    // to, so there is no layout to describe.
    if (stream.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || stream.ch_layout.nb_channels <= 0)
        return std::nullopt;
    char text[128];
    if (av_channel_layout_describe(&stream.ch_layout, text, sizeof text) < 0)
        return std::nullopt;
    return QByteArray(text);
}

MediaFacts::AudioTrack audioTrackOf(const AVFormatContext *input, const AVStream *stream)
{
    const AVCodecParameters &parameters = *stream->codecpar;
    MediaFacts::AudioTrack track;
    track.codec = FFmpegCodes::codeOf(parameters, isMP4Family(input));
    track.channels = std::max(parameters.ch_layout.nb_channels, 0);
    track.sampleRate = std::max(parameters.sample_rate, 0);
    track.dataRate = dataRate(input, stream);
    track.bitsPerSample = MediaFacts::audioBitsPerSample(FFmpegCodes::streamDescription(parameters));
    track.channelLayout = channelLayoutOf(parameters);
    return track;
}

} // namespace

std::optional<MediaFacts> MediaFacts::probe(const QUrl &url)
{
    // A URL that is not a local file leaves the path empty, which skips the opening and ends in
    // the same failure as a directory or an unreadable file.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    FFmpeg::Input input = path.isEmpty() || QFileInfo(path).isDir() ? nullptr : FFmpeg::openInput(path);
    if (!input) {
        qCDebug(Log::convert).noquote() << "Probe failed for"
                                        << Log::privateArg(Log::convert(), QFileInfo(url.path()).fileName());
        return std::nullopt;
    }

    MediaFacts facts;
    facts.durationSeconds = FFmpeg::durationSeconds(*input);
    facts.hasProtectedContent = FFmpeg::hasProtectedContent(*input, path);

    QList<const AVStream *> videoStreams;
    QList<const AVStream *> audioStreams;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !isPicture(stream))
            videoStreams.append(stream);
        // A sound stream of a format FFmpeg does not know cannot be read; it counts as unreadable below.
        else if (type == AVMEDIA_TYPE_AUDIO && stream->codecpar->codec_id != AV_CODEC_ID_NONE)
            audioStreams.append(stream);
    }

    const int primaryIndex = FFmpeg::primaryVideoStream(*input);
    const AVStream *primary = primaryIndex >= 0 ? input->streams[primaryIndex] : nullptr;
    if (primary) {
        const AVCodecParameters &parameters = *primary->codecpar;
        facts.encodedSize = {double(parameters.width), double(parameters.height)};
        facts.preferredTransform = FFmpeg::displayTransform(*primary);
        const AffineTransform &t = facts.preferredTransform;
        // Applies the transform's linear part without its translation. A quarter turn with a=0,
        // b=1, c=-1, d=0 takes 1920x1080 to -1080 and 1920; the absolute values give 1080x1920.
        facts.displaySize = {std::abs(t.a * parameters.width + t.c * parameters.height),
                             std::abs(t.b * parameters.width + t.d * parameters.height)};
        facts.nominalFrameRate = frameRate(primary);
        facts.videoDataRate = dataRate(input.get(), primary);
        const QString code = FFmpegCodes::codeOf(parameters, isMP4Family(input.get()));
        if (!code.isEmpty())
            facts.videoCodec = code;
        facts.transferFunction = FFmpegCodes::transferFunction(parameters);
    }

    for (const AVStream *stream : audioStreams)
        facts.audioTracks.append(audioTrackOf(input.get(), stream));

    if (primary) {
        // Cheapest answers come first. Without a decoder the answer is no; an unnamed codec or
        // protected content counts as decodable without a trial, as does a codec on the known
        // list. What remains is tried on real samples.
        if (!avcodec_find_decoder(primary->codecpar->codec_id))
            facts.isVideoDecodable = false;
        else if (!facts.videoCodec || facts.hasProtectedContent)
            facts.isVideoDecodable = true;
        else if (knownDecodableCodecs().contains(*facts.videoCodec))
            facts.isVideoDecodable = true;
        else {
            facts.isVideoDecodable = VideoPipeline::canDecodeFrames(input.get(), primary->index);
            // It read samples: the opening is no longer as a fresh one would be.
            input.reset();
        }
    }

    const auto containerTracks = countContainerTracks(url);
    const int declaredSound = containerTracks ? containerTracks->sound : 0;
    // With 3 sound tracks declared and 2 listed above, 1 is unreadable. An unknown count is taken
    // as 0, and the clamp keeps the result from going negative.
    facts.unreadableSoundTracks = std::max(0, declaredSound - int(facts.audioTracks.size()));
    // Just the list's size may be used here, as its stream pointers belong to an input that may
    // have been dropped above.
    facts.videoTrackCount = int(videoStreams.size());
    // The conversion that follows takes this opening rather than probe the file again.
    if (input)
        FFmpeg::keepProbed(std::move(input), path);
    return facts;
}

namespace {

std::optional<MediaFacts> probeFile(const QUrl &url, bool provesFirstSample)
{
    // The copy's first picture is decoded beside the stream probing, which decodes the same
    // sample for itself, rather than later beside the copying. Joined before this returns.
    std::jthread prover;
    if (provesFirstSample && url.isLocalFile())
        prover = std::jthread([path = url.toLocalFile()] { VideoPipeline::proveSourceFirstSample(path); });
    // The result is built before the thread's destructor joins it, so both run side by side and
    // the call lasts as long as the slower one.
    return MediaFacts::probe(url);
}

} // namespace

// Blocks until every file is done. Files that could not be probed are missing from the result.
QHash<QUrl, MediaFacts> MediaFacts::probeAll(const QList<QUrl> &files, const QSet<QUrl> &provedFirstSamples)
{
    QHash<QUrl, MediaFacts> result;
    if (files.isEmpty())
        return result;
    QMutex lock;
    std::atomic<qsizetype> next{0};
    // Each worker takes the next file in list order, so files start in order and at most
    // kProbeWidth run at once.
    auto work = [&] {
        // The atomic increment gives each index to one worker: with six files, four workers take 0
        // to 3 and whoever finishes first takes 4. An index past the end stops the worker.
        for (qsizetype i = next++; i < files.size(); i = next++) {
            auto facts = probeFile(files[i], provedFirstSamples.contains(files[i]));
            if (facts) {
                // Held for the insertion alone, so probing itself runs in parallel.
                QMutexLocker locker(&lock);
                result.insert(files[i], std::move(*facts));
            }
        }
    };
    QThreadPool pool;
    pool.setMaxThreadCount(kProbeWidth);
    const int workers = int(std::min<qsizetype>(kProbeWidth, files.size()));
    for (int w = 0; w < workers; ++w)
        pool.start(work);
    // The workers use this function's locals by reference, so it must not return before they
    // finish.
    pool.waitForDone();
    return result;
}

} // namespace Tamble
