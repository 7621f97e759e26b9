#include "media-part/video/ffmpeg_support.h"
#include "media-part/video/media_frames.h"
#include "media-part/video/transcode_parts.h"
#include "pipelines/media/video_pipeline.h"

#include <algorithm>
#include <deque>
#include <mutex>

// What the executor asks of a file once it is written, and the picture a thumbnail shows.
namespace Tamble::VideoPipeline {
namespace {

constexpr size_t kHeldSamples = 4;

struct HeldSamples
{
    std::mutex lock;
    std::deque<std::pair<QString, DecodedSample>> samples;

    void keep(const QString &path, DecodedSample sample)
    {
        std::lock_guard locker(lock);
        std::erase_if(samples, [&](const auto &entry) { return entry.first == path; });
        samples.emplace_back(path, std::move(sample));
        while (samples.size() > kHeldSamples)
            samples.pop_front();
    }

    std::optional<DecodedSample> take(const QString &path)
    {
        std::lock_guard locker(lock);
        const auto found = std::find_if(samples.begin(), samples.end(),
                                        [&](const auto &entry) { return entry.first == path; });
        if (found == samples.end())
            return std::nullopt;
        DecodedSample sample = std::move(found->second);
        samples.erase(found);
        return sample;
    }
};

// The first samples of files written, and of sources about to be copied.
HeldSamples &heldSamples()
{
    static HeldSamples held;
    return held;
}

HeldSamples &sourceSamples()
{
    static HeldSamples held;
    return held;
}

// Whether the shown track's first sample and codec description are these bytes. Reads that one
// sample of the file.
bool startsWith(AVFormatContext &input, int video, const DecodedSample &sample)
{
    const AVCodecParameters &described = *input.streams[video]->codecpar;
    if (int(described.codec_id) != sample.codecId
        || QByteArrayView(described.extradata, described.extradata ? described.extradata_size : 0) != sample.extradata)
        return false;
    for (unsigned i = 0; i < input.nb_streams; ++i)
        input.streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    FFmpeg::Packet packet = FFmpeg::makePacket();
    while (packet && av_read_frame(&input, packet.get()) >= 0) {
        if (packet->stream_index == video) {
            const bool same = QByteArrayView(packet->data, packet->size) == sample.data;
            av_packet_unref(packet.get());
            return same;
        }
        av_packet_unref(packet.get());
    }
    return false;
}

} // namespace

void keepDecodedSample(const QString &path, DecodedSample sample)
{
    heldSamples().keep(path, std::move(sample));
}

std::optional<DecodedSample> takeDecodedSample(const QString &path)
{
    return heldSamples().take(path);
}

void proveSourceFirstSample(const QString &path)
{
    FFmpeg::Input input = FFmpeg::openInput(path, FFmpeg::Probing::headerOnly);
    const int video = input ? FFmpeg::primaryVideoStream(*input) : -1;
    if (video < 0)
        return;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    FFmpeg::Packet packet = FFmpeg::makePacket();
    while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index != video) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVCodecParameters &described = *input->streams[video]->codecpar;
        DecodedSample sample;
        sample.codecId = int(described.codec_id);
        sample.extradata = QByteArray(reinterpret_cast<const char *>(described.extradata),
                                      described.extradata ? described.extradata_size : 0);
        sample.data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        av_packet_unref(packet.get());
        if (!sample.data.isEmpty() && decodesIntoAPicture(described, sample.data, key))
            sourceSamples().keep(path, std::move(sample));
        return;
    }
}

std::optional<DecodedSample> takeSourceSample(const QString &path)
{
    return sourceSamples().take(path);
}

bool isPlayableOutput(const QString &path, bool soundOnly)
{
    // The header of a file the program wrote describes its streams and length, and a picture
    // decoded from the first samples of the shown track proves that track plays. Where the file's
    // first sample and codec description are, byte for byte, ones a picture was decoded from while
    // the file was written (a copied track), that picture proves it without decoding again.
    FFmpeg::Input input = FFmpeg::openInput(path, FFmpeg::Probing::header);
    if (!input || !(FFmpeg::durationSeconds(*input) > 0))
        return false;
    if (soundOnly)
        return !FFmpeg::audioStreams(*input).isEmpty();
    const int video = FFmpeg::primaryVideoStream(*input);
    if (video < 0)
        return false;
    if (const std::optional<DecodedSample> decoded = takeDecodedSample(path)) {
        if (startsWith(*input, video, *decoded))
            return true;
        // Read past its first sample: the trial decode starts from the beginning.
        input = FFmpeg::openInput(path, FFmpeg::Probing::header);
        if (!input)
            return false;
    }
    return canDecodeFrames(input.get(), video);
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
    auto reader = MediaFrames::FrameReader::open(source, stop);
    if (!reader || stop.stop_requested())
        return std::nullopt;
    const double duration = reader->durationSeconds();
    const auto frame = reader->frameAt(timeFor(duration > 0 ? std::optional<double>(duration) : std::nullopt));
    if (!frame)
        return std::nullopt;
    return MediaFrames::toImage(**frame, FFmpeg::displayTransform(reader->stream()), maxPixel);
}

} // namespace Tamble::VideoPipeline
