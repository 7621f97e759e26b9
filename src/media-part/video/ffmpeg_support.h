#pragma once

#include "pipelines/media/media_facts.h"

#include <QList>
#include <QString>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Owning handles and the safe ways of opening FFmpeg's inputs and decoders, shared by every part
// of the media side that reads files.
namespace Tamble::FFmpeg {

struct InputDeleter
{
    void operator()(AVFormatContext *context) const;
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const;
};

using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A decoder refuses frames beyond these sizes, the limits FFmpeg's own fuzzing harness works
// with (raised for pictures to 8192 × 8192, which real footage reaches): a hostile header cannot
// make it allocate without bound.
inline constexpr int64_t kMaxPixelsPerFrame = int64_t(8192) * 8192;
inline constexpr int64_t kMaxSamplesPerFrame = int64_t(256) * 1024 * 32;

// How much of a file an opening reads beyond its header.
enum class Probing {
    // The stream information too, within a bound: at most kProbeBytes and kProbeSeconds are read
    // ahead, on one decoder thread. For sources, whose streams may be described only by their
    // samples.
    streams,
    // The header alone where the container's header describes every stream and the length: the
    // files the program wrote itself. Files without such a header are probed as above.
    header,
    // The header alone, as above; none for a file without such a header.
    headerOnly,
};
inline constexpr int64_t kProbeBytes = 2 * 1024 * 1024;
inline constexpr int64_t kProbeSeconds = 2;

// Opens a local file for reading and reads its stream information. Only the file protocol and the
// demuxers of the audio and video types the program takes are allowed, so a file can neither reach
// the network nor pull in other files (playlists, concatenation lists, image sequences). Null when
// FFmpeg cannot open the file.
Input openInput(const QString &path, Probing probing = Probing::streams);

// The demuxer a file names beyond doubt in its first bytes, the one FFmpeg's probing picks for it:
// an ISO base media file (MP4, QuickTime, M4A, 3GPP) starts with its "ftyp" box, a WAV file with
// "RIFF" and "WAVE", an AIFF file with "FORM" and "AIFF" or "AIFC", a FLAC file with "fLaC". Null
// for any other file, and for one that cannot be read.
const AVInputFormat *evidentDemuxer(const QString &path);

// A source's facts come from a probed opening, and the transcode that usually follows at once (the
// command line plans and runs back to back) would open and probe it again, decoding its first
// pictures a second time. keepProbed() holds such an opening, untouched since it was probed, for
// kKeptSeconds; the next openInput() of the same path with stream probing takes it while the file is
// unchanged (same file, size and times). At most kKeptInputs are held; each is closed when its time
// is up, taken or not.
void keepProbed(Input input, const QString &path);
inline constexpr int kKeptInputs = 4;
inline constexpr int kKeptSeconds = 10;
// Closes the held openings now and ends the thread that closes them; before the part is unloaded.
void closeKeptInputs();

// A decoder for one stream with the frame limits above; `threads` 0 takes the calling thread's
// share (WorkThreads), and FFmpeg chooses when that is unset too. Null when
// no decoder exists or it does not open.
CodecContext openDecoder(const AVStream &stream, int threads);
// The same for a stream described by its parameters alone.
CodecContext openDecoder(const AVCodecParameters &parameters, AVRational timeBase, int threads);

// Cover art and thumbnails come as one-picture video streams; they are no video track.
bool isPicture(const AVStream &stream);
// The video track a player shows: the first enabled (default) video stream, else the first video
// stream; -1 without one.
int primaryVideoStream(const AVFormatContext &input);
// The sound streams FFmpeg can name a codec for, in file order.
QList<int> audioStreams(const AVFormatContext &input);
// The file's length in seconds: the container's, else the longest stream's; 0 when unknown.
double durationSeconds(const AVFormatContext &input);
// Where the file's timeline starts, in a stream's time base: every written track starts at zero.
int64_t startOffset(const AVFormatContext &input, const AVStream &stream);
// The transform a video stream asks to be shown with, from its display matrix; identity without one.
AffineTransform displayTransform(const AVStream &stream);
// Common encryption or an older protected sample entry anywhere in the file.
bool hasProtectedContent(const AVFormatContext &input, const QString &path);
// FFmpeg's text for one of its error codes.
QString errorText(int code);

Packet makePacket();
// Every decoded frame of the media side is made here, so the census below sees it.
Frame makeFrame();

// Open inputs and allocated frames of the media side right now, and the most of each that were
// alive at once since the last reset: how many files and decoded pictures probing holds; and the
// files opened since the last reset, and how many of those openings read stream information. The
// probed openings held for the next stage (keepProbed) count as no live input.
struct Census
{
    int liveInputs = 0;
    int peakInputs = 0;
    int liveFrames = 0;
    int peakFrames = 0;
    int openings = 0;
    int probedOpenings = 0;
};
Census census();
void resetCensusPeaks();

// FFmpeg's warnings and errors go to the "convert" log at debug level instead of the terminal.
// Safe to call any number of times.
void routeLogging();
// Hands FFmpeg's messages back to its own handler, before this part is unloaded.
void unrouteLogging();

} // namespace Tamble::FFmpeg
