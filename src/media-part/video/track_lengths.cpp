#include "media-part/video/transcode_parts.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace Tamble::VideoPipeline {
namespace {

// Slack on top of one frame or packet: containers round their track lengths to their own clocks.
constexpr double kRoundingSlack = 0.02;

// Where a track ends on its file's timeline as the header states it, in seconds: its start and
// its length, or the file's length where it states none of its own.
double statedEnd(const AVFormatContext &file, const AVStream &stream)
{
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0)
        return FFmpeg::durationSeconds(file);
    const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    return double(start + stream.duration) * av_q2d(stream.time_base);
}

// Where a written track's packets end, in seconds, read from a little before where its header
// says it ends: an edit list over pictures shown out of order, at a frame rate that changes, can
// state less than the track holds.
double measuredEnd(AVFormatContext &file, int index, double stated)
{
    constexpr double kLookBack = 1.0;
    const AVStream &track = *file.streams[index];
    for (unsigned i = 0; i < file.nb_streams; ++i)
        file.streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const int64_t from = int64_t(std::max(0.0, stated - kLookBack) / av_q2d(track.time_base));
    // A file that cannot be sought is read from its start: it is one the program just wrote.
    av_seek_frame(&file, index, from, AVSEEK_FLAG_BACKWARD);
    FFmpeg::Packet packet = FFmpeg::makePacket();
    double end = 0;
    while (packet && av_read_frame(&file, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (stamp != AV_NOPTS_VALUE)
                end = std::max(end, double(stamp + std::max<int64_t>(packet->duration, 0)) * av_q2d(track.time_base));
        }
        av_packet_unref(packet.get());
    }
    return end;
}

int firstAudioStream(const AVFormatContext &file)
{
    const QList<int> sounds = FFmpeg::audioStreams(file);
    return sounds.isEmpty() ? -1 : sounds.first();
}

// The size an MPEG audio frame states in its header; none for a free-format frame or bytes that
// are no frame header.
std::optional<int> mpegAudioFrameSize(const uint8_t *data, int size)
{
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (data[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = 4 - ((data[1] >> 1) & 3); // 1, 2 or 3; 4 is reserved
    const int bitrateIndex = data[2] >> 4;
    const int rateIndex = (data[2] >> 2) & 3;
    const int padding = (data[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr std::array<std::array<int, 15>, 5> kbps{{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 layers II, III
    }};
    static constexpr std::array<int, 3> mpeg1Rates{44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int row = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const int bitrate = kbps[row][bitrateIndex] * 1000;
    const int rate = mpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 1)
        return (12 * bitrate / rate + padding) * 4;
    const int factor = layer == 3 && !mpeg1 ? 72 : 144;
    return factor * bitrate / rate + padding;
}

// The length an ADTS frame states in its header; none for bytes that are no ADTS header.
std::optional<int> adtsFrameSize(const uint8_t *data, int size)
{
    if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0)
        return std::nullopt;
    return ((data[3] & 3) << 11) | (data[4] << 3) | (data[5] >> 5);
}

} // namespace

double unitSeconds(const AVStream &stream)
{
    const AVCodecParameters &codec = *stream.codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
            if (rate.num > 0 && rate.den > 0)
                return 1.0 / av_q2d(rate);
        }
        return 1.0 / 24;
    }
    const int rate = codec.sample_rate > 0 ? codec.sample_rate : 44100;
    const int samples = codec.frame_size > 0 ? codec.frame_size : 1024;
    return double(samples) / rate;
}

bool endsShort(const AVStream &stream, const AVPacket &packet)
{
    if (packet.flags & AV_PKT_FLAG_CORRUPT)
        return true;
    if (!packet.data)
        return false;
    std::optional<int> stated;
    switch (stream.codecpar->codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
        stated = mpegAudioFrameSize(packet.data, packet.size);
        break;
    case AV_CODEC_ID_AAC:
        stated = adtsFrameSize(packet.data, packet.size);
        break;
    default:
        break;
    }
    return stated && packet.size < *stated;
}

void PacketSpan::note(const AVStream &stream, const AVPacket &packet, int64_t offset)
{
    const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (stamp == AV_NOPTS_VALUE)
        return;
    const double seconds = double(stamp - offset) * av_q2d(stream.time_base);
    start = std::min(start.value_or(seconds), seconds);
    end = std::max(end, seconds + double(std::max<int64_t>(packet.duration, 0)) * av_q2d(stream.time_base));
}

bool readsShortOfCount(const AVFormatContext &file, const AVStream &stream, const PacketSpan &read)
{
    // Lengths estimated from the bitrate or from timestamps sampled at the end are no count.
    if (file.duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        return false;
    const AVMediaType type = stream.codecpar->codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && (type != AVMEDIA_TYPE_VIDEO || FFmpeg::isPicture(stream)))
        return false;
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0)
        return false;
    const double counted = double(stream.duration) * av_q2d(stream.time_base);
    // A count may take in packets before the timeline's start: an MP3 encoder's frame count covers
    // the decoder's delay, which the timeline starts after.
    const double held = read.end - std::min(read.start.value_or(0), 0.0);
    return held + unitSeconds(stream) + kRoundingSlack < counted;
}

bool isTransportStream(const AVFormatContext &file)
{
    return file.iformat && file.pb && QByteArrayView(file.iformat->name) == QByteArrayView("mpegts");
}

namespace {

// How a transport stream's packets lie in its file: their size, the offset of the first one, and
// where in each its 188-byte part (which starts with the sync byte) begins.
struct PacketLayout
{
    int64_t size = 0;
    int64_t first = 0;
    int syncAt = 0;
    int64_t fileSize = 0;
};

std::optional<PacketLayout> packetLayout(AVFormatContext &file)
{
    // A transport stream is a run of packets of one size, 188 bytes, or 192 with four bytes of
    // time in front of each (M2TS), or 204 with parity after each.
    if (!isTransportStream(file))
        return std::nullopt;
    int64_t packet = 0;
    if (av_opt_get_int(file.priv_data, "ts_packetsize", 0, &packet) < 0 || packet < 188 || packet > 204)
        return std::nullopt;
    const int64_t size = avio_size(file.pb);
    constexpr int kCheckedPackets = 4;
    std::array<unsigned char, 204 * (kCheckedPackets + 1)> head{};
    if (size <= 0 || avio_seek(file.pb, 0, SEEK_SET) < 0)
        return std::nullopt;
    const int read = avio_read(file.pb, head.data(), int(head.size()));
    // The packets start at the first sync byte that the next packets' sync bytes follow.
    const int syncAt = packet == 192 ? 4 : 0;
    for (int start = 0; start < packet; ++start) {
        int checked = 0;
        bool aligned = true;
        for (int at = start + syncAt; aligned && checked < kCheckedPackets && at < read; at += int(packet), ++checked)
            aligned = head[size_t(at)] == 0x47;
        if (aligned && checked > 0)
            return PacketLayout{packet, start, syncAt, size};
    }
    return std::nullopt;
}

// Packets looked at from the end of a stream for the last picture's start: a few megabytes, more
// than the largest key picture of a broadcast.
constexpr int64_t kPicturePacketsLookedAt = 65536;

} // namespace

bool endsInsideAPacket(AVFormatContext &file)
{
    // A transport stream is made to be read from anywhere, so its demuxer drops a last packet the
    // file ends inside without a word.
    const std::optional<PacketLayout> layout = packetLayout(file);
    return layout && (layout->fileSize - layout->first) % layout->size != 0;
}

namespace {

// Whether a packet's adaptation field (`field` points at its length byte) pads the packet: a
// field of length 0 is itself one byte of stuffing; a field that sets no flags carries nothing but
// its own bytes; and one that does may go on with stuffing after its flagged fields. A muxer pads
// only the last packet of a PES packet, so each of these ends one. None of them is a field whose
// flagged fields fill it exactly.
bool padsThePacket(const unsigned char *field)
{
    const int length = field[0];
    if (length == 0)
        return true;
    const unsigned char flags = field[1];
    if (flags == 0)
        return true;
    const int end = 1 + length;
    int at = 2;
    if (flags & 0x10)
        at += 6; // PCR
    if (flags & 0x08)
        at += 6; // OPCR
    if (flags & 0x04)
        at += 1; // splice countdown
    if ((flags & 0x02) && at < end)
        at += 1 + field[at]; // private data
    if ((flags & 0x01) && at < end)
        at += 1 + field[at]; // extension
    return at < end;
}

} // namespace

PictureEnd lastPictureEnd(AVFormatContext &file, int index)
{
    if (index < 0 || unsigned(index) >= file.nb_streams)
        return PictureEnd::whole;
    const std::optional<PacketLayout> layout = packetLayout(file);
    if (!layout)
        return PictureEnd::whole;
    // The demuxer names a stream by its packets' identifier.
    const int pid = file.streams[index]->id;
    const int64_t count = (layout->fileSize - layout->first) / layout->size;
    // Read backwards in runs of packets: from the last packet of the pictures' stream to the one
    // that starts its PES packet (the picture), adding up what they carry.
    constexpr int64_t kRun = 512;
    std::vector<unsigned char> run;
    bool seenLast = false;
    bool lastIsPadded = false;
    int64_t carried = 0;
    for (int64_t end = count; end > 0 && end > count - kPicturePacketsLookedAt; end -= kRun) {
        const int64_t begin = std::max<int64_t>(0, end - kRun);
        run.resize(size_t((end - begin) * layout->size));
        if (avio_seek(file.pb, layout->first + begin * layout->size, SEEK_SET) < 0
            || avio_read(file.pb, run.data(), int(run.size())) != int(run.size()))
            return PictureEnd::untold;
        for (int64_t i = end - begin - 1; i >= 0; --i) {
            const unsigned char *p = run.data() + i * layout->size + layout->syncAt;
            if (p[0] != 0x47)
                return PictureEnd::untold;
            if (((p[1] & 0x1F) << 8 | p[2]) != pid || !(p[3] & 0x10))
                continue; // another stream's packet, or one without payload
            int payloadAt = 4;
            bool padded = false;
            if (p[3] & 0x20) {
                payloadAt = 5 + p[4];
                if (payloadAt > 188)
                    return PictureEnd::untold;
                padded = padsThePacket(p + 4);
            }
            const int payload = 188 - payloadAt;
            if (!seenLast) {
                seenLast = true;
                lastIsPadded = padded;
            }
            carried += payload;
            if (p[1] & 0x40) {
                // The start of the last PES packet: a stated length tells whether it all came.
                if (payload < 6 || p[payloadAt] != 0 || p[payloadAt + 1] != 0 || p[payloadAt + 2] != 1)
                    return PictureEnd::untold;
                const int stated = p[payloadAt + 4] << 8 | p[payloadAt + 5];
                if (stated > 0)
                    return carried < 6 + stated ? PictureEnd::cut : PictureEnd::whole;
                return lastIsPadded ? PictureEnd::whole : PictureEnd::untold;
            }
        }
    }
    return lastIsPadded ? PictureEnd::whole : PictureEnd::untold;
}

namespace {

// Bytes that stand in for what a last slice's data does not hold, in the second decoder of a last
// picture whose packets do not tell whether it is whole.
constexpr int kTailBytes = 256;

// A decoder's picture buffers come filled with one value, so that a part of a picture that its
// data never wrote shows as that value.
template<unsigned char Fill>
int filledBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    const int got = avcodec_default_get_buffer2(context, frame, flags);
    if (got < 0)
        return got;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i)
        std::memset(frame->buf[i]->data, Fill, frame->buf[i]->size);
    return 0;
}

// Whether two decoded pictures show the same pixels.
bool samePicture(const AVFrame &a, const AVFrame &b)
{
    if (a.format != b.format || a.width != b.width || a.height != b.height || a.pts != b.pts)
        return false;
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(a.format));
    if (!format || (format->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    for (int plane = 0; plane < av_pix_fmt_count_planes(AVPixelFormat(a.format)); ++plane) {
        const int bytes = av_image_get_linesize(AVPixelFormat(a.format), a.width, plane);
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(a.height, format->log2_chroma_h) : a.height;
        if (bytes <= 0)
            return false;
        for (int row = 0; row < rows; ++row) {
            if (std::memcmp(a.data[plane] + ptrdiff_t(row) * a.linesize[plane],
                            b.data[plane] + ptrdiff_t(row) * b.linesize[plane], size_t(bytes))
                != 0)
                return false;
        }
    }
    return true;
}

// One decoder of a last run of pictures, as endsInAWholePicture() reads it.
struct RunDecoder
{
    FFmpeg::CodecContext context;
    FFmpeg::Frame frame;
    bool whole = false;        // a picture came out whole
    bool failedBefore = false; // an error before the first whole picture
    bool failedAfter = false;  // an error after it
    bool collecting = false;   // pictures are kept, from the last sample on
    std::vector<FFmpeg::Frame> kept;

    bool open(const AVStream &stream)
    {
        // One thread, so that each picture comes out with what went wrong in it.
        context = FFmpeg::openDecoder(stream, 1);
        frame = FFmpeg::makeFrame();
        if (!context || !frame)
            return false;
        // A picture cut short is an error, not something to hide.
        context->err_recognition |= AV_EF_EXPLODE;
        return true;
    }

    // Pictures come in buffers filled by `get`, where what a picture's data never writes shows.
    // (A decoder that conceals what is missing says so in the picture's error flags.)
    void fillBuffersWith(int (*get)(AVCodecContext *, AVFrame *, int)) { context->get_buffer2 = get; }

    void failed() { (whole ? failedAfter : failedBefore) = true; }

    void send(const AVPacket *packet)
    {
        const int sent = avcodec_send_packet(context.get(), packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
            failed();
        receive();
    }

    void receive()
    {
        for (;;) {
            const int received = avcodec_receive_frame(context.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                failed();
                continue;
            }
            if (frame->decode_error_flags != 0)
                failed();
            else
                whole = true;
            if (collecting) {
                FFmpeg::Frame copy = FFmpeg::makeFrame();
                if (copy)
                    av_frame_move_ref(copy.get(), frame.get());
                kept.push_back(std::move(copy));
            }
            av_frame_unref(frame.get());
        }
    }

    // Errors before the first whole picture are the decoder finding its feet where the key
    // sample is a recovery point rather than a fresh start; after it, or with no whole picture at
    // all, the stream ends broken.
    bool endsWhole() const { return !failedAfter && (whole || !failedBefore); }
};

// Where the last NAL unit of an H.264 or HEVC sample ends (its trailing zero bytes left out),
// when it is one of a picture's slices; none when it is another unit (an end of sequence, a
// suffix SEI), after which the picture's slices are whole, or for another codec.
std::optional<int> lastSliceEnd(const AVPacket &sample, AVCodecID codec)
{
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC)
        return std::nullopt;
    int end = sample.size;
    while (end > 0 && sample.data[end - 1] == 0)
        --end;
    int header = -1;
    for (int i = end - 3; i >= 0; --i) {
        if (sample.data[i] == 0 && sample.data[i + 1] == 0 && sample.data[i + 2] == 1) {
            header = i + 3;
            break;
        }
    }
    if (header < 0 || header >= end)
        return std::nullopt;
    const int type = codec == AV_CODEC_ID_H264 ? sample.data[header] & 0x1F : (sample.data[header] >> 1) & 0x3F;
    const bool slice = codec == AV_CODEC_ID_H264 ? type >= 1 && type <= 5 : type <= 31;
    return slice ? std::optional<int>(end) : std::nullopt;
}

// The last sample as the second decoder gets it: where it ends in a slice of H.264 or HEVC, whose
// coding ends it by itself, the slice goes on with bytes that no whole slice reads. The MPEG video
// codecs end a slice where its data does: their sample stays as it is.
FFmpeg::Packet lengthened(const AVPacket &last, AVCodecID codec)
{
    FFmpeg::Packet packet = FFmpeg::makePacket();
    if (!packet)
        return nullptr;
    const std::optional<int> sliceEnd = lastSliceEnd(last, codec);
    if (!sliceEnd) {
        if (av_packet_ref(packet.get(), &last) < 0)
            return nullptr;
        return packet;
    }
    if (av_new_packet(packet.get(), *sliceEnd + kTailBytes) < 0 || av_packet_copy_props(packet.get(), &last) < 0)
        return nullptr;
    std::memcpy(packet->data, last.data, size_t(*sliceEnd));
    // No zero among them, so that they never read as a start code or as the zeros past a sample's
    // end; and the slice's own last byte is not one either.
    uint32_t state = 0x2545F491u;
    for (int i = 0; i < kTailBytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        packet->data[*sliceEnd + i] = static_cast<unsigned char>(1 + state % 255);
    }
    return packet;
}

} // namespace

bool endsInAWholePicture(AVFormatContext &file, int index, int64_t keyAt, bool proveTheLast, std::stop_token stop)
{
    if (!isTransportStream(file) || keyAt < 0 || index < 0 || unsigned(index) >= file.nb_streams)
        return true;
    const AVStream &stream = *file.streams[index];
    RunDecoder given;
    FFmpeg::Packet packet = FFmpeg::makePacket();
    FFmpeg::Packet pending = FFmpeg::makePacket();
    if (!given.open(stream) || !packet || !pending)
        return true;
    // Where the packets cannot tell whether the last picture is whole, the picture tells: a second
    // decoder is given the same samples, the last one lengthened with bytes of no picture. A whole
    // picture decodes the same from both, every pixel of it written; one that ends too soon
    // decodes from what stands in for its missing end (a slice that goes on into the bytes, or
    // slices that never come), which differs between the two.
    RunDecoder lengthenedBy;
    if (proveTheLast) {
        if (!lengthenedBy.open(stream))
            return true;
        given.fillBuffersWith(filledBuffer<0x10>);
        lengthenedBy.fillBuffersWith(filledBuffer<0xEB>);
    }
    for (unsigned i = 0; i < file.nb_streams; ++i)
        file.streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (av_seek_frame(&file, -1, keyAt, AVSEEK_FLAG_BYTE) < 0)
        return true;

    // Each sample goes to the decoders once the next is read, so that the last is known as such.
    bool holding = false;
    while (!stop.stop_requested() && av_read_frame(&file, packet.get()) >= 0) {
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (holding) {
            given.send(pending.get());
            if (proveTheLast)
                lengthenedBy.send(pending.get());
            av_packet_unref(pending.get());
        }
        av_packet_move_ref(pending.get(), packet.get());
        holding = true;
    }
    if (stop.stop_requested())
        return true;
    if (holding) {
        given.collecting = lengthenedBy.collecting = proveTheLast;
        given.send(pending.get());
        if (proveTheLast) {
            // Where no lengthened sample can be made, the first decoder answers alone.
            const FFmpeg::Packet last = lengthened(*pending, stream.codecpar->codec_id);
            if (last)
                lengthenedBy.send(last.get());
            else
                proveTheLast = false;
        }
    }
    given.send(nullptr);
    if (!given.endsWhole())
        return false;
    if (!proveTheLast)
        return true;
    lengthenedBy.send(nullptr);
    if (!lengthenedBy.endsWhole() || given.kept.size() != lengthenedBy.kept.size())
        return false;
    for (size_t i = 0; i < given.kept.size(); ++i) {
        if (!given.kept[i] || !lengthenedBy.kept[i] || !samePicture(*given.kept[i], *lengthenedBy.kept[i]))
            return false;
    }
    return true;
}

bool coversRead(const QString &written, const std::optional<ReadLength> &video, const std::optional<ReadLength> &audio)
{
    // The written file's header states its tracks' lengths; where a track's falls short, its last
    // packets are read.
    const FFmpeg::Input output = FFmpeg::openInput(written, FFmpeg::Probing::header);
    if (!output)
        return false;
    const std::pair<int, const std::optional<ReadLength> *> tracks[] = {
        {FFmpeg::primaryVideoStream(*output), &video},
        {firstAudioStream(*output), &audio},
    };
    for (const auto &[index, read] : tracks) {
        if (!*read || !((*read)->seconds > 0))
            continue;
        if (index < 0)
            return false;
        const AVStream &track = *output->streams[index];
        const double tolerance = std::max(unitSeconds(track), (*read)->unit) + kRoundingSlack;
        const double stated = statedEnd(*output, track);
        if (stated + tolerance < (*read)->seconds && measuredEnd(*output, index, stated) + tolerance < (*read)->seconds)
            return false;
    }
    return true;
}

} // namespace Tamble::VideoPipeline
