#pragma once

#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_plan.h"
#include "recipes/convert_recipe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

struct AVFormatContext;

class QImage;

// The video and audio pipeline: turns one video or audio source into one output file by its plan
// (re-encode, stream copy, sound only, FLAC, animated GIF or a still frame), with what it writes
// with (encoder and container settings as FFmpeg takes them) and whether a source's pictures
// decode at all. Stateless: every call may run on its own thread at the same time.
namespace Tamble::VideoPipeline {

// Why a video or audio conversion failed.
struct Failure
{
    struct Undecodable
    {
        std::optional<QString> codec; // the codec's display name; none for H.264 and HEVC
        bool operator==(const Undecodable &) const = default;
    };
    struct EncodeFailed
    {
        QString message; // FFmpeg's error text or a short phrase such as "could not start"
        bool operator==(const EncodeFailed &) const = default;
    };
    struct Unreadable { bool operator==(const Unreadable &) const = default; };
    // The source broke off or failed to read or decode partway: what could be written would be
    // shorter than the source, so nothing is.
    struct Damaged { bool operator==(const Damaged &) const = default; };
    struct DrmProtected { bool operator==(const DrmProtected &) const = default; };
    struct NoVideoTrack { bool operator==(const NoVideoTrack &) const = default; };
    struct NoAudioTrack { bool operator==(const NoAudioTrack &) const = default; };
    struct Unwritable { bool operator==(const Unwritable &) const = default; };
    // The caller's stop token asked the work to stop; never a fault of the file.
    struct Cancelled { bool operator==(const Cancelled &) const = default; };

    std::variant<Undecodable, EncodeFailed, Unreadable, DrmProtected, NoVideoTrack, NoAudioTrack, Unwritable, Cancelled,
                 Damaged>
        value;

    static Failure undecodable(std::optional<QString> codec) { return {Undecodable{std::move(codec)}}; }
    static Failure encodeFailed(QString message) { return {EncodeFailed{std::move(message)}}; }
    static Failure unreadable() { return {Unreadable{}}; }
    static Failure damaged() { return {Damaged{}}; }
    static Failure drmProtected() { return {DrmProtected{}}; }
    static Failure noVideoTrack() { return {NoVideoTrack{}}; }
    static Failure noAudioTrack() { return {NoAudioTrack{}}; }
    static Failure unwritable() { return {Unwritable{}}; }
    static Failure cancelled() { return {Cancelled{}}; }
    bool isCancellation() const { return std::holds_alternative<Cancelled>(value); }
    bool operator==(const Failure &) const = default;
};

template <typename T>
using Result = std::expected<T, Failure>;

// ---- Requests and outputs

// One video or audio conversion.
struct Request
{
    QUrl source;
    MediaFacts facts; // probed facts of the source
    VideoPlan plan;
    ConvertRecipe::Metadata metadata = ConvertRecipe::Metadata::keepAll;
    std::optional<qint64> videoBitrate; // bits per second; none uses the estimate at `tier`
    VideoProfile::Tier tier = VideoProfile::Tier::balanced;
    // Whether the system is in its power-saving mode: asked when a video encoder is set up (a
    // stream copy never asks it, nor loads the bus code); none is never.
    bool (*isLowPowerMode)() = nullptr;
    std::optional<double> stillQuality; // 0...1 for a still frame; none means 0.9
    std::optional<int> stillLongEdge;   // bound of a still frame's longer side; none keeps its size

    bool operator==(const Request &) const = default;
};

// Where the output goes: one file the caller owns and names (a staging file in an existing folder).
struct Sink
{
    struct File
    {
        QString path;
        bool operator==(const File &) const = default;
    };
    std::variant<File> value;

    static Sink file(QString path) { return {File{std::move(path)}}; }
    const QString &path() const { return std::get<File>(value).path; }
    bool operator==(const Sink &) const = default;
};

// What was written.
struct Output
{
    qint64 byteCount = 0; // read back from the file; 0 when it cannot be read
    int width = 0;        // of the video written; 0 for sound only
    int height = 0;
    double durationSeconds = 0;
    bool demotedFromPassthrough = false; // a planned stream copy had to be re-encoded
    QStringList droppedTracks;           // localized notes on what was left out, in order
    std::optional<qint64> settledBitrate; // the video bitrate of a re-encode
    std::optional<int> shortenedToSeconds; // an animated GIF cut to its maximum length

    bool operator==(const Output &) const = default;
};

// Called with fractions 0...1 on the converting thread.
using ProgressCallback = std::function<void(double)>;

// Writes the request's output into the sink by the plan's mode. The stop token is checked between
// packets and frames; a stopped call fails with `cancelled`. After a failure the sink's file may
// be partial or absent: the caller removes it.
Result<Output> transcode(const Request &request, const Sink &sink, const ProgressCallback &onProgress,
                         std::stop_token stop = {});

// The size of a file in bytes; none when it cannot be read.
std::optional<qint64> fileSize(const QString &path);

// ---- Still frames, GIFs and FLAC (the roads that leave the muxing path)

// One representative picture near `seconds`, avoiding blank frames, encoded as the image type
// `container` at `quality` (0.9 when none) and at most `longEdge` on its longer side. The picture is
// decoded from a key picture at or before it; where no candidate decodes whole, the still fails as
// `damaged`.
Result<Output> writeStillFrame(const QUrl &source, double seconds, const QString &container,
                               std::optional<double> quality, std::optional<int> longEdge, const QString &path,
                               std::stop_token stop = {});
// A looping GIF of the clip's first `maximumSeconds` at `framesPerSecond`, `width` pixels wide;
// `damaged` when a picture it would show cannot be decoded whole.
Result<Output> writeAnimatedGIF(const QUrl &source, const VideoPlan::GIF &gif, const QString &path,
                                const ProgressCallback &onProgress, std::stop_token stop = {});
// The sound as FLAC: an audio file keeps its rate, channels and depth; the sound of a movie is
// written at 16 bits with at most two channels.
Result<Output> writeFLAC(const Request &request, const QString &path, std::stop_token stop = {});

// Whether a picture is flat: its 32 x 32 grey thumbnail varies by less than 3 levels.
bool isBlankFrame(const QImage &image);

// Whether a written file opens with a length and holds a sound track (`soundOnly`) or a video
// track whose first samples decode into a picture. The file is opened once, by its header where
// that describes it, and at most one picture is decoded.
bool isPlayableOutput(const QString &path, bool soundOnly);

// A picture of a file's video track for its thumbnail: the one shown at `timeFor(duration)`
// (the duration none when the file states none), turned as the track asks, HDR tone-mapped to
// SDR, fitted into a square of `maxPixel`. None when the picture does not decode whole or the stop
// token is set.
std::optional<QImage> thumbnailFrame(const QUrl &source, int maxPixel,
                                     const std::function<double(std::optional<double>)> &timeFor,
                                     std::stop_token stop);

// ---- Metadata

// Whether a metadata key says nothing of where something was recorded.
bool isFreeOfLocation(const QString &key);
// Whether a file's container metadata names a location (a key with "location" in its name).
bool hasLocationMetadata(const QString &path);

// ---- Decodability

// Whether the stream's first samples decode into a picture: a trial decode of at most 8 samples
// with one decoder thread and one frame; a key sample's picture is taken without decoding the
// samples after it. Reads packets from `asset` from where it stands.
bool canDecodeFrames(AVFormatContext *asset, int streamIndex);
// Nothing when the file's first video track decodes; else noVideoTrack, undecodable or, for a
// file that does not open, unreadable.
std::expected<void, Failure> requireDecodableVideo(const QUrl &source, const MediaFacts &facts);
// The codec an undecodable failure names: none for absent, H.264 and HEVC codes, else the
// code's display name.
std::optional<QString> undecodableCodecName(const std::optional<QString> &videoCodec);

// ---- Bitrate and containers

// Bits per second for re-encoding a plan's video at a tier: the tier's bits per pixel per frame,
// never more than the source spent on the same pixels and frames, never below 100000.
qint64 estimatedBitrate(VideoProfile::Tier tier, const VideoPlan::Video &video, const MediaFacts &facts);

// A container FFmpeg writes: its muxer, its file name extension and the major brand it is written
// under (empty: the muxer's own).
struct ContainerFormat
{
    QString muxer;
    QString extension;
    QByteArray brand;
    bool operator==(const ContainerFormat &) const = default;
};
// The container of an output type identifier; none for what the muxing path cannot write (FLAC
// has its own path).
std::optional<ContainerFormat> fileType(const QString &typeIdentifier);

struct OutputDeleter
{
    void operator()(AVFormatContext *context) const;
};
// A muxer whose file is open for writing; closing it closes the file.
using Writer = std::unique_ptr<AVFormatContext, OutputDeleter>;
// Creates the writer of a container at a local path (the file is created). FFmpeg's error code
// (negative) when it cannot.
std::expected<Writer, int> makeWriter(const QString &path, const ContainerFormat &fileType);

// ---- Video encoder settings

enum class CodecType { h264, hevc, hevcWithAlpha, proRes422Proxy, proRes422LT, proRes422, proRes422HQ, proRes4444, jpeg };
CodecType codecType(const QString &code);

// How frames that do not match the output size are fitted: whole picture inside, aspect kept.
enum class ScalingMode { resizeAspect };

struct ColorProperties
{
    QString primaries; // FFmpeg's names: "bt709"
    QString transfer;
    QString matrix;
    bool operator==(const ColorProperties &) const = default;
};

using EncoderOptions = QList<std::pair<QByteArray, QByteArray>>;

// What the video encoder is opened with. `options` carries every encoder setting below as FFmpeg
// option names and values, ready for avcodec_open2; the encoder, tag, size, scaling and expected
// frame rate are set on the codec context and stream by the caller.
struct VideoSettings
{
    CodecType codecType = CodecType::h264;
    QString encoder;   // "libx264", "libx265", "prores_ks", "mjpeg"
    QString codecTag;  // the sample entry written into MP4 and QuickTime files
    int width = 0;
    int height = 0;
    ScalingMode scaling = ScalingMode::resizeAspect;
    std::optional<qint64> averageBitrate;    // bits per second
    std::optional<qint64> bytesPerSecondLimit; // at most this many bytes in any one-second window
    std::optional<int> expectedSourceFrameRate;
    bool maximizePowerEfficiency = false;
    std::optional<ColorProperties> color;
    EncoderOptions options;
    // Threads the source's decoder gets when its pictures feed this encoder; none for the share
    // of the processors the job has.
    std::optional<int> decoderThreads;

    bool operator==(const VideoSettings &) const = default;
};
VideoSettings videoSettings(const VideoPlan::Video &video, qint64 bitrate, const MediaFacts &facts,
                            bool maximizePowerEfficiency);
// Pictures larger than this (in pixels) are encoded with a bounded lookahead and one frame in flight
// (HEVC; H.264 spreads each frame over its threads in slices instead), and decoded for the encoder on
// one or two threads: a UHD encode then holds a third of what the encoders' defaults and a decoder
// thread per core hold.
inline constexpr qint64 kLargePicture = qint64(2560) * 1440;

// ---- Audio settings

struct AudioParameters
{
    int channels = 2;
    int bitrateKbps = 0;
    double sampleRate = 44100;
    bool operator==(const AudioParameters &) const = default;
};
AudioParameters audioParameters(const MediaFacts &facts, const QString &container, int bitrateKbps);

struct AudioSettings
{
    // The decoded sound handed from the source track to the writer: interleaved integer PCM.
    struct Reader
    {
        int streamIndex = -1;
        QString sampleFormat; // FFmpeg's packed format: "s16", or "s32" for 24 bits
        int bitDepth = 16;
        double sampleRate = 0;
        int channels = 0;
        std::optional<QByteArray> channelLayout; // FFmpeg's layout text; none for one or two channels
        bool operator==(const Reader &) const = default;
    };
    struct Writer
    {
        QString formatID;     // "lpcm" or "aac "
        QString encoder;      // "pcm_s16le", "pcm_s24be", "aac", ...
        QString sampleFormat; // what that encoder takes
        double sampleRate = 0;
        int channels = 0;
        int bitDepth = 16;    // linear PCM only
        bool bigEndian = false;
        std::optional<qint64> bitrate; // bits per second, AAC only
        std::optional<QByteArray> channelLayout;
        bool expectsMediaDataInRealTime = false;
        EncoderOptions options; // sample rate, layout and bitrate as FFmpeg option names
        bool operator==(const Writer &) const = default;
    };
    Reader reader;
    Writer writer;
    bool operator==(const AudioSettings &) const = default;
};
AudioSettings audioSettings(int streamIndex, int bitrateKbps, const MediaFacts &facts, const QString &container);

} // namespace Tamble::VideoPipeline
