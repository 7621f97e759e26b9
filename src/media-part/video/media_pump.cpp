#include "media-part/video/transcode_parts.h"

#include <QHash>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace Tamble::VideoPipeline {
namespace {

// Progress is reported in steps of at least this much.
constexpr double kProgressStep = 0.005;
// A re-encoded video track that ends this long before the source does gets its last picture
// again near the end.
constexpr double kPaddingGap = 0.25;
constexpr double kPaddingFrame = 1.0 / 30.0;
// Copied sound samples handed to the checking thread and not yet decoded, at most.
constexpr size_t kQueuedSoundSamples = 256;

Failure writerStopped(int code, const char *fallback)
{
    const QString text = FFmpeg::errorText(code);
    return Failure::encodeFailed(text.isEmpty() ? QString::fromLatin1(fallback) : text);
}

// What the pump knows of one pair while it runs.
struct Track
{
    TrackPair *pair = nullptr;
    AVStream *input = nullptr;
    int64_t offset = 0;        // start of the timeline, in the input's time base
    bool delivered = false;    // received at least one sample (kept, or dropped by the cap)
    bool sawPackets = false;
    bool decodedAny = false;
    bool decodeFailed = false; // a sample was refused before any decoded
    // How far the track was read, in seconds of the timeline: its packets, and the end of the last
    // decoded sample (decoders drop an encoder's delay and padding that packets span).
    PacketSpan packets;
    double decodedEnd = 0;
    bool lastPacketCut = false; // the last packet read of this track ends short of its own size
    int64_t lastKeyAt = -1;     // where in the file the last key sample read of this track starts
    int64_t keyBeforeLastAt = -1; // and where the key sample before it starts
    // The decode time and the end of the last copied sample, in the input's time base.
    int64_t copiedDts = AV_NOPTS_VALUE;
    int64_t copiedEnd = AV_NOPTS_VALUE;
    // A copied sound track is decoded all the same, only to find a source that breaks off: its
    // number in the pump's SoundCheck, or -1.
    int soundCheck = -1;
    // Video only.
    std::optional<double> nextDue; // earliest time of the next kept picture under the cap
    FFmpeg::Frame lastFrame;       // the last picture handed to the encoder
    double lastSeconds = 0;
    int64_t lastPts = AV_NOPTS_VALUE;
    // How long the last decoded picture shows, in seconds. Encoders give a packet one frame of
    // their nominal rate; a clip whose rate changes (two clips joined without re-encoding) may end
    // on a longer picture, which the written track then ends short by.
    double lastStepSeconds = 0;
    int64_t framesEncoded = 0;     // pictures handed to the encoder
    // The decoded format the graph was built for.
    int graphWidth = 0, graphHeight = 0, graphFormat = -1, graphRate = 0, graphChannels = 0;
};

// Copied sound tracks are decoded all the same, only to find a source that breaks off: a sample
// that fails once others decoded. What decodes is thrown away. Failures before the first decoded
// sample are a decoder finding its feet, as in a stream recorded from its middle. The decoding runs
// on a thread of its own beside the copying, which hands it every track's samples in order.
class SoundCheck
{
public:
    SoundCheck() = default;
    ~SoundCheck() { abandon(); }
    SoundCheck(const SoundCheck &) = delete;
    SoundCheck &operator=(const SoundCheck &) = delete;

    // A track to check, by its decoder; its number for give(). Before the first give().
    int add(FFmpeg::CodecContext decoder)
    {
        m_tracks.push_back({std::move(decoder)});
        return int(m_tracks.size()) - 1;
    }

    // Hands one sample of a track over, waiting while many wait to be decoded. False once a
    // track broke off.
    bool give(int track, const AVPacket &packet)
    {
        FFmpeg::Packet held = FFmpeg::makePacket();
        const bool referenced = held && av_packet_ref(held.get(), &packet) >= 0;
        std::unique_lock locker(m_mutex);
        if (!referenced)
            return !m_brokeOff; // out of memory: this sample goes unchecked
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
        m_changed.wait(locker, [this] { return m_brokeOff || m_queue.size() < kQueuedSoundSamples; });
        if (m_brokeOff)
            return false;
        m_queue.push_back({track, std::move(held)});
        m_changed.notify_all();
        return true;
    }

    // Waits until every sample handed over is decoded; whether a track broke off.
    bool settle()
    {
        std::unique_lock locker(m_mutex);
        m_changed.wait(locker, [this] { return m_brokeOff || (m_queue.empty() && !m_busy); });
        return m_brokeOff;
    }

    // Tells every track its samples ended and waits for what the decoders still hold; whether
    // a track broke off, by its number.
    std::vector<bool> end()
    {
        if (!settle()) {
            // Nothing is queued and the thread is idle: the decoders are this thread's now.
            for (Checked &track : m_tracks)
                decode(track, nullptr);
        }
        std::vector<bool> brokeOff;
        for (const Checked &track : m_tracks)
            brokeOff.push_back(track.brokeOff);
        return brokeOff;
    }

    // Drops what waits to be decoded and ends the thread.
    void abandon()
    {
        {
            std::lock_guard locker(m_mutex);
            m_quitting = true;
            m_queue.clear();
            m_changed.notify_all();
        }
        if (m_worker.joinable())
            m_worker.join();
    }

private:
    struct Checked
    {
        FFmpeg::CodecContext decoder;
        bool decodedAny = false;
        bool brokeOff = false;
    };
    struct Item
    {
        int track;
        FFmpeg::Packet packet;
    };

    void work()
    {
        std::unique_lock locker(m_mutex);
        for (;;) {
            m_changed.wait(locker, [this] { return m_quitting || !m_queue.empty(); });
            if (m_quitting)
                return;
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            locker.unlock();
            Checked &track = m_tracks[size_t(item.track)];
            decode(track, item.packet.get());
            item.packet.reset();
            locker.lock();
            m_busy = false;
            if (track.brokeOff) {
                m_brokeOff = true;
                m_queue.clear();
            }
            m_changed.notify_all();
        }
    }

    void decode(Checked &track, const AVPacket *packet)
    {
        AVCodecContext *decoder = track.decoder.get();
        if (!decoder || !m_frame || track.brokeOff)
            return;
        const int sent = avcodec_send_packet(decoder, packet);
        bool refused = sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN);
        for (;;) {
            const int received = avcodec_receive_frame(decoder, m_frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                refused = true;
                continue;
            }
            av_frame_unref(m_frame.get());
            track.decodedAny = true;
        }
        if (refused && track.decodedAny)
            track.brokeOff = true;
    }

    // The decoders and their states belong to the thread while it decodes, and to the pump once
    // it settled.
    std::vector<Checked> m_tracks;
    FFmpeg::Frame m_frame = FFmpeg::makeFrame();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    bool m_busy = false;
    bool m_brokeOff = false;
    bool m_quitting = false;
    std::thread m_worker;
};

class Pump
{
public:
    Pump(AVFormatContext &asset, AVFormatContext &writer, std::optional<int> frameRateCap, double duration,
         const ProgressCallback &onProgress)
        : m_asset(asset), m_writer(writer), m_cap(frameRateCap), m_duration(duration), m_onProgress(onProgress)
    {
    }
    ~Pump()
    {
        if (m_prover.joinable())
            m_prover.join();
    }
    Pump(const Pump &) = delete;
    Pump &operator=(const Pump &) = delete;

    Result<std::vector<ReadLength>> run(const std::vector<TrackPair *> &pairs, std::stop_token stop);

    // The first sample of the first copied video track is decoded on a thread of its own (see
    // pump()); this waits for that decoding and gives the sample where a picture came of it.
    std::optional<DecodedSample> decodedFirstSample()
    {
        if (m_prover.joinable())
            m_prover.join();
        return std::move(*m_decodedFirstSample);
    }
    void decodeFirstSample(const QString &sourcePath)
    {
        m_decodesFirstSample = true;
        m_sourcePath = sourcePath;
    }

private:
    Result<void> copy(Track &track, AVPacket &packet);
    Result<void> decode(Track &track, const AVPacket *packet);
    void noteRead(Track &track, const AVPacket &packet);
    Result<void> take(Track &track, AVFrame &frame);
    Result<void> filter(Track &track, AVFrame *frame);
    Result<void> encode(Track &track, AVFrame *frame);
    Result<void> write(Track &track, AVPacket &packet, AVRational from);
    Result<void> finish(Track &track);
    Result<void> padLastFrame(Track &track);
    bool ensureGraph(Track &track, const AVFrame &frame);
    void report(double seconds);

    AVFormatContext &m_asset;
    AVFormatContext &m_writer;
    std::optional<int> m_cap;
    double m_duration;
    const ProgressCallback &m_onProgress;
    double m_reported = 0;
    FFmpeg::Frame m_decoded = FFmpeg::makeFrame();
    FFmpeg::Frame m_filtered = FFmpeg::makeFrame();
    FFmpeg::Packet m_encoded = FFmpeg::makePacket();
    bool m_decodesFirstSample = false;
    bool m_firstSampleSeen = false;
    QString m_sourcePath;
    std::shared_ptr<std::optional<DecodedSample>> m_decodedFirstSample = std::make_shared<std::optional<DecodedSample>>();
    std::thread m_prover;
    SoundCheck m_sound;
};

void Pump::report(double seconds)
{
    if (m_duration <= 0 || !m_onProgress)
        return;
    const double fraction = std::clamp(seconds / m_duration, 0.0, 1.0);
    if (fraction - m_reported >= kProgressStep) {
        m_reported = fraction;
        m_onProgress(fraction);
    }
}

Result<void> Pump::write(Track &track, AVPacket &packet, AVRational from)
{
    av_packet_rescale_ts(&packet, from, track.pair->output->time_base);
    packet.stream_index = track.pair->output->index;
    packet.pos = -1;
    const int written = av_interleaved_write_frame(&m_writer, &packet);
    if (written < 0)
        return std::unexpected(writerStopped(written, "append failed"));
    return {};
}

Result<void> Pump::copy(Track &track, AVPacket &packet)
{
    track.delivered = true;
    if (packet.pts != AV_NOPTS_VALUE)
        packet.pts -= track.offset;
    if (packet.dts != AV_NOPTS_VALUE)
        packet.dts -= track.offset;
    // A writer takes no sample that does not come after the one before it. A file written in a
    // fragment per picture gives a sound sample whose length its writer did not yet know no length,
    // and the sample after it the same start; played, the samples follow one another. So a sample
    // that starts no later than the one before follows that one's end (its own length, or else
    // one unit of the track).
    if (packet.dts != AV_NOPTS_VALUE) {
        if (track.copiedDts != AV_NOPTS_VALUE && packet.dts <= track.copiedDts) {
            const int64_t shift = std::max(track.copiedEnd, track.copiedDts + 1) - packet.dts;
            packet.dts += shift;
            if (packet.pts != AV_NOPTS_VALUE)
                packet.pts += shift;
        }
        const int64_t unit = std::max<int64_t>(1, std::llround(unitSeconds(*track.input) / av_q2d(track.input->time_base)));
        track.copiedDts = packet.dts;
        track.copiedEnd = packet.dts + (packet.duration > 0 ? packet.duration : unit);
    }
    if (track.pair->isVideo && packet.pts != AV_NOPTS_VALUE)
        report(double(packet.pts) * av_q2d(track.input->time_base));
    if (track.pair->isVideo && m_decodesFirstSample && !m_firstSampleSeen && packet.data && packet.size > 0) {
        m_firstSampleSeen = true;
        // The sample and the description as the writer gets them; decoded beside the copying.
        const AVCodecParameters &described = *track.pair->output->codecpar;
        DecodedSample sample;
        sample.codecId = int(described.codec_id);
        sample.extradata = QByteArray(reinterpret_cast<const char *>(described.extradata),
                                      described.extradata ? described.extradata_size : 0);
        sample.data = QByteArray(reinterpret_cast<const char *>(packet.data), packet.size);
        // Decoded already, from the source, while it was probed: the same bytes make the same picture.
        std::optional<DecodedSample> proven = m_sourcePath.isEmpty() ? std::nullopt : takeSourceSample(m_sourcePath);
        if (proven && *proven == sample) {
            *m_decodedFirstSample = std::move(sample);
            return write(track, packet, track.input->time_base);
        }
        AVCodecParameters *parameters = avcodec_parameters_alloc();
        if (parameters && avcodec_parameters_copy(parameters, &described) >= 0) {
            const bool key = packet.flags & AV_PKT_FLAG_KEY;
            m_prover = std::thread([parameters, key, sample = std::move(sample), into = m_decodedFirstSample]() mutable {
                if (decodesIntoAPicture(*parameters, sample.data, key))
                    *into = std::move(sample);
                avcodec_parameters_free(&parameters);
            });
        } else {
            avcodec_parameters_free(&parameters);
        }
    }
    return write(track, packet, track.input->time_base);
}

Result<void> Pump::decode(Track &track, const AVPacket *packet)
{
    AVCodecContext *decoder = track.pair->decoder.get();
    // A sample that fails to decode after others did means a damaged source: going on would
    // write a track with a hole or a frozen end. Failures before the first decoded sample are
    // held back: a track none of whose samples decode is unreadable rather than damaged.
    const auto refused = [&track]() -> Result<void> {
        if (track.decodedAny)
            return std::unexpected(Failure::damaged());
        track.decodeFailed = true;
        return {};
    };
    const int sent = avcodec_send_packet(decoder, packet);
    if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN)) {
        if (auto passed = refused(); !passed)
            return passed;
    }
    for (;;) {
        const int received = avcodec_receive_frame(decoder, m_decoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return {};
        if (received < 0) {
            if (auto passed = refused(); !passed)
                return passed;
            continue;
        }
        if (track.decodeFailed) {
            av_frame_unref(m_decoded.get());
            return std::unexpected(Failure::damaged());
        }
        track.decodedAny = true;
        auto taken = take(track, *m_decoded);
        av_frame_unref(m_decoded.get());
        if (!taken)
            return taken;
    }
}

void Pump::noteRead(Track &track, const AVPacket &packet)
{
    track.packets.note(*track.input, packet, track.offset);
    if ((packet.flags & AV_PKT_FLAG_KEY) && packet.pos >= 0 && packet.pos != track.lastKeyAt) {
        track.keyBeforeLastAt = track.lastKeyAt;
        track.lastKeyAt = packet.pos;
    }
    track.lastPacketCut = endsShort(*track.input, packet);
}

Result<void> Pump::take(Track &track, AVFrame &frame)
{
    track.delivered = true;
    const int64_t stamp = frame.best_effort_timestamp;
    const double timeBase = av_q2d(track.input->time_base);
    if (!track.pair->isVideo) {
        frame.pts = stamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : stamp - track.offset;
        const double length = frame.sample_rate > 0 ? double(frame.nb_samples) / frame.sample_rate : 0;
        const double start = frame.pts != AV_NOPTS_VALUE ? double(frame.pts) * timeBase : track.decodedEnd;
        track.decodedEnd = std::max(track.decodedEnd, start + length);
        return filter(track, &frame);
    }
    // A picture without a time follows the one before by one frame.
    const int64_t step = frame.pkt_duration > 0 ? frame.pkt_duration : track.pair->frameDuration;
    const int64_t pts = stamp != AV_NOPTS_VALUE ? stamp - track.offset
                        : track.lastPts == AV_NOPTS_VALUE ? 0
                                                          : track.lastPts + std::max<int64_t>(step, 1);
    const double seconds = double(pts) * timeBase;
    track.decodedEnd = std::max(track.decodedEnd, seconds + double(std::max<int64_t>(step, 0)) * timeBase);
    track.lastStepSeconds = double(std::max<int64_t>(step, 0)) * timeBase;

    bool kept = true;
    if (m_cap && *m_cap > 0) {
        const double interval = 1.0 / *m_cap;
        const double quarter = interval / 4;
        if (track.nextDue && seconds + quarter < *track.nextDue) {
            kept = false;
        } else {
            double due = track.nextDue ? *track.nextDue + interval : seconds + interval;
            // After a gap the schedule starts again from this picture instead of bursting.
            if (due <= seconds)
                due = seconds + interval;
            track.nextDue = due;
        }
    }
    // A picture that is not later than the one before cannot follow it in the written track.
    if (kept && track.lastPts != AV_NOPTS_VALUE && pts <= track.lastPts)
        kept = false;
    if (kept) {
        frame.pts = pts;
        track.lastPts = pts;
        track.lastSeconds = seconds;
        if (!track.lastFrame)
            track.lastFrame = FFmpeg::makeFrame();
        av_frame_unref(track.lastFrame.get());
        av_frame_ref(track.lastFrame.get(), &frame);
        if (auto filtered = filter(track, &frame); !filtered)
            return filtered;
    }
    report(seconds);
    return {};
}

bool Pump::ensureGraph(Track &track, const AVFrame &frame)
{
    const bool video = track.pair->isVideo;
    const bool same = video ? frame.width == track.graphWidth && frame.height == track.graphHeight
                                  && frame.format == track.graphFormat
                            : frame.sample_rate == track.graphRate && frame.format == track.graphFormat
                                  && frame.ch_layout.nb_channels == track.graphChannels;
    if (track.pair->graph && same)
        return true;
    if (track.pair->graph) {
        // The decoder changed its pictures or sound midway: what the old chain holds goes out first.
        if (!filter(track, nullptr))
            return false;
    }
    const AVCodecContext &encoder = *track.pair->encoder;
    const int frameSize = encoder.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE ? 0 : encoder.frame_size;
    QByteArray chain = track.pair->filters;
    if (video && track.pair->fitsToEncoder) {
        const bool fullRange = encoder.color_range == AVCOL_RANGE_JPEG;
        const bool matches = chain.isEmpty() && frame.width == encoder.width && frame.height == encoder.height
                             && frame.format == encoder.pix_fmt
                             && (frame.color_range == AVCOL_RANGE_JPEG) == fullRange;
        // Pictures that already are what the encoder takes go to it untouched.
        if (!matches) {
            const QByteArray scale = QStringLiteral("scale=%1:%2:flags=bicubic:out_range=%3")
                                         .arg(encoder.width)
                                         .arg(encoder.height)
                                         .arg(fullRange ? u"full" : u"tv")
                                         .toLatin1();
            chain = MediaFilters::chain({chain, scale, QByteArrayLiteral("format=") + av_get_pix_fmt_name(encoder.pix_fmt)});
        }
    }
    track.pair->graph = video ? MediaFilters::videoGraph(frame, track.input->time_base, chain)
                              : MediaFilters::audioGraph(frame, track.input->time_base, chain, frameSize);
    track.graphWidth = frame.width;
    track.graphHeight = frame.height;
    track.graphFormat = frame.format;
    track.graphRate = frame.sample_rate;
    track.graphChannels = frame.ch_layout.nb_channels;
    return bool(track.pair->graph);
}

Result<void> Pump::filter(Track &track, AVFrame *frame)
{
    if (frame && !ensureGraph(track, *frame))
        return std::unexpected(Failure::encodeFailed(QStringLiteral("could not start")));
    MediaFilters::Graph &graph = track.pair->graph;
    if (!graph)
        return {};
    if (graph.push(frame) < 0 && frame)
        return {}; // a picture the chain cannot take is left out
    for (;;) {
        const int pulled = graph.pull(m_filtered.get());
        if (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF)
            break;
        if (pulled < 0)
            return std::unexpected(Failure::encodeFailed(FFmpeg::errorText(pulled)));
        m_filtered->pts = av_rescale_q(m_filtered->pts, graph.outputTimeBase(), track.pair->encoder->time_base);
        m_filtered->pict_type = AV_PICTURE_TYPE_NONE;
        auto encoded = encode(track, m_filtered.get());
        av_frame_unref(m_filtered.get());
        if (!encoded)
            return encoded;
    }
    if (!frame) {
        // The chain is spent; a new one is built if frames come after all.
        graph = MediaFilters::Graph();
    }
    return {};
}

Result<void> Pump::encode(Track &track, AVFrame *frame)
{
    AVCodecContext *encoder = track.pair->encoder.get();
    const int sent = avcodec_send_frame(encoder, frame);
    if (sent < 0 && sent != AVERROR_EOF)
        return std::unexpected(writerStopped(sent, "append failed"));
    if (frame && sent >= 0)
        ++track.framesEncoded;
    for (;;) {
        const int received = avcodec_receive_packet(encoder, m_encoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return {};
        if (received < 0)
            return std::unexpected(writerStopped(received, "append failed"));
        if (track.pair->isVideo && m_encoded->duration <= 0)
            m_encoded->duration = track.pair->frameDuration;
        // The HEVC encoder derives decode times from a B-frame delay it measures only once it has
        // seen three pictures; with one or two it uses whatever an earlier encoder left in that
        // memory, so a short clip converted after others gets decode times the writer refuses.
        // One or two pictures are never reordered: they decode when they are shown.
        if (track.pair->isVideo && !frame && track.framesEncoded <= 2)
            m_encoded->dts = m_encoded->pts;
        auto written = write(track, *m_encoded, encoder->time_base);
        av_packet_unref(m_encoded.get());
        if (!written)
            return written;
    }
}

Result<void> Pump::padLastFrame(Track &track)
{
    if (!track.lastFrame || m_duration <= 0)
        return {};
    const double end = m_duration - kPaddingFrame;
    if (end - track.lastSeconds <= kPaddingGap)
        return {};
    FFmpeg::Frame copy = FFmpeg::makeFrame();
    if (!copy || av_frame_ref(copy.get(), track.lastFrame.get()) < 0)
        return {};
    copy->pts = av_rescale_q(int64_t(std::llround(end * 600)), AVRational{1, 600}, track.input->time_base);
    if (copy->pts <= track.lastPts)
        return {};
    track.lastPts = copy->pts;
    return filter(track, copy.get());
}

Result<void> Pump::finish(Track &track)
{
    if (!track.pair->reencodes())
        return {};
    if (auto drained = decode(track, nullptr); !drained)
        return drained;
    if (track.pair->isVideo) {
        if (auto padded = padLastFrame(track); !padded)
            return padded;
        track.lastFrame.reset();
    }
    if (auto flushed = filter(track, nullptr); !flushed)
        return flushed;
    return encode(track, nullptr);
}

Result<std::vector<ReadLength>> Pump::run(const std::vector<TrackPair *> &pairs, std::stop_token stop)
{
    if (pairs.empty())
        return std::vector<ReadLength>();
    if (!m_decoded || !m_filtered || !m_encoded)
        return std::unexpected(Failure::encodeFailed(QStringLiteral("could not start")));
    std::vector<Track> tracks(pairs.size());
    QHash<int, Track *> byInput;
    for (size_t i = 0; i < pairs.size(); ++i) {
        Track &track = tracks[i];
        track.pair = pairs[i];
        track.input = m_asset.streams[track.pair->inputIndex];
        track.offset = FFmpeg::startOffset(m_asset, *track.input);
        if (!track.pair->reencodes() && track.input->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            track.soundCheck = m_sound.add(FFmpeg::openDecoder(*track.input, 1));
        byInput.insert(track.pair->inputIndex, &track);
    }
    for (unsigned i = 0; i < m_asset.nb_streams; ++i)
        m_asset.streams[i]->discard = byInput.contains(int(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    FFmpeg::Packet packet = FFmpeg::makePacket();
    if (!packet)
        return std::unexpected(Failure::encodeFailed(QStringLiteral("could not start")));
    bool readerFailed = false;
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled());
        const int read = av_read_frame(&m_asset, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0) {
            // Only a clean end of input ends the tracks; anything else leaves them short.
            readerFailed = true;
            break;
        }
        Track *track = byInput.value(packet->stream_index);
        Result<void> moved;
        if (track) {
            track->sawPackets = true;
            noteRead(*track, *packet);
            if (track->soundCheck >= 0 && !m_sound.give(track->soundCheck, *packet))
                moved = std::unexpected(Failure::damaged());
            if (moved)
                moved = track->pair->reencodes() ? decode(*track, packet.get()) : copy(*track, *packet);
        }
        av_packet_unref(packet.get());
        if (!moved) {
            // Sound that broke off in a sample read before this one is what went wrong first.
            if (!moved.error().isCancellation() && m_sound.settle())
                return std::unexpected(Failure::damaged());
            return std::unexpected(moved.error());
        }
    }
    if (m_sound.settle())
        return std::unexpected(Failure::damaged());

    // A track that never gave a sample before the reader failed, or whose samples never decoded
    // into anything, cannot be converted; one that gave some is cut short: the source is damaged.
    for (const Track &track : tracks) {
        if (readerFailed && !track.delivered)
            return std::unexpected(Failure::undecodable(std::nullopt));
    }
    if (readerFailed)
        return std::unexpected(Failure::damaged());
    // The input ended where the file does; a file that ends inside a packet, or a track whose
    // last sample is cut or that stops short of the length its source counts exactly, was cut off.
    if (endsInsideAPacket(m_asset))
        return std::unexpected(Failure::damaged());
    for (const Track &track : tracks) {
        if (track.sawPackets && (track.lastPacketCut || readsShortOfCount(m_asset, *track.input, track.packets)))
            return std::unexpected(Failure::damaged());
    }
    // A last picture cut short: told by its packets where they can tell, else by the picture.
    for (const Track &track : tracks) {
        if (!track.pair->isVideo || !track.sawPackets)
            continue;
        const PictureEnd end = lastPictureEnd(m_asset, track.pair->inputIndex);
        if (end == PictureEnd::cut)
            return std::unexpected(Failure::damaged());
        // From the key sample before the last: the pictures after the last key sample may refer to
        // pictures before it (an open group of pictures, as MPEG-2 encoders write with B-pictures),
        // and a decoder that starts at that key sample passes over such a picture without a word,
        // cut or whole, where the conversion's own decoder made it up from what its data lacks.
        const int64_t keyAt = track.keyBeforeLastAt >= 0 ? track.keyBeforeLastAt : track.lastKeyAt;
        if (!endsInAWholePicture(m_asset, track.pair->inputIndex, keyAt, end == PictureEnd::untold, stop))
            return std::unexpected(stop.stop_requested() ? Failure::cancelled() : Failure::damaged());
    }
    const std::vector<bool> soundBrokeOff = m_sound.end();
    std::vector<ReadLength> lengths;
    for (Track &track : tracks) {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled());
        if (auto finished = finish(track); !finished)
            return std::unexpected(finished.error());
        if (track.soundCheck >= 0 && soundBrokeOff[size_t(track.soundCheck)])
            return std::unexpected(Failure::damaged());
        if (track.pair->reencodes() && track.sawPackets && !track.decodedAny)
            return std::unexpected(Failure::undecodable(std::nullopt));
        const double unit = track.pair->reencodes() && track.pair->isVideo
                                ? std::max(unitSeconds(*track.input), track.lastStepSeconds)
                                : unitSeconds(*track.input);
        lengths.push_back({track.pair->reencodes() ? track.decodedEnd : track.packets.end, unit});
    }
    return lengths;
}

} // namespace

Result<std::vector<ReadLength>> pump(AVFormatContext &asset, AVFormatContext &writer, std::vector<TrackPair *> pairs,
                                     std::optional<int> frameRateCap, double duration,
                                     const ProgressCallback &onProgress, std::stop_token stop,
                                     std::optional<DecodedSample> *decodedFirstSample, const QString &sourcePath)
{
    Pump running(asset, writer, frameRateCap, duration, onProgress);
    if (decodedFirstSample)
        running.decodeFirstSample(sourcePath);
    auto pumped = running.run(pairs, std::move(stop));
    std::optional<DecodedSample> decoded = running.decodedFirstSample();
    if (decodedFirstSample && pumped)
        *decodedFirstSample = std::move(decoded);
    return pumped;
}

} // namespace Tamble::VideoPipeline
