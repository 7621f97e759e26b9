#include "media-part/video/media_filters.h"
#include "media-part/video/media_frames.h"
#include "pipelines/media/video_pipeline.h"

#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Tamble::VideoPipeline {
namespace {

// Encodes the chosen pictures one by one: turned, tone-mapped, scaled to the GIF's width and
// reduced to a palette of their own, so no more than a few pictures are ever held.
class GIFWriter
{
public:
    GIFWriter(const QString &path, const VideoPlan::GIF &gif, AffineTransform transform)
        : m_path(path), m_gif(gif), m_transform(transform)
    {
    }

    // Hands one picture over as the next frame; false when it could not be taken.
    bool add(const AVFrame &frame);
    // Ends the file; false when no frame went in or it could not be finished.
    bool finish();
    int added() const { return m_added; }
    int lastHeight() const { return m_lastHeight; }

private:
    bool start(const AVFrame &filtered);
    bool drain(bool flushing);
    bool write(AVPacket *packet);

    QString m_path;
    VideoPlan::GIF m_gif;
    AffineTransform m_transform;
    MediaFilters::Graph m_graph;
    FFmpeg::CodecContext m_encoder;
    Writer m_writer;
    FFmpeg::Frame m_filtered = FFmpeg::makeFrame();
    FFmpeg::Packet m_packet = FFmpeg::makePacket();
    int m_added = 0;
    int m_lastHeight = 0;
    int m_sourceWidth = 0, m_sourceHeight = 0, m_sourceFormat = -1;
    bool m_failed = false;
};

bool GIFWriter::start(const AVFrame &filtered)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec)
        return false;
    m_encoder.reset(avcodec_alloc_context3(codec));
    m_encoder->width = filtered.width;
    m_encoder->height = filtered.height;
    m_encoder->pix_fmt = AV_PIX_FMT_PAL8;
    m_encoder->time_base = AVRational{1, m_gif.framesPerSecond};
    if (avcodec_open2(m_encoder.get(), codec, nullptr) < 0)
        return false;
    auto writer = makeWriter(m_path, ContainerFormat{QStringLiteral("gif"), QStringLiteral("gif"), {}});
    if (!writer)
        return false;
    m_writer = std::move(*writer);
    AVStream *stream = avformat_new_stream(m_writer.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, m_encoder.get()) < 0)
        return false;
    stream->time_base = m_encoder->time_base;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "loop", "0", 0); // forever
    const int header = avformat_write_header(m_writer.get(), &options);
    av_dict_free(&options);
    return header >= 0;
}

bool GIFWriter::write(AVPacket *packet)
{
    AVStream *stream = m_writer->streams[0];
    av_packet_rescale_ts(packet, m_encoder->time_base, stream->time_base);
    packet->stream_index = 0;
    return av_interleaved_write_frame(m_writer.get(), packet) >= 0;
}

bool GIFWriter::drain(bool flushing)
{
    for (;;) {
        const int pulled = m_graph.pull(m_filtered.get());
        if (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF)
            break;
        if (pulled < 0)
            return false;
        if (!m_encoder && !start(*m_filtered)) {
            av_frame_unref(m_filtered.get());
            m_failed = true;
            return false;
        }
        m_filtered->pts = m_added;
        m_lastHeight = m_filtered->height;
        const int sent = avcodec_send_frame(m_encoder.get(), m_filtered.get());
        av_frame_unref(m_filtered.get());
        if (sent < 0)
            return false;
        ++m_added;
        while (avcodec_receive_packet(m_encoder.get(), m_packet.get()) == 0) {
            m_packet->duration = 1;
            const bool written = write(m_packet.get());
            av_packet_unref(m_packet.get());
            if (!written) {
                m_failed = true;
                return false;
            }
        }
    }
    if (flushing && m_encoder) {
        avcodec_send_frame(m_encoder.get(), nullptr);
        while (avcodec_receive_packet(m_encoder.get(), m_packet.get()) == 0) {
            m_packet->duration = 1;
            const bool written = write(m_packet.get());
            av_packet_unref(m_packet.get());
            if (!written)
                m_failed = true;
        }
    }
    return !m_failed;
}

bool GIFWriter::add(const AVFrame &frame)
{
    if (m_failed || !m_filtered || !m_packet)
        return false;
    const bool changed = frame.width != m_sourceWidth || frame.height != m_sourceHeight || frame.format != m_sourceFormat;
    if (!m_graph || changed) {
        const QByteArray turn = MediaFilters::orientationFilters(m_transform);
        // The height follows the width's factor, rounded, and at least one pixel: a picture far
        // wider than tall is not stretched to the scaler's smallest even height.
        const QByteArray size = QStringLiteral("scale='min(%1,iw)':'max(1,round(ih*min(%1,iw)/iw))':flags=lanczos")
                                    .arg(m_gif.width)
                                    .toLatin1();
        // Each picture gets its own palette, so no picture waits for the rest of the clip.
        const QByteArray palette = "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1";
        m_graph = MediaFilters::videoGraph(frame, AVRational{1, m_gif.framesPerSecond},
                                           MediaFilters::chain({turn, MediaFilters::toneMapFilters(MediaFilters::transferOf(frame)),
                                                                size, palette}));
        m_sourceWidth = frame.width;
        m_sourceHeight = frame.height;
        m_sourceFormat = frame.format;
        if (!m_graph)
            return false;
    }
    FFmpeg::Frame input = FFmpeg::makeFrame();
    if (!input || av_frame_ref(input.get(), &frame) < 0)
        return false;
    input->pts = m_added;
    if (m_graph.push(input.get()) < 0)
        return false;
    return drain(false);
}

bool GIFWriter::finish()
{
    if (m_graph && !m_failed) {
        m_graph.push(nullptr);
        drain(true);
    }
    if (m_failed || m_added == 0 || !m_writer)
        return false;
    const bool finished = av_write_trailer(m_writer.get()) >= 0;
    m_writer.reset();
    return finished;
}

} // namespace

Result<Output> writeAnimatedGIF(const QUrl &source, const VideoPlan::GIF &gif, const QString &path,
                                const ProgressCallback &onProgress, std::stop_token stop)
{
    auto reader = MediaFrames::FrameReader::open(source, stop);
    const double duration = reader ? reader->durationSeconds() : 0;
    if (!reader || !(duration > 0) || gif.framesPerSecond <= 0 || gif.width <= 0)
        return std::unexpected(Failure::unreadable());

    const double interval = 1.0 / gif.framesPerSecond;
    const double tolerance = 0.5 * interval;
    int count = int(std::trunc(std::min(double(gif.maximumSeconds), duration) * gif.framesPerSecond));
    if (count < 2)
        count = 1;

    GIFWriter writer(path, gif, FFmpeg::displayTransform(reader->stream()));
    // Frame i shows the picture on screen at i / fps: the latest one that starts no later than
    // half a frame after that time (or the first picture, for a clip that starts late). A picture
    // that cannot be decoded whole is never shown: the GIF fails as its source is damaged.
    FFmpeg::Frame previous;
    bool previousWhole = false;
    bool broken = false;
    double at = 0;
    int index = 0;
    auto addFrame = [&](const AVFrame &frame, bool whole) {
        if (!whole) {
            broken = true;
            return;
        }
        // A picture that cannot be added is passed over, without progress.
        if (writer.add(frame) && onProgress)
            onProgress(double(index + 1) / count);
        ++index;
    };
    while (index < count && !broken) {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled());
        bool whole = false;
        FFmpeg::Frame frame = reader->nextFrame(&at, &whole);
        if (!frame)
            break;
        while (index < count && !broken && at > index * interval + tolerance) {
            addFrame(previous ? *previous : *frame, previous ? previousWhole : whole);
            if (stop.stop_requested())
                return std::unexpected(Failure::cancelled());
        }
        previous = std::move(frame);
        previousWhole = whole;
    }
    if (stop.stop_requested())
        return std::unexpected(Failure::cancelled());
    // The clip's last picture stays on screen up to its end.
    while (previous && index < count && !broken) {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled());
        addFrame(*previous, previousWhole);
    }
    previous.reset();
    if (broken || (index == 0 && reader->foundNothingWhole()))
        return std::unexpected(Failure::damaged());

    if (!writer.finish())
        return std::unexpected(Failure::encodeFailed(QStringLiteral("gif")));
    Output output;
    output.byteCount = fileSize(path).value_or(0);
    output.width = gif.width;
    output.height = writer.lastHeight();
    output.durationSeconds = std::min(duration, double(gif.maximumSeconds));
    if (duration > gif.maximumSeconds)
        output.shortenedToSeconds = gif.maximumSeconds;
    return output;
}

} // namespace Tamble::VideoPipeline
