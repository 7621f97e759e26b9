#include "media-part/video/media_frames.h"

#include "media-part/video/media_filters.h"
#include "pipelines/media/video_pipeline.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Tamble::MediaFrames {

std::optional<FrameReader> FrameReader::open(const QUrl &source)
{
    FrameReader reader;
    reader.m_input = source.isLocalFile() ? FFmpeg::openInput(source.toLocalFile()) : nullptr;
    if (!reader.m_input)
        return std::nullopt;
    reader.m_stream = FFmpeg::primaryVideoStream(*reader.m_input);
    if (reader.m_stream < 0)
        return std::nullopt;
    reader.m_decoder = FFmpeg::openDecoder(*reader.m_input->streams[reader.m_stream], 0);
    reader.m_packet = FFmpeg::makePacket();
    if (!reader.m_decoder || !reader.m_packet)
        return std::nullopt;
    for (unsigned i = 0; i < reader.m_input->nb_streams; ++i)
        reader.m_input->streams[i]->discard = int(i) == reader.m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return reader;
}

double FrameReader::durationSeconds() const
{
    return FFmpeg::durationSeconds(*m_input);
}

FFmpeg::Frame FrameReader::nextFrame(double *seconds)
{
    FFmpeg::Frame frame = FFmpeg::makeFrame();
    if (!frame)
        return nullptr;
    const AVStream &track = stream();
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder.get(), frame.get());
        if (received == 0) {
            const int64_t stamp = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
            if (seconds)
                *seconds = double(stamp - FFmpeg::startOffset(*m_input, track)) * av_q2d(track.time_base);
            return frame;
        }
        if (received != AVERROR(EAGAIN) || m_drained)
            return nullptr;
        const int read = av_read_frame(m_input.get(), m_packet.get());
        if (read < 0) {
            // The pictures the decoder still holds come out once it is told the samples ended.
            avcodec_send_packet(m_decoder.get(), nullptr);
            m_drained = true;
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_decoder.get(), m_packet.get()); // a damaged sample is passed over
        av_packet_unref(m_packet.get());
    }
}

FFmpeg::Frame FrameReader::frameAt(double seconds)
{
    const AVStream &track = stream();
    const int64_t target = FFmpeg::startOffset(*m_input, track) + int64_t(std::max(seconds, 0.0) / av_q2d(track.time_base));
    if (av_seek_frame(m_input.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(m_input.get(), m_stream, FFmpeg::startOffset(*m_input, track), AVSEEK_FLAG_BACKWARD);
    if (FFmpeg::Frame frame = firstFrameFrom(seconds))
        return frame;
    // A file without an index of its key pictures (a transport stream) is sought by time stamps
    // alone and may land on a picture that depends on earlier ones; when no key picture follows,
    // nothing decodes from there. Then the track is read from the file's start.
    if (av_seek_frame(m_input.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0
        && av_seek_frame(m_input.get(), m_stream, FFmpeg::startOffset(*m_input, track), AVSEEK_FLAG_BACKWARD) < 0)
        return nullptr;
    return firstFrameFrom(seconds);
}

FFmpeg::Frame FrameReader::firstFrameFrom(double seconds)
{
    avcodec_flush_buffers(m_decoder.get());
    m_drained = false;

    FFmpeg::Frame last;
    double at = 0;
    while (FFmpeg::Frame frame = nextFrame(&at)) {
        if (at >= seconds - 1e-3)
            return frame;
        last = std::move(frame);
    }
    return last;
}

std::optional<QImage> toImage(const AVFrame &frame, const AffineTransform &transform, std::optional<int> longEdge)
{
    if (frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    const QByteArray turn = MediaFilters::orientationFilters(transform);
    const double aspect = frame.sample_aspect_ratio.num > 0 ? av_q2d(frame.sample_aspect_ratio) : 1.0;
    double width = frame.width * aspect;
    double height = frame.height;
    if (turn.contains("transpose"))
        std::swap(width, height);
    double factor = 1;
    if (longEdge && *longEdge > 0 && std::max(width, height) > *longEdge)
        factor = *longEdge / std::max(width, height);
    const int outWidth = std::max(1, int(std::lround(width * factor)));
    const int outHeight = std::max(1, int(std::lround(height * factor)));

    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    const bool alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    const QByteArray scale = QStringLiteral("scale=%1:%2:flags=bicubic,setsar=1").arg(outWidth).arg(outHeight).toLatin1();
    // FFmpeg's RGB32 is the native-endian ARGB word that QImage's 32-bit formats hold.
    const QByteArray format = QByteArrayLiteral("format=") + av_get_pix_fmt_name(AV_PIX_FMT_RGB32);
    MediaFilters::Graph graph = MediaFilters::videoGraph(
        frame, AVRational{1, 600},
        MediaFilters::chain({turn, MediaFilters::toneMapFilters(MediaFilters::transferOf(frame)), scale, format}));
    FFmpeg::Frame input = FFmpeg::makeFrame();
    FFmpeg::Frame output = FFmpeg::makeFrame();
    if (!graph || !input || !output || av_frame_ref(input.get(), &frame) < 0)
        return std::nullopt;
    input->pts = 0;
    if (graph.push(input.get()) < 0 || graph.push(nullptr) < 0 || graph.pull(output.get()) < 0)
        return std::nullopt;

    QImage image(output->width, output->height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < output->height; ++y)
        std::memcpy(image.scanLine(y), output->data[0] + qsizetype(y) * output->linesize[0], size_t(output->width) * 4);
    return image;
}

} // namespace Tamble::MediaFrames

namespace Tamble::VideoPipeline {

bool isBlankFrame(const QImage &image)
{
    if (image.isNull())
        return true;
    const QImage grey = image.convertToFormat(QImage::Format_RGB32)
                            .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    double squares = 0;
    for (int y = 0; y < 32; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < 32; ++x) {
            sum += row[x];
            squares += double(row[x]) * row[x];
        }
    }
    const double mean = sum / 1024;
    const double variance = std::max(squares / 1024 - mean * mean, 0.0);
    return std::sqrt(variance) < 3;
}

} // namespace Tamble::VideoPipeline
