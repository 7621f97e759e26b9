#pragma once

#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_plan.h"
#include "recipes/convert_recipe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

struct AVFormatContext;

// The video and audio pipeline: what it writes with (encoder and container settings as FFmpeg
// takes them) and whether a source's pictures decode at all.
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
    struct DrmProtected { bool operator==(const DrmProtected &) const = default; };
    struct NoVideoTrack { bool operator==(const NoVideoTrack &) const = default; };
    struct NoAudioTrack { bool operator==(const NoAudioTrack &) const = default; };
    struct Unwritable { bool operator==(const Unwritable &) const = default; };

    std::variant<Undecodable, EncodeFailed, Unreadable, DrmProtected, NoVideoTrack, NoAudioTrack, Unwritable> value;

    static Failure undecodable(std::optional<QString> codec) { return {Undecodable{std::move(codec)}}; }
    static Failure encodeFailed(QString message) { return {EncodeFailed{std::move(message)}}; }
    static Failure unreadable() { return {Unreadable{}}; }
    static Failure drmProtected() { return {DrmProtected{}}; }
    static Failure noVideoTrack() { return {NoVideoTrack{}}; }
    static Failure noAudioTrack() { return {NoAudioTrack{}}; }
    static Failure unwritable() { return {Unwritable{}}; }
    bool operator==(const Failure &) const = default;
};

// ---- Decodability

// Whether the stream's first samples decode into a picture: a trial decode of at most 8 samples
// with one decoder thread and one frame. Reads packets from `asset` from where it stands.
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

// A container FFmpeg writes: its muxer and its file name extension.
struct ContainerFormat
{
    QString muxer;
    QString extension;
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

    bool operator==(const VideoSettings &) const = default;
};
VideoSettings videoSettings(const VideoPlan::Video &video, qint64 bitrate, const MediaFacts &facts,
                            bool maximizePowerEfficiency);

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
