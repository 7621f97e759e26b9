/*
 * Opens media files and decoders through FFmpeg under fixed limits and hands them back in owning
 * handles. Opening a file narrows the protocols and demuxers before anything is read, and a
 * decoder is then set up from a single stream's parameters. Inputs and frames are counted when
 * made and uncounted by their deleters, in process-wide gauges that the census reads.
 */
#include "pipelines/media/ffmpeg_support.h"

#include "platform/log.h"

#include <QFile>

#include <atomic>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace Tamble::FFmpeg {
namespace {

// The demuxers of the types intake accepts: MP4 and QuickTime (with M4A, 3GPP), MPEG program and
// transport streams, MP3, AAC, WAV, AIFF, Core Audio, FLAC and Ogg.
constexpr const char *kDemuxers = "mov,mpeg,mpegts,mpegvideo,mp3,aac,wav,aiff,caf,flac,ogg";

struct Gauge
{
    std::atomic<int> live{0};
    std::atomic<int> peak{0};

    // Raises the peak without a lock. A failed exchange reloads `seen`: if this thread counted 4
    // while another stored a peak of 5, the loop ends and 5 stays.
    void up()
    {
        const int now = ++live;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void down() { --live; }
};

Gauge &inputs()
{
    static Gauge gauge;
    return gauge;
}

Gauge &frames()
{
    static Gauge gauge;
    return gauge;
}

void logLine(void *object, int level, const char *format, va_list arguments)
{
    // FFmpeg's levels grow with verbosity, so this drops everything chattier than a warning,
    // before the cost of formatting.
    if (level > AV_LOG_WARNING || !Log::convert().isDebugEnabled())
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
    qCDebug(Log::convert).noquote() << QString::fromUtf8(line).trimmed();
}

} // namespace

void InputDeleter::operator()(AVFormatContext *context) const
{
    // Takes the address of the local copy, because FFmpeg sets the pointer it is given to null.
    avformat_close_input(&context);
    inputs().down();
}

void FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
    frames().down();
}

void routeLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logLine); });
}

Input openInput(const QString &path)
{
    routeLogging();
    AVFormatContext *context = nullptr;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    // The explicit protocol keeps a colon in a file name from being read as another protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&context, url.constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    // Counted only after a successful open, and before the handle exists, so that each count is
    // matched by the deleter, also on the early return below.
    inputs().up();
    Input input(context);

    // Stream information may need a few decoded frames; those decoders get the same limits.
    std::vector<AVDictionary *> streamOptions(input->nb_streams, nullptr);
    for (AVDictionary *&dictionary : streamOptions) {
        av_dict_set_int(&dictionary, "max_pixels", kMaxPixelsPerFrame, 0);
        av_dict_set_int(&dictionary, "max_samples", kMaxSamplesPerFrame, 0);
    }
    const int found = avformat_find_stream_info(input.get(), streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary *&dictionary : streamOptions)
        av_dict_free(&dictionary);
    if (found < 0)
        return nullptr;
    return input;
}

CodecContext openDecoder(const AVStream &stream, int threads)
{
    routeLogging();
    const AVCodec *codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return nullptr;
    // Set after the stream's parameters are copied and before the codec opens, since the thread
    // count is read when opening.
    context->max_pixels = kMaxPixelsPerFrame;
    context->max_samples = kMaxSamplesPerFrame;
    context->thread_count = threads;
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

Packet makePacket()
{
    return Packet(av_packet_alloc());
}

Frame makeFrame()
{
    AVFrame *frame = av_frame_alloc();
    // A failed allocation is not counted, as there is no frame to give back.
    if (frame)
        frames().up();
    return Frame(frame);
}

Census census()
{
    return {inputs().live.load(), inputs().peak.load(), frames().live.load(), frames().peak.load()};
}

// Peaks restart from what is still open, not from zero: with two inputs live, the next peak reads
// at least 2.
void resetCensusPeaks()
{
    inputs().peak = inputs().live.load();
    frames().peak = frames().live.load();
}

} // namespace Tamble::FFmpeg
