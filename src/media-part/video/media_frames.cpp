#include "media-part/video/media_frames.h"

#include "media-part/video/media_filters.h"
#include "pipelines/media/video_pipeline.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Tamble::MediaFrames {

namespace {

// Pictures whose times differ by less than this are the same picture.
constexpr double kSameTime = 1e-3;
// Failed pictures in a row, without a sample in between, after which a decoder is given up on.
constexpr int kFailuresInARow = 64;

} // namespace

std::optional<FrameReader> FrameReader::open(const QUrl &source, std::stop_token stop)
{
    FrameReader reader;
    reader.m_stop = std::move(stop);
    reader.m_input = source.isLocalFile() ? FFmpeg::openInput(source.toLocalFile()) : nullptr;
    if (!reader.m_input)
        return std::nullopt;
    reader.m_stream = FFmpeg::primaryVideoStream(*reader.m_input);
    if (reader.m_stream < 0)
        return std::nullopt;
    // One thread, so that a sample that fails to decode says so when it is handed over, before the
    // pictures after it come out: a threaded decoder tells of it several samples later.
    reader.m_decoder = FFmpeg::openDecoder(*reader.m_input->streams[reader.m_stream], 1);
    reader.m_packet = FFmpeg::makePacket();
    if (!reader.m_decoder || !reader.m_packet)
        return std::nullopt;
    reader.m_decoder->err_recognition |= AV_EF_EXPLODE;
    for (unsigned i = 0; i < reader.m_input->nb_streams; ++i)
        reader.m_input->streams[i]->discard = int(i) == reader.m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return reader;
}

double FrameReader::durationSeconds() const
{
    return FFmpeg::durationSeconds(*m_input);
}

void FrameReader::feed(AVPacket &packet)
{
    m_samplesRead = true;
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    const bool damaged = packet.flags & AV_PKT_FLAG_CORRUPT;
    const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (m_awaitingKey) {
        if (!key || damaged)
            return;
        m_awaitingKey = false;
        m_startStamp = stamp;
    } else if (m_damaged && key && !damaged) {
        // A fresh start: the damage before it reaches only the pictures shown before this one.
        m_damaged = false;
        m_damagedBefore = stamp;
    }
    // A leading picture of the key picture decoding started at is passed over whatever becomes of
    // it, and so it breaks nothing.
    const bool leading = stamp != AV_NOPTS_VALUE && m_startStamp != AV_NOPTS_VALUE && stamp < m_startStamp;
    const int sent = avcodec_send_packet(m_decoder.get(), &packet);
    if ((damaged || (sent < 0 && sent != AVERROR(EAGAIN))) && !leading) {
        m_damaged = true;
        m_failedEarly = m_failedEarly || !m_foundFeet;
    }
}

FFmpeg::Frame FrameReader::nextFrame(double *seconds, bool *whole)
{
    FFmpeg::Frame frame = FFmpeg::makeFrame();
    if (!frame)
        return nullptr;
    const AVStream &track = stream();
    int failures = 0;
    for (;;) {
        if (m_stop.stop_requested())
            return nullptr;
        const int received = avcodec_receive_frame(m_decoder.get(), frame.get());
        if (received == 0) {
            const int64_t stamp = frame->best_effort_timestamp;
            if (stamp != AV_NOPTS_VALUE && m_startStamp != AV_NOPTS_VALUE && stamp < m_startStamp) {
                av_frame_unref(frame.get());
                continue;
            }
            if (seconds)
                *seconds = double((stamp == AV_NOPTS_VALUE ? 0 : stamp) - FFmpeg::startOffset(*m_input, track))
                           * av_q2d(track.time_base);
            const bool before = stamp != AV_NOPTS_VALUE && m_damagedBefore != AV_NOPTS_VALUE && stamp < m_damagedBefore;
            const bool intact =
                !m_damaged && !before && !(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0;
            // Until the first whole picture, failures are the decoder finding its feet (a damaged
            // opening, a key picture that is a recovery point): what fails then is passed over.
            if (!intact && !m_foundFeet) {
                m_failedEarly = true;
                av_frame_unref(frame.get());
                continue;
            }
            m_foundFeet = true;
            if (whole)
                *whole = intact;
            return frame;
        }
        if (received == AVERROR_EOF)
            return nullptr;
        if (received != AVERROR(EAGAIN)) {
            // A picture failed to decode; the ones after it may lack it. The decoder may hold more
            // pictures; a decoder that only fails is given up on.
            m_damaged = true;
            m_failedEarly = m_failedEarly || !m_foundFeet;
            if (++failures < kFailuresInARow)
                continue;
            return nullptr;
        }
        failures = 0;
        if (m_drained)
            return nullptr;
        const int read = av_read_frame(m_input.get(), m_packet.get());
        if (read < 0) {
            // The pictures the decoder still holds come out once it is told the samples ended.
            avcodec_send_packet(m_decoder.get(), nullptr);
            m_drained = true;
            continue;
        }
        if (m_packet->stream_index == m_stream)
            feed(*m_packet);
        av_packet_unref(m_packet.get());
    }
}

bool FrameReader::restartAt(std::optional<double> seconds)
{
    const AVStream &track = stream();
    const int64_t start = FFmpeg::startOffset(*m_input, track);
    bool sought = false;
    if (seconds) {
        const int64_t target = start + int64_t(*seconds / av_q2d(track.time_base));
        sought = av_seek_frame(m_input.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) >= 0;
    } else {
        // By bytes where the container allows it: a transport stream's time stamps may start
        // anywhere, its first bytes are its start.
        sought = av_seek_frame(m_input.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0
                 || av_seek_frame(m_input.get(), m_stream, start, AVSEEK_FLAG_BACKWARD) >= 0;
    }
    avcodec_flush_buffers(m_decoder.get());
    m_drained = false;
    m_samplesRead = false;
    m_awaitingKey = true;
    m_startStamp = AV_NOPTS_VALUE;
    m_foundFeet = false;
    m_failedEarly = false;
    m_damaged = false;
    m_damagedBefore = AV_NOPTS_VALUE;
    return sought;
}

struct FrameReader::Attempt
{
    FFmpeg::Frame frame; // the picture shown at the time, when it decoded
    bool whole = false;
    bool startedLate = false; // the first picture decoded comes after the time
};

FrameReader::Attempt FrameReader::pictureFrom(double seconds)
{
    Attempt attempt;
    bool first = true;
    double at = 0;
    bool whole = false;
    while (FFmpeg::Frame frame = nextFrame(&at, &whole)) {
        if (first && at > seconds + kSameTime)
            attempt.startedLate = true;
        first = false;
        attempt.frame = std::move(frame);
        attempt.whole = whole;
        if (at >= seconds - kSameTime)
            break;
    }
    return attempt;
}

std::expected<FFmpeg::Frame, FrameReader::Miss> FrameReader::frameAt(double seconds)
{
    // A time that is not a number would never reach the start below.
    seconds = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // A seek by time lands on the key picture at or before the time in a file with an index of its
    // key pictures, and on any picture in one without (a transport stream); the leading pictures of
    // an open group are shown before the key picture they follow. So the picture must come from
    // decoding that started before it: where the first picture decoded comes after the time, the
    // seek goes back a second, then twice as far each time, and at last to the file's start; where
    // it finds no key picture at all, to the start at once. A picture that is not whole is sought
    // again from a few earlier key pictures (decoding that starts at a key picture of an open group
    // may stumble over what came before it), not from the start: damage between a key picture and
    // the picture is there however early the decoding starts.
    constexpr int kBrokenTries = 3;
    int broken = 0;
    double back = 0;
    for (;;) {
        const bool fromStart = seconds - back <= 0;
        if (!restartAt(fromStart ? std::nullopt : std::optional<double>(seconds - back)) && !fromStart) {
            back = seconds;
            continue;
        }
        Attempt attempt = pictureFrom(seconds);
        if (m_stop.stop_requested())
            return std::unexpected(Miss::nothing);
        if (attempt.frame && attempt.whole && (fromStart || !attempt.startedLate))
            return std::move(attempt.frame);
        if (fromStart)
            return std::unexpected(attempt.frame || foundNothingWhole() ? Miss::broken : Miss::nothing);
        if (!attempt.frame) {
            back = seconds;
            continue;
        }
        if (!attempt.whole && !attempt.startedLate && ++broken >= kBrokenTries)
            return std::unexpected(Miss::broken);
        back = back > 0 ? back * 2 : 1;
    }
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
